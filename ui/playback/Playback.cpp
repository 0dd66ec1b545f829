#include "ui/playback/Playback.h"

#include "ui/playback/BitmapImage.h"
#include "ui/playback/Resampler.h"
#include "ui/playback/Source.h"

#include "runtime/Exceptions.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zd::playback {

namespace {

// A tick whose frame is not decoded yet looks again after this long, should
// the worker's news of it ever be lost.
constexpr int kWaitingRecheckMs = 250;

std::int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The error's own words, for naming it beside its file and frame.
std::string WhatFailed(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
    }
    return "the frame could not be read";
}

} // namespace

Playback::Playback(Settings settings, QObject *parent)
    : QObject(parent), m_clock(settings.clock ? std::move(settings.clock) : SteadyNs),
      m_source(std::make_shared<FrameSource>()), m_pipeline(std::make_unique<DecodePipeline>()),
      m_stillWait(settings.stillWait), m_stills(*m_pipeline),
      m_follower(*m_pipeline)
{
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("tm_video"));
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setSingleShot(true);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &Playback::timerFired);
    // A resize sends many sizes in a row; the last one counts.
    m_redraw = new QTimer(this);
    m_redraw->setSingleShot(true);
    m_redraw->setInterval(150);
    connect(m_redraw, &QTimer::timeout, this, &Playback::redrawForSize);
    // A source whose index is being rebuilt grows while the scan runs: the
    // bar and the readout follow it a few times a second.
    m_scanWatch = new QTimer(this);
    m_scanWatch->setInterval(250);
    connect(m_scanWatch, &QTimer::timeout, this, [this] {
        takeScannedFrames();
        takeListScans();
    });
    // Workers report from their own threads; the news is handled here, on
    // the owner's thread, in order with every intent.
    m_pipeline->setReadyCallback([this] {
        QMetaObject::invokeMethod(this, &Playback::frameArrived, Qt::QueuedConnection);
    });
}

Playback::~Playback()
{
    m_scanWatch->stop();
    m_follower.reset();
    m_pipeline.reset();
    closeReader();
}

void Playback::setDecodeHook(DecodePipeline::DecodeHook hook)
{
    m_pipeline->setDecodeHook(std::move(hook));
}

std::int64_t Playback::now() const
{
    return m_clock();
}

bool Playback::loaded() const
{
    if (m_state == State::Opening)
        return m_stateBeforeOpen == State::Paused;
    return m_state == State::Paused || m_state == State::Playing;
}

void Playback::setState(State state)
{
    if (state == m_state)
        return;
    const bool wasLoaded = loaded();
    const bool wasPlaying = playing();
    m_state = state;
    // Watchers care for what is loaded and whether it plays; an open waiting
    // for its frame changes neither.
    if (wasLoaded != loaded() || wasPlaying != playing())
        emit stateChanged();
}

// ---------------------------------------------------------------------------
// The intent queue: what arrives while an open waits for its frame 0 is
// carried out once the open is complete, in the order it came.

void Playback::submit(std::function<void()> intent)
{
    if (opening()) {
        m_intents.push_back(std::move(intent));
        return;
    }
    intent();
}

void Playback::runQueued()
{
    // An intent may itself open a file and wait again; the rest wait with it.
    while (!opening() && !m_intents.empty()) {
        std::function<void()> intent = std::move(m_intents.front());
        m_intents.pop_front();
        try {
            intent();
        } catch (...) {
            emit failed(std::current_exception());
        }
    }
}

// ---------------------------------------------------------------------------
// The reader

void Playback::closeReader()
{
    std::lock_guard lock(m_source->lock);
    m_source->reader.close();
}

bool Playback::reopen()
{
    std::lock_guard lock(m_source->lock);
    m_source->reader.close();
    const zd::container::OpenResult result = m_source->reader.open(m_fileName);
    m_refusal = result.opened() ? result.unplayable : result.reason;
    return result.opened();
}

// ---------------------------------------------------------------------------
// Open, play, pause, stop

void Playback::halt()
{
    // A file decoded ahead belongs to the run that ends here.
    m_follower.reset();
    m_timer->stop();
    m_pipeline->stopRun();
    m_waiting = false;
    closeReader();
    if (m_state == State::Playing)
        setState(State::Paused);
}

void Playback::setPosition(int frame)
{
    m_position = frame;
    emit positionChanged(frame);
}

bool Playback::open(const std::string &path, bool keepOpen)
{
    if (opening()) {
        m_intents.push_back([this, path, keepOpen] { open(path, keepOpen); });
        return true;
    }
    m_keepStats = false;
    m_list.assign({path});
    m_listScans.reset(1);
    emit listChanged();
    return openPath(path, keepOpen);
}

