/*
 * Holds the table of command names and converts between commands and their text. ParseCommand
 * splits text into a name and an argument, finds the name in kCommands and lets that row's
 * argument kind choose how the argument is read; CommandText follows the same kind to write it
 * out. InfoOf indexes the table directly by id, which works because a compile-time check ties the
 * row order to CommandId. The argument travels in number or in text, depending on the kind.
 */
#include "ui/commands/Command.h"

#include "container/TimeSpec.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <cmath>

namespace zd::ui {

namespace {

// In the order of CommandId.
constexpr std::array<CommandInfo, std::size_t(CommandId::Count)> kCommands = {{
    {CommandId::Open, "open", Argument::None, false, u"key.open", u"Open a file"},
    {CommandId::OpenFile, "open-file", Argument::Path, false, u"key.drop", u"Open it"},
    {CommandId::PlayPause, "play-pause", Argument::None, false, u"key.space", u"Play / pause"},
    {CommandId::Play, "play", Argument::None, false, u"key.play", u"Play"},
    {CommandId::Pause, "pause", Argument::None, false, u"key.pause", u"Pause"},
    {CommandId::Stop, "stop", Argument::None, false, u"key.stop", u"Stop and close the file"},
    {CommandId::SeekTo, "seek-to", Argument::Time, false, u"key.seekTo", u"Go to a time or a frame"},
    {CommandId::Seek, "seek", Argument::Number, true, u"key.seek", u"5 seconds forward / back"},
    {CommandId::SeekStart, "seek-start", Argument::None, false, u"key.homeEnd", u"First frame / last frame"},
    {CommandId::SeekEnd, "seek-end", Argument::None, false, u"key.homeEnd", u"First frame / last frame"},
    {CommandId::FrameStep, "frame-step", Argument::None, true, u"key.step", u"Next / previous frame while paused"},
    {CommandId::FrameBackStep, "frame-back-step", Argument::None, true, u"key.step",
     u"Next / previous frame while paused"},
    {CommandId::Speed, "speed", Argument::Speed, false, u"key.speedSet", u"Slow, normal or double speed"},
    {CommandId::SpeedUp, "speed-up", Argument::None, false, u"key.speed", u"Faster / slower"},
    {CommandId::SpeedDown, "speed-down", Argument::None, false, u"key.speed", u"Faster / slower"},
    {CommandId::FullScreen, "fullscreen", Argument::None, false, u"key.fullScreen", u"Full screen on / off"},
    {CommandId::LeaveFullScreen, "leave-fullscreen", Argument::None, false, u"key.esc", u"Leave full screen"},
    {CommandId::KeepAspect, "keep-aspect", Argument::None, false, u"key.aspect", u"Keep aspect on / off"},
    {CommandId::Screenshot, "screenshot", Argument::None, false, u"key.save", u"Save the frame as a picture"},
    {CommandId::Stats, "stats", Argument::None, false, u"key.stats", u"Playback statistics on / off"},
    {CommandId::Keys, "keys", Argument::None, false, u"key.help", u"This list of keys"},
    {CommandId::Quit, "quit", Argument::None, false, u"key.quit", u"Quit"},
    {CommandId::Language, "language", Argument::Word, false, u"key.language", u"Interface language"},
    {CommandId::About, "about", Argument::None, false, u"key.about", u"About"},
    {CommandId::ContextMenu, "context-menu", Argument::None, false, u"key.menu", u"Menu"},
    {CommandId::Raise, "raise", Argument::None, false, u"key.raise", u"Bring the window to the front"},
    {CommandId::AbLoop, "ab-loop", Argument::None, false, u"key.abLoop", u"Set A / set B / clear the A-B loop"},
    {CommandId::LoopFile, "loop-file", Argument::None, false, u"key.loopFile", u"Loop the whole clip on / off"},
    {CommandId::SaveAb, "save-ab", Argument::None, false, u"key.saveAb", u"Save the frames from A to B as a clip"},
    {CommandId::SpeedHalve, "speed-halve", Argument::None, false, u"key.speedFactor", u"Half / double speed (1/8x to 16x)"},
    {CommandId::SpeedDouble, "speed-double", Argument::None, false, u"key.speedFactor",
     u"Half / double speed (1/8x to 16x)"},
    {CommandId::SpeedReset, "speed-reset", Argument::None, false, u"key.speedReset", u"Normal speed"},
    {CommandId::NextFile, "playlist-next", Argument::None, false, u"key.nextFile", u"Next / previous file"},
    {CommandId::PreviousFile, "playlist-prev", Argument::None, false, u"key.nextFile", u"Next / previous file"},
    {CommandId::OpenFiles, "open-files", Argument::Path, false, u"key.drop", u"Open it"},
    {CommandId::Zoom, "zoom", Argument::Number, true, u"key.zoom", u"Zoom in / out around the pointer"},
    {CommandId::ZoomReset, "zoom-reset", Argument::None, false, u"key.zoomReset", u"Zoom back to the whole picture"},
    {CommandId::SeekFrame, "seek-frame", Argument::Integer, true, u"key.seekTo", u"Go to a time or a frame"},
    {CommandId::GoTo, "go-to", Argument::None, false, u"key.goTo", u"Go to a time (asks for it)"},
    {CommandId::BarSpan, "bar-span", Argument::None, false, u"key.barSpan",
     u"Position bar: whole recording / this file"},
}};

// Compares each row's id with its index. A row left out shifts those after it; if the last one is
// missing, the array is filled up with a row whose id is 0, Open, so that is caught too.
constexpr bool InOrder()
{
    for (std::size_t i = 0; i < kCommands.size(); ++i)
        if (kCommands[i].id != CommandId(i))
            return false;
    return true;
}
// Without this, InfoOf could return another command's row. A new CommandId needs its row at the
// same position.
static_assert(InOrder(), "the vocabulary lists the commands in the order of CommandId");

// The index plus one is the command's number: slow is 1, normal 2, double 3. ParseCommand and
// CommandText both count on this order.
constexpr std::string_view kSpeedWords[] = {"slow", "normal", "double"};

// Twelve significant digits write any int in full, as it has at most ten, and drop a double's
// rounding noise: 0.1 + 0.2 becomes 0.3. Digits beyond the twelfth are lost.
QString NumberText(double value)
{
    return QString::number(value, 'g', 12);
}

} // namespace

// id must be a real command; Count is one past the last row and would read outside the array.
const CommandInfo &InfoOf(CommandId id)
{
    return kCommands[std::size_t(id)];
}

// "Seek -5" splits into Seek and -5; the name matches the seek row in any case of letters, and its
// kind Number reads the argument as -5.0. Once a name has matched, an argument that does not fit
// ends the search with nothing.
std::optional<Command> ParseCommand(const QString &text)
{
    const QString trimmed = text.trimmed();
    const qsizetype space = trimmed.indexOf(QRegularExpression(QStringLiteral("\\s")));
    const QString name = space < 0 ? trimmed : trimmed.left(space);
    // Everything after the first whitespace is one argument, so a path may contain spaces:
    // "open-file /a b.mp4" gives "/a b.mp4". Whitespace at its ends is lost.
    const QString argument = space < 0 ? QString() : trimmed.mid(space + 1).trimmed();
    for (const CommandInfo &info : kCommands) {
        if (name.compare(QLatin1StringView(info.name.data(), qsizetype(info.name.size())), Qt::CaseInsensitive) != 0)
            continue;
        Command command{info.id, 0, QString()};
        bool ok = true;
        switch (info.argument) {
        case Argument::None:
            // A stray argument refuses the whole command, as in "quit now".
            ok = argument.isEmpty();
            break;
        case Argument::Integer:
            // toInt refuses an empty argument and fractions such as 12.5; a negative number
            // passes.
            command.number = argument.toInt(&ok);
            break;
        case Argument::Number:
            command.number = argument.toDouble(&ok);
            ok = ok && std::isfinite(command.number);
            break;
        case Argument::Speed: {
            ok = false;
            // The word and its number are equal: "slow" and "1" both give 1.
            for (int i = 0; i < 3; ++i)
                if (argument.compare(QLatin1StringView(kSpeedWords[i].data(), qsizetype(kSpeedWords[i].size())),
                                     Qt::CaseInsensitive) == 0 ||
                    argument == QString::number(i + 1)) {
                    command.number = i + 1;
                    ok = true;
                }
            break;
        }
        case Argument::Word:
        case Argument::Path:
            command.text = argument;
            ok = !argument.isEmpty();
            break;
        case Argument::Time:
            command.text = argument;
            // Parsed only as a check; the command keeps the text as written and the parsed value
            // is dropped.
            ok = zd::container::ParseTimeSpec(argument.toStdString()).has_value();
            break;
        }
        if (!ok)
            return std::nullopt;
        return command;
    }
    return std::nullopt;
}

QString CommandText(const Command &command)
{
    const CommandInfo &info = InfoOf(command.id);
    QString text = QString::fromLatin1(info.name.data(), qsizetype(info.name.size()));
    switch (info.argument) {
    case Argument::None:
        break;
    case Argument::Integer:
    case Argument::Number:
        text += u' ' + NumberText(command.number);
        break;
    case Argument::Speed: {
        const int position = int(command.number);
        // Keeps position - 1 inside kSpeedWords: 2 writes "speed normal". A number outside 1 to 3
        // leaves the bare name, which ParseCommand refuses.
        if (position >= 1 && position <= 3)
            text += u' ' + QString::fromLatin1(kSpeedWords[position - 1].data(),
                                               qsizetype(kSpeedWords[position - 1].size()));
        break;
    }
    case Argument::Word:
    case Argument::Path:
    case Argument::Time:
        text += u' ' + command.text;
        break;
    }
    return text;
}

} // namespace zd::ui
