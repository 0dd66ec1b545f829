/*
 * Ties the engine's command ids to handlers that turn a command's text or number into calls on the
 * playback owner. The handlers keep no state of their own, just a reference to that owner. An
 * empty file list or an unreadable time is dropped here without a message, so a caller that wants
 * to tell the user must check first.
 */
#include "ui/window/PlaybackCommands.h"

#include "container/TimeSpec.h"
#include "ui/commands/Dispatcher.h"
#include "ui/playback/Playback.h"

#include <QChar>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace zd::ui {

void RegisterPlaybackCommands(Dispatcher &d, zd::playback::Playback &p)
{
    using zd::playback::Speed;
    d.setHandler(CommandId::OpenFiles, [&p](const Command &c) {
        std::vector<std::string> files;
        // The window ends each path with a NUL, so two files split into three parts; the empty
        // last one is skipped.
        for (const QString &path : c.text.split(QChar(0), Qt::SkipEmptyParts))
            files.push_back(QFile::encodeName(path).toStdString());
        if (!files.empty())
            p.openList(std::move(files), false);
    });
    d.setHandler(CommandId::PlayPause, [&p](const Command &) { p.togglePlay(); });
    d.setHandler(CommandId::Play, [&p](const Command &) { p.play(); });
    d.setHandler(CommandId::Pause, [&p](const Command &) { p.pause(); });
    d.setHandler(CommandId::SeekTo, [&p](const Command &c) {
        // Besides typed times, this takes the position bar's "#120" form, a frame counted over the
        // whole recording.
        if (const std::optional<zd::container::TimeSpec> time = zd::container::ParseTimeSpec(c.text.toStdString()))
            p.seekToTime(*time);
    });
    d.setHandler(CommandId::SeekFrame, [&p](const Command &c) { p.seekTo(int(c.number)); });
    d.setHandler(CommandId::Seek, [&p](const Command &c) { p.seekBy(c.number); });
    d.setHandler(CommandId::SeekStart, [&p](const Command &) { p.seekToStart(); });
    d.setHandler(CommandId::SeekEnd, [&p](const Command &) { p.seekToEnd(); });
    d.setHandler(CommandId::FrameStep, [&p](const Command &) { p.step(+1); });
    d.setHandler(CommandId::FrameBackStep, [&p](const Command &) { p.step(-1); });
    // The window's speed message uses this value less one as an index into three-entry tables, so
    // it must stay within 1 to 3: 0 becomes 1, 7 becomes 3.
    d.setHandler(CommandId::Speed, [&p](const Command &c) { p.setSpeed(Speed(std::clamp(int(c.number), 1, 3))); });
    d.setHandler(CommandId::SpeedUp, [&p](const Command &) { p.stepSpeed(+1); });
    d.setHandler(CommandId::SpeedDown, [&p](const Command &) { p.stepSpeed(-1); });
    d.setHandler(CommandId::SpeedHalve, [&p](const Command &) { p.stepSpeedFactor(-1); });
    d.setHandler(CommandId::SpeedDouble, [&p](const Command &) { p.stepSpeedFactor(+1); });
    d.setHandler(CommandId::SpeedReset, [&p](const Command &) { p.setSpeed(Speed::Normal); });
    d.setHandler(CommandId::AbLoop, [&p](const Command &) { p.cycleMarks(); });
    // The window reads loopAll() once this has run, to choose its message.
    d.setHandler(CommandId::LoopFile, [&p](const Command &) { p.setLoopAll(!p.loopAll()); });
}

} // namespace zd::ui