bool Playback::openList(std::vector<std::string> files, bool keepOpen)
{
    if (opening()) {
        m_intents.push_back([this, files, keepOpen] { openList(files, keepOpen); });
        return true;
    }
    if (files.size() == 1)
        return open(files.front(), keepOpen);
    m_keepStats = false;
    m_follower.reset();
    m_list.assign(std::move(files));
    m_listScans.reset(m_list.size());
    // Every file is looked at now, so that the timeline spans the whole
    // recording from the start; each is let go again at once. One whose
    // index is lost counts the frames its scan finds, as it finds them.
    int first = -1;
    for (int i = 0; i < m_list.size(); ++i) {
        const std::string &path = m_list.files()[std::size_t(i)];
        const OpenedSource source = OpenSource(path, true, SourceUse::LookAt);
        if (!source.playable()) {
            passOver(i, path, source.refusal);
            continue;
        }
        m_list.setSource(i, source.count, source.rate);
        if (source.rebuilt)
            m_listScans.add(i, path);
        if (first < 0)
            first = i;
    }
    if (first < 0)
        return false;
    return openEntry(first, +1, keepOpen);
}

void Playback::passOver(int index, const std::string &path, const std::string &reason)
{
    m_list.markRefused(index);
    m_refusal = reason;
    m_stats.fileSkipped();
    emit skipped(path, reason);
}

bool Playback::openEntry(int from, int direction, bool keepOpen, int startFrame)
{
    m_openDirection = direction;
    m_openKeepsOpen = keepOpen;
    // The file decoded ahead holds its container open: it is let go before
    // any entry is tried, since it may be the one.
    m_follower.reset();
    for (int i = m_list.nextPlayable(from, direction); i >= 0; i = m_list.nextPlayable(i + direction, direction)) {
        const std::string path = m_list.files()[std::size_t(i)];
        // The reader that judged the file is the one that plays it.
        OpenedSource source = OpenSource(path, true, SourceUse::Play, m_listScans.of(i));
        if (!source.playable()) {
            passOver(i, path, source.refusal);
            continue;
        }
        m_list.setSource(i, source.count, source.rate);
        m_list.setIndex(i);
        emit listChanged();
        const int start = std::min(startFrame, std::max(0, source.count - 1));
        return openPath(path, keepOpen, std::move(source), start);
    }
    return false;
}

bool Playback::nextFile()
{
    return stepFile(+1);
}

bool Playback::previousFile()
{
    return stepFile(-1);
}

bool Playback::stepFile(int direction)
{
    if (opening()) {
        m_intents.push_back([this, direction] { stepFile(direction); });
        return true;
    }
    if (m_list.size() == 0)
        return false;
    const bool wasPlaying = playing();
    m_keepStats = false;
    bool opened = false;
    if (m_list.isList()) {
        if (m_list.nextPlayable(m_list.index() + direction, direction) < 0)
            return false;
        opened = openEntry(m_list.index() + direction, direction, wasPlaying);
    } else {
        bool tried = false;
        for (const std::string &path : FolderNeighbours(m_list.current(), direction)) {
            OpenedSource source = OpenSource(path, true);
            if (!source.playable()) {
                emit skipped(path, source.refusal);
                continue;
            }
            tried = true;
            m_list.assign({path});
            m_listScans.reset(1);
            emit listChanged();
            opened = openPath(path, wasPlaying, std::move(source));
            break;
        }
        if (!tried)
            return false;
    }
    if (opened && wasPlaying)
        play();
    return opened;
}

bool Playback::hasNextFile() const
{
    if (m_list.isList())
        return m_list.nextPlayable(m_list.index() + 1, +1) >= 0;
    return m_list.size() == 1 && !FolderNeighbours(m_list.current(), +1).empty();
}

bool Playback::hasPreviousFile() const
{
    if (m_list.isList())
        return m_list.nextPlayable(m_list.index() - 1, -1) >= 0;
    return m_list.size() == 1 && !FolderNeighbours(m_list.current(), -1).empty();
}

bool Playback::openPath(const std::string &path, bool keepOpen, std::optional<OpenedSource> preopened,
                        int startFrame)
{
    m_fileName = path;
    halt();
    m_stills.cancel();
    m_openedFrame.reset();
    // What the last file's pictures kept for the next ones may not fit this
    // file's; a steady run keeps its own again within a few frames.
    ReleaseKeptPictures();
    ReleaseRecycledBitmaps();
    if (!preopened) {
        preopened = OpenSource(path, false);
        if (!preopened->playable()) {
            m_refusal = preopened->refusal;
            m_scan.reset(); // the last file's, if it had one
            watchScan();
            m_loadedFile.clear();
            setState(State::NoFile);
            emit refused(path, m_refusal);
            return false;
        }
    }
    // Opened by the caller, or just now, and found playable.
    m_source = std::move(preopened->source);
    m_scan = std::move(preopened->scan);
    m_refusal.clear();
    watchScan();
    int count;
    {
        std::lock_guard lock(m_source->lock);
        count = int(m_source->reader.frameCount());
        m_fps = m_source->reader.frameRate();
    }
    if (!m_list.isList())
        m_list.setSource(0, count, m_fps);
    m_frameCount = count;
    m_speedPolicy.setSpeed(Speed::Normal);
    m_rate = m_fps;
    forgetMarks();
    const int start = std::clamp(startFrame, 0, std::max(0, count - 1));
    m_currentFrame = start;
    emit opened(count);
    emit speedChanged(Speed::Normal);
    setPosition(start);
    m_stateBeforeOpen = m_state;
    setState(State::Opening);
    showStill(start, StillRequests::Kind::Open, keepOpen);
    return true;
}

void Playback::finishOpen(Picture &picture)
{
    if (picture.error) {
        // The first frame failed: the file is let go all the same, so nothing
        // stays locked while nothing plays; what was loaded before stays so.
        closeReader();
        setState(m_stateBeforeOpen);
        if (m_list.isList()) {
            // In a recording such a file is passed over like one that cannot
            // be opened, and the next one in the same direction is tried.
            const int index = m_list.index();
            passOver(index, m_fileName, FrameErrorText(m_fileName, picture.index, WhatFailed(picture.error)));
            emit listChanged();
            openEntry(index + m_openDirection, m_openDirection, m_openKeepsOpen);
            return;
        }
        nameFailure(picture);
        std::rethrow_exception(picture.error);
    }
    present(picture);
    if (!picture.display.isNull())
        m_openedFrame = picture;
    m_loadedFile = m_fileName;
    // The figures describe the file loaded now; a recording that went back to
    // its start after playing through counts on, so they describe all of it.
    if (!m_keepStats)
        resetStats();
    m_keepStats = false;
    setState(State::Paused);
}

void Playback::togglePlay()
{
    submit([this] { togglePlayNow(); });
}

void Playback::togglePlayNow()
{
    if (!loaded())
        return;
    if (!reopen()) {
        // The file went away or changed under us: playback that can no longer
        // read frames pauses.
        if (playing())
            halt();
        else
            closeReader();
        return;
    }
    if (playing()) {
        halt();
        return;
    }
    if (!takeChanges())
        return;
    m_stills.cancel();
    m_state = State::Playing;
    applyRate();
    startRun(true);
    armTimer();
    emit stateChanged();
}

bool Playback::takeChanges()
{
    int count;
    std::uint16_t rate;
    {
        std::lock_guard lock(m_source->lock);
        count = int(m_source->reader.frameCount());
        rate = m_source->reader.frameRate();
    }
    if (count == m_frameCount && rate == m_fps)
        return true;
    // The file was replaced since it was opened: it is taken as an open would
    // take it, so the bar and the clock describe what will really play.
    if (rate == 0) {
        closeReader();
        m_loadedFile.clear();
        setState(State::NoFile);
        emit refused(m_fileName, m_refusal);
        return false;
    }
    const int position = m_position;
    const int next = m_currentFrame;
    m_frameCount = count;
    m_fps = rate;
    m_list.setSource(m_list.index(), count, rate);
    m_rate = m_speedPolicy.rate(m_fps);
    m_openedFrame.reset();
    emit opened(count);
    // The position stays where it still exists; otherwise the clip starts over.
    if (next <= count && position <= count) {
        m_currentFrame = next;
        setPosition(position);
    } else {
        m_currentFrame = 0;
        setPosition(0);
    }
    return true;
}

void Playback::play()
{
    submit([this] {
        if (!playing())
            togglePlayNow();
    });
}

void Playback::pause()
{
    submit([this] {
        if (playing())
            halt();
    });
}

void Playback::stop()
{
    // Stop is the window closing: it waits for nothing and cancels what waits.
    m_intents.clear();
    m_stills.cancel();
    if (opening())
        m_state = m_stateBeforeOpen;
    halt();
    m_shownFrame = -1;
    setState(State::NoFile);
    emit blanked();
}

// ---------------------------------------------------------------------------
// Frames shown outside play

void Playback::showStill(int frame, StillRequests::Kind kind, bool keepOpen)
{
    m_stills.request(frame, kind, ReadStillBytes(*m_source, frame, !keepOpen));
    // A frame that decodes in a blink is on screen before the command returns;
    // a slow one arrives on its own, with the same outcome.
    if (std::optional<Picture> picture = m_stills.take(m_stillWait)) {
        if (kind == StillRequests::Kind::Open) {
            finishOpen(*picture);
            return;
        }
        presentStill(*picture);
    }
}

void Playback::presentStill(Picture &picture)
{
    if (picture.error) {
        // Reported, never thrown by the command that asked for it: how soon a
        // frame fails decides nothing. The bar stays where it was put, and
        // Play goes on after the frame instead of meeting it again.
        if (m_currentFrame == picture.index)
            m_currentFrame = picture.index + 1;
        nameFailure(picture);
        emit failed(picture.error);
        return;
    }
    present(picture);
}

void Playback::present(const Picture &picture)
{
    if (picture.display.isNull())
        return; // nothing to decode: the picture on screen stays
    m_shownFrame = picture.index;
    m_shownDetail = picture.source.isNull() ? picture.display.size() : picture.source.size();
    const bool newSize = picture.fullSize != m_pictureSize;
    m_pictureSize = picture.fullSize;
    if (newSize && m_fullSizeDecode)
        applyTargetSize();
    m_decodeScale = picture.scaleDenom;
    m_stats.decoded(picture.decodeMs);
    emit frameReady(picture.display, picture.source);
}

// ---------------------------------------------------------------------------
// Seeking and stepping

void Playback::seekTo(int frame)
{
    submit([this, frame] { seekNow(frame); });
}

void Playback::seekNow(int frame)
{
    const int target = std::clamp(frame, 0, int(m_frameCount));
    if (target == m_currentFrame && target == m_position)
        return;
    m_currentFrame = target;
    setPosition(target);
    if (playing()) {
        startRun();
        return;
    }
    // Paused, the picture follows the position, so that what is on screen is
    // what the bar names (and what a screenshot saves).
    if (loaded() && target < m_frameCount)
        showPaused(target, false);
}

void Playback::seekBy(double seconds)
{
    submit([this, seconds] {
        if (!loaded())
            return;
        if (m_list.isList()) {
            // Across the recording: near a file's end, forward goes on into
            // the next file and back into the one before.
            const double at = m_list.secondsAt(recordingPosition()) + seconds;
            zd::container::TimeSpec time;
            time.nanoseconds = at > 0 ? std::uint64_t(std::min(at, m_list.totalSeconds() + 1) * 1e9) : 0;
            seekToRecordingNow(m_list.frameAt(time));
            return;
        }
        // In frames, bounded before rounding: a huge number of seconds (from
        // input.conf or the bus) means the end or the start, never an overflow.
        const double frames = std::clamp(seconds * m_fps, -double(m_frameCount), double(m_frameCount));
        seekNow(int(std::clamp<long long>(m_position + std::llround(frames), 0, m_frameCount)));
    });
}

void Playback::seekToStart()
{
    seekTo(0);
}

void Playback::seekToEnd()
{
    submit([this] {
        if (!loaded() || m_frameCount == 0)
            return;
        // The last frame itself, not the end of the bar one past it; paused, it
        // is shown as a step shows it, so Play then runs into the rewind.
        if (playing())
            seekNow(m_frameCount - 1);
        else
            showPaused(m_frameCount - 1, true);
    });
}

std::int64_t Playback::recordingPosition() const
{
    return m_list.firstFrameOf(m_list.index()) + m_position;
}

void Playback::seekToRecordingNow(std::int64_t g)
{
    if (!loaded())
        return;
    const Recording::Place place = m_list.locate(g);
    if (place.index < 0 || place.index == m_list.index() || !m_list.isList()) {
        seekNow(int(std::min<std::int64_t>(place.frame, m_frameCount)));
        return;
    }
    // Another file of the recording: it opens at the frame, and playing goes
    // on playing there.
    const bool wasPlaying = playing();
    m_keepStats = true;
    if (openEntry(place.index, +1, wasPlaying, int(std::min<std::int64_t>(place.frame, INT32_MAX))) && wasPlaying)
        play();
}

void Playback::seekToTime(const zd::container::TimeSpec &time)
{
    submit([this, time] {
        if (!loaded())
            return;
        seekToRecordingNow(m_list.frameAt(time));
    });
}

void Playback::setEndTime(std::optional<zd::container::TimeSpec> time)
{
    m_endTime = time;
}

int Playback::runEnd() const
{
    if (!m_endTime || m_fps == 0)
        return m_frameCount;
    const std::int64_t end = m_list.frameAt(*m_endTime) - m_list.firstFrameOf(m_list.index());
    return int(std::clamp<std::int64_t>(end, 0, m_frameCount));
}

bool Playback::joinsAtEnd() const
{
    // The end time falls in this file: the recording ends here, whatever follows.
    if (m_endTime && m_list.frameAt(*m_endTime) <= m_list.firstFrameOf(m_list.index()) + m_frameCount)
        return false;
    return !m_marks.loops() && m_follower.active();
}

// ---------------------------------------------------------------------------
// Marks and loops

void Playback::cycleMarks()
{
    submit([this] {
        if (!loaded())
            return;
        // The frame on screen, or at the end of the bar the last one.
        const bool looped = m_marks.loopsMarks();
        const LoopMarks::Step step = m_marks.cycle(std::clamp(m_position, 0, std::max(0, m_frameCount - 1)));
        emit loopChanged();
        if (step == LoopMarks::Step::SetB || looped)
            restartRunForLoop();
    });
}

void Playback::forgetMarks()
{
    // Marks belong to the file they were set in; a run that looped between
    // them is restarted by whoever changes the file.
    if (m_marks.clear())
        emit loopChanged();
}

void Playback::clearMarks()
{
    submit([this] { clearMarksNow(); });
}

void Playback::clearMarksNow()
{
    const bool looped = m_marks.loopsMarks();
    forgetMarks();
    if (looped)
        restartRunForLoop();
}

void Playback::setLoopAll(bool loop)
{
    submit([this, loop] {
        if (!m_marks.setLoopAll(loop))
            return;
        emit loopChanged();
        restartRunForLoop();
    });
}

void Playback::restartRunForLoop()
{
    // The frames decoded ahead followed the old loop; the run goes on from the
    // frame that comes next under the new one.
    if (playing())
        startRun();
}

void Playback::step(int delta)
{
    submit([this, delta] {
        if (!loaded() || playing() || m_frameCount == 0)
            return;
        // At the end of the bar (one past the last frame) a step back lands on
        // the last frame.
        const int target = std::min(m_position, int(m_frameCount)) + delta;
        if (target < 0 || target >= int(m_frameCount))
            return;
        showPaused(target, true);
    });
}

void Playback::showPaused(int frame, bool asStep)
{
    // A step shows its frame as a tick would: the bar names it and the frame
    // after it comes next, also when it fails to decode. A seek makes the
    // frame the next one.
    setPosition(frame);
    m_currentFrame = asStep ? frame + 1 : frame;
    if (frame == m_shownFrame) {
        // On screen already; a frame asked for before this one must not
        // replace it.
        m_stills.cancel();
        return;
    }
    if (!reopen())
        return;
    showStill(frame, StillRequests::Kind::Frame, false);
}

// ---------------------------------------------------------------------------
// Speed

void Playback::setSpeed(Speed speed)
{
    submit([this, speed] { setSpeedNow(speed); });
}

void Playback::setSpeedNow(Speed speed)
{
    const bool hadFactor = m_speedPolicy.beyondBar();
    m_speedPolicy.setSpeed(speed);
    emit speedChanged(speed);
    if (!loaded())
        return;
    const int rate = SpeedPolicy::SpeedRate(m_fps, speed);
    // Only a new rate restarts the frame period, not every move of the bar.
    if (rate <= 0 || (rate == m_rate && !hadFactor))
        return;
    rateChanged();
}

void Playback::setSpeedFactor(double factor)
{
    submit([this, factor] { setSpeedFactorNow(factor); });
}

void Playback::setSpeedFactorNow(double factor)
{
    if (!m_speedPolicy.setFactor(factor))
        return;
    emit speedChanged(m_speedPolicy.speed());
    if (loaded())
        rateChanged();
}

void Playback::stepSpeedFactor(int delta)
{
    submit([this, delta] { setSpeedFactorNow(m_speedPolicy.steppedFactor(delta, m_fps)); });
}

void Playback::stepSpeed(int delta)
{
    submit([this, delta] { setSpeedNow(m_speedPolicy.stepped(delta)); });
}

void Playback::rateChanged()
{
    m_rate = m_speedPolicy.rate(m_fps);
    if (playing()) {
        applyRate();
        armTimer();
    }
}

void Playback::applyRate()
{
    // A run (re)starts its clock now.
    std::int64_t num = 1;
    std::int64_t den = 1;
    m_speedPolicy.clockRate(m_fps, num, den);
    m_timeline.start(now(), num, den);
    m_slotBase = m_runSlot;
}

// ---------------------------------------------------------------------------
// The run

void Playback::startRun(bool seeded)
{
    m_waiting = false;
    // The first Play after an open begins with the frame that the open showed:
    // it is ready, so the run's first tick is on time.
    std::optional<Picture> seed;
    if (seeded && m_openedFrame && m_openedFrame->index == m_currentFrame &&
        m_openedFrame->display.size() == m_pipeline->targetSize())
        seed = m_openedFrame;
    m_openedFrame.reset();
    int end = runEnd();
    int loopFrom = -1;
    m_marks.runBounds(m_frameCount, end, loopFrom);
    // A looping run that starts past its loop's end goes to the loop's start.
    m_runSlot = loopFrom >= 0 ? std::min(m_currentFrame, end) : m_currentFrame;
    if (m_runSlot != m_currentFrame)
        seed.reset();
    m_pipeline->startRun(m_source, m_runSlot, end, std::move(seed), loopFrom);
    m_slotBase = m_runSlot - int(m_timeline.shownCount());
    if (loopFrom < 0)
        prepareFollowing();
}

void Playback::prepareFollowing()
{
    if (!playing() || !m_list.isList())
        return;
    // A recording that ends in this file (its end time falls here) goes on
    // into nothing.
    if (m_endTime && m_list.frameAt(*m_endTime) <= m_list.firstFrameOf(m_list.index()) + m_frameCount)
        return;
    for (const RecordingFollower::Refusal &refusal :
         m_follower.prepare(m_list, m_list.index() + 1, [this](int i) { return m_listScans.of(i); }))
        passOver(refusal.index, refusal.path, refusal.reason);
}

void Playback::joinFollowing()
{
    if (!m_follower.ready()) {
        // Its first frame is still being decoded: shown the moment it is.
        waitForFrame();
        return;
    }
    Following next = m_follower.take();
    Picture &picture = *next.picture;
    if (picture.error) {
        // A file whose first frame cannot be shown is passed over like one
        // that cannot be opened: the recording goes on with the one after it,
        // and the file playing now is not disturbed.
        passOver(next.index, next.path, FrameErrorText(next.path, 0, WhatFailed(picture.error)));
        prepareFollowing();
        if (m_follower.active()) {
            waitForFrame();
            return;
        }
        endOfRecording(std::nullopt);
        return;
    }
    const bool wasWaiting = m_waiting;
    m_waiting = false;
    m_pipeline->stopRun();
    closeReader();
    m_source = next.opened.source;
    m_scan = next.opened.scan;
    m_list.setSource(next.index, next.opened.count, next.opened.rate);
    m_list.setIndex(next.index);
    m_fileName = m_loadedFile = m_list.current();
    watchScan();
    m_frameCount = next.opened.count;
    const bool sameRate = next.opened.rate == m_fps;
    m_fps = next.opened.rate;
    // The speed chosen goes on into the next file.
    m_rate = m_speedPolicy.rate(m_fps);
    forgetMarks();
    m_openedFrame.reset();
    emit opened(m_frameCount);
    emit listChanged();
    m_currentFrame = 1;
    const std::int64_t t = now();
    present(picture);
    m_stats.shown(t);
    setPosition(0);
    m_runSlot = 1;
    if (!sameRate || m_speedPolicy.skipping())
        applyRate(); // the next frame comes one frame of the rate from now
    else if (m_timeline.shown(t) && !wasWaiting)
        m_stats.late();
    startRun();
    armTimer();
}

void Playback::endOfRecording(std::optional<Picture> rewindPicture)
{
    // Past the last frame: back to frame 0, paused. The rewind comes first,
    // so that a frame 0 that fails is reported once and the next Play starts
    // from the beginning again.
    if (!m_rewindAtEnd) {
        halt();
        emit finished();
        return;
    }
    const int first = m_list.nextPlayable(0, +1);
    if (m_list.isList() && first >= 0 && first != m_list.index()) {
        // A recording ends as one clip does: at the first frame of its first
        // file, paused.
        halt();
        m_keepStats = true;
        openEntry(first, +1, false);
        return;
    }
    m_currentFrame = 0;
    halt();
    setPosition(0);
    if (!rewindPicture) {
        showPaused(0, false);
        return;
    }
    if (rewindPicture->error) {
        nameFailure(*rewindPicture);
        std::rethrow_exception(rewindPicture->error);
    }
    present(*rewindPicture);
}

void Playback::watchScan()
{
    if (m_scan)
        emit indexRebuilt(m_fileName);
    // What the scans found so far counts now (a short file's scan may be over
    // already); the shown file's scan, and those of the recording's other
    // files, are then followed while they run.
    takeListScans();
    if ((m_scan && !m_scan->finished()) || m_listScans.running())
        m_scanWatch->start();
    else
        m_scanWatch->stop();
}

void Playback::takeListScans()
{
    // Files of the recording other than the one shown: their frames so far
    // go on the timeline.
    const bool grew = m_listScans.takeInto(m_list, m_list.index());
    if (!(m_scan && !m_scan->finished()) && !m_listScans.running())
        m_scanWatch->stop();
    if (grew)
        emit listChanged();
}

bool Playback::takeScannedFrames()
{
    if (!m_scan)
        return false;
    int count;
    {
        std::lock_guard lock(m_source->lock);
        count = int(m_source->reader.frameCount());
    }
    if (count == m_frameCount)
        return false;
    m_frameCount = count;
    m_list.setSource(m_list.index(), count, m_fps);
    emit lengthChanged(count);
    return true;
}

void Playback::nameFailure(const Picture &picture)
{
    emit frameFailed(FrameErrorText(m_fileName, picture.index, WhatFailed(picture.error)));
}

void Playback::waitForFrame()
{
    // The tick's frame is not decoded yet: it is shown as soon as it is
    // (frameArrived). The timer stays armed meanwhile, as the sign that
    // playback runs.
    if (!m_waiting)
        m_stats.late();
    m_waiting = true;
    m_timer->start(kWaitingRecheckMs);
}

void Playback::armTimer()
{
    const std::int64_t wait = m_timeline.nextDue() - now();
    // Rounded to the nearest millisecond: the timeline, not the timer, holds
    // the exact times, so no rounding adds up from frame to frame.
    m_timer->start(int(std::clamp<std::int64_t>((wait + 500'000) / 1'000'000, 0, 60'000)));
}

void Playback::timerFired()
{
    try {
        tick();
    } catch (...) {
        emit failed(std::current_exception());
    }
}

void Playback::frameArrived()
{
    if (playing() && m_waiting && m_runSlot >= runEnd() && joinsAtEnd() && m_follower.ready()) {
        m_timer->start(0);
        return;
    }
    if (playing() && m_waiting &&
        (m_speedPolicy.skipping() ? m_pipeline->readyCount() > 0
                                  : m_pipeline->waitRun(m_runSlot, std::chrono::milliseconds(0)))) {
        // The late frame is shown now, through the timer's own path.
        m_timer->start(0);
        return;
    }
    if (m_stills.pending() && !playing())
        stillArrived(std::chrono::milliseconds(0));
}

void Playback::tick()
{
    // Ticks read frames only while playback holds the container open.
    if (!playing())
        return;
    int slot = m_runSlot;
    std::optional<Picture> picture;
    // A looping run has no end: past it, the slots hold the loop's frames.
    const bool loops = m_marks.loops();
    // A recording goes on into its next file where this one ends.
    const bool joins = joinsAtEnd();
    if (joins && slot >= runEnd()) {
        joinFollowing();
        return;
    }
    if (m_speedPolicy.skipping()) {
        // Faster than decoding may go: the frame shown is the newest one ready
        // of those due by now, and the workers move on to frames still to come.
        const std::uint64_t due = m_timeline.dueBy(now());
        std::int64_t last = std::int64_t(m_slotBase) + std::int64_t(due) - 1;
        if (last < m_runSlot) {
            // Early (the timer rounds to whole milliseconds): nothing is due yet.
            armTimer();
            return;
        }
        if (!loops)
            last = std::min<std::int64_t>(last, runEnd());
        if (joins && last >= runEnd()) {
            // The rest of this file is overdue: the next one's first frame
            // is what the clock asks for.
            m_stats.skipped(std::uint64_t(runEnd() - m_runSlot));
            m_runSlot = runEnd();
            joinFollowing();
            return;
        }
        last = std::min<std::int64_t>(last, std::numeric_limits<int>::max() - 1);
        m_pipeline->skipAhead(int(last));
        picture = m_pipeline->takeNewest(int(last), &slot);
        if (!picture && m_pipeline->readyCount() > 0) {
            // Only frames not yet due are ready: the tick comes again at the
            // next one's time.
            m_timeline.caughtUp(std::max(m_timeline.shownCount(), due));
            armTimer();
            return;
        }
    } else {
        picture = m_pipeline->takeRun(slot);
    }
    if (!picture) {
        waitForFrame();
        return;
    }
    const bool wasWaiting = m_waiting;
    m_waiting = false;
    const int frame = loops ? picture->index : slot;
    if (!loops && slot >= runEnd()) {
        if (m_scan && !m_endTime && (takeScannedFrames() || !m_scan->finished())) {
            // The scan has found more frames than the run was planned for,
            // or may still: the run goes on with them rather than ending.
            startRun();
            waitForFrame();
            return;
        }
        endOfRecording(std::move(picture));
        return;
    }
    if (picture->error) {
        // A frame that cannot be shown pauses playback on it: the user sees one
        // error rather than one per tick. The position moves past it, so that
        // Play resumes with the next frame instead of meeting it again.
        halt();
        setPosition(frame);
        m_currentFrame = frame + 1;
        nameFailure(*picture);
        std::rethrow_exception(picture->error);
    }
    const std::int64_t t = now();
    present(*picture);
    m_stats.shown(t);
    setPosition(frame);
    m_currentFrame = frame + 1;
    if (m_speedPolicy.skipping()) {
        // The clock is not moved back for a late frame: the frames passed
        // over make up for it.
        m_stats.skipped(std::uint64_t(slot - m_runSlot));
        m_timeline.caughtUp(std::max<std::uint64_t>(m_timeline.shownCount(), std::uint64_t(slot - m_slotBase + 1)));
    } else if (m_timeline.shown(t) && !wasWaiting) {
        m_stats.late();
    }
    m_runSlot = slot + 1;
    armTimer();
}

// ---------------------------------------------------------------------------
// Display size, figures, waits

void Playback::setDisplaySize(QSize size)
{
    const bool changed = size != m_displaySize;
    m_displaySize = size;
    applyTargetSize();
    // The view draws what it has at the new size meanwhile, enlarged (and so
    // blurred) where it has less detail than the size needs.
    if (changed && needsRedraw())
        m_redraw->start();
}

bool Playback::needsRedraw() const
{
    if (m_state != State::Paused || m_shownFrame < 0 || m_fullSizeDecode || m_shownDetail.isEmpty())
        return false;
    auto exceeds = [this](QSize size) {
        return size.width() > m_shownDetail.width() || size.height() > m_shownDetail.height();
    };
    // Decoding again helps only where the frame itself has more to give.
    return exceeds(m_displaySize) && exceeds(m_pictureSize);
}

void Playback::redrawForSize()
{
    if (!needsRedraw())
        return;
    try {
        showShownAgain();
    } catch (...) {
        emit failed(std::current_exception());
    }
}

void Playback::showShownAgain()
{
    // Paused, the file is open only while a frame is read from it.
    if (reopen())
        showStill(m_shownFrame, StillRequests::Kind::Frame, false);
    else
        closeReader();
}

void Playback::setFullSizeDecode(bool on)
{
    submit([this, on] {
        if (on == m_fullSizeDecode)
            return;
        m_fullSizeDecode = on;
        applyTargetSize();
        // A run makes its frames again by itself; paused, the picture on
        // screen was made for the display and is decoded once more in full.
        // Back at the display size nothing is decoded again: the view shrinks
        // what it has.
        if (on && m_state == State::Paused && m_shownFrame >= 0)
            showShownAgain();
    });
}

void Playback::applyTargetSize()
{
    // A frame's full size is its display size: decoded at scale 1, it is only
    // widened to the painted pixel form, never resampled.
    m_pipeline->setTargetSize(m_fullSizeDecode && !m_pictureSize.isEmpty() ? m_pictureSize : m_displaySize);
}

bool Playback::waitForNextFrame(std::chrono::milliseconds timeout)
{
    if (!playing())
        return true;
    if (m_runSlot >= runEnd() && joinsAtEnd())
        return m_follower.ready(timeout);
    return m_pipeline->waitRun(m_runSlot, timeout);
}

bool Playback::waitForStill(std::chrono::milliseconds timeout)
{
    return !m_stills.pending() || stillArrived(timeout);
}

bool Playback::stillArrived(std::chrono::milliseconds wait)
{
    // Outside any command: an error is reported, and the intents that waited
    // for an open run now.
    const StillRequests::Kind kind = m_stills.kind();
    std::optional<Picture> picture = m_stills.take(wait);
    if (!picture)
        return false;
    try {
        if (kind == StillRequests::Kind::Open)
            finishOpen(*picture);
        else
            presentStill(*picture);
    } catch (...) {
        emit failed(std::current_exception());
    }
    runQueued();
    return true;
}

void Playback::resetStats()
{
    m_stats.reset();
}

Stats Playback::stats() const
{
    Stats s = m_stats.figures();
    s.file = m_loadedFile;
    s.pictureSize = m_pictureSize;
    s.decodeScale = m_decodeScale;
    s.targetRate = m_rate;
    s.queued = m_pipeline->readyCount();
    s.workers = m_pipeline->workerCount();
    return s;
}

} // namespace zd::playback
