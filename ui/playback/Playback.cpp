#include "ui/playback/Playback.h"

#include "ui/playback/BitmapImage.h"
#include "ui/playback/Resampler.h"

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
// The decode-time median is taken over the latest frames, so the overlay's
// refresh sorts a small fixed set however long playback has run.
constexpr std::size_t kDecodeSamples = 1024;

// Long enough for any real frame at display size, short enough that a command
// never feels held up by a hostile one.
std::chrono::milliseconds g_defaultStillWait{80};

// Why a file cannot be played, once its reader has opened it (or failed to);
// empty when it can. A rate of 0 gives no frame time; an index that lost every
// frame it holds has the reader's word on how to get them back.
struct Probe {
    std::string refusal;
    std::string indexTrouble;
    int count = 0;
    std::uint16_t rate = 0;
    bool playable() const { return refusal.empty(); }
};

Probe ProbeFile(zd::container::Reader &reader, const std::string &path)
{
    Probe probe;
    const zd::container::OpenResult result = reader.open(path);
    if (!result.opened()) {
        probe.refusal = result.reason.empty() ? std::string("cannot be opened") : result.reason;
        return probe;
    }
    probe.count = int(reader.frameCount());
    probe.rate = reader.frameRate();
    probe.indexTrouble = result.indexTrouble;
    if (probe.rate == 0)
        probe.refusal = result.unplayable.empty() ? std::string("the frame rate is 0") : result.unplayable;
    else if (!result.indexTrouble.empty() && reader.storedEntries() == 0)
        probe.refusal = result.indexTrouble;
    else if (probe.count == 0)
        probe.refusal = "it holds no frames";
    return probe;
}

std::int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

Playback::Playback(QObject *parent, std::function<std::int64_t()> clock)
    : QObject(parent), m_clock(clock ? std::move(clock) : SteadyNs), m_source(std::make_shared<FrameSource>()),
      m_pipeline(std::make_unique<DecodePipeline>()), m_stillWait(g_defaultStillWait)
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
    // Workers report from their own threads; the news is handled here, on
    // the owner's thread, in order with every intent.
    m_pipeline->setReadyCallback([this] {
        QMetaObject::invokeMethod(this, &Playback::frameArrived, Qt::QueuedConnection);
    });
}

Playback::~Playback()
{
    m_pipeline.reset();
    closeReader();
}

void Playback::setDefaultStillWait(std::chrono::milliseconds wait)
{
    g_defaultStillWait = wait;
}

std::int64_t Playback::now() const
{
    return m_clock();
}

int Playback::SpeedRate(std::uint16_t fps, Speed speed)
{
    switch (speed) {
    case Speed::Slow: {
        // Extended precision, 0.3 as its nearest extended value and ties to
        // even: this reproduces the slow rates of existing installations
        // exactly (100 fps plays at 31, not 30).
        const long double slow = static_cast<long double>(fps) * 0.3L + 0.5L;
        return static_cast<int>(std::nearbyintl(slow));
    }
    case Speed::Double:
        return 2 * fps;
    case Speed::Normal:
        break;
    }
    return fps;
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
    m_indexTrouble = result.opened() ? result.indexTrouble : std::string();
    return result.opened();
}

// ---------------------------------------------------------------------------
// Intents that arrive while an open waits for its frame 0

bool Playback::deferred(std::function<void()> intent)
{
    if (!m_opening)
        return false;
    m_deferred.push_back(std::move(intent));
    return true;
}

void Playback::runDeferred()
{
    // An intent may itself open a file and wait again; the rest wait with it.
    while (!m_opening && !m_deferred.empty()) {
        std::function<void()> intent = std::move(m_deferred.front());
        m_deferred.pop_front();
        try {
            intent();
        } catch (...) {
            emit failed(std::current_exception());
        }
    }
}

// ---------------------------------------------------------------------------
// Open, play, pause, stop

void Playback::halt()
{
    // A file decoded ahead for a list belongs to the run that ends here.
    m_following.reset();
    m_timer->stop();
    m_pipeline->stopRun();
    m_waiting = false;
    const bool changed = m_playing;
    m_playing = false;
    closeReader();
    if (changed)
        emit stateChanged();
}

void Playback::setPosition(int frame)
{
    m_position = frame;
    emit positionChanged(frame);
}

bool Playback::open(const std::string &path, bool keepOpen)
{
    if (deferred([this, path, keepOpen] { open(path, keepOpen); }))
        return true;
    m_keepStats = false;
    m_list.assign({path});
    emit listChanged();
    return openPath(path, keepOpen);
}

bool Playback::openList(std::vector<std::string> files, bool keepOpen)
{
    if (deferred([this, files, keepOpen] { openList(files, keepOpen); }))
        return true;
    if (files.size() == 1)
        return open(files.front(), keepOpen);
    m_keepStats = false;
    m_list.assign(std::move(files));
    emit listChanged();
    return openEntry(0, +1, keepOpen);
}

bool Playback::openEntry(int from, int direction, bool keepOpen)
{
    // The file decoded ahead holds its container open (and locked): it is let
    // go before any entry is tried, since it may be the one.
    m_following.reset();
    for (int i = m_list.nextPlayable(from, direction); i >= 0; i = m_list.nextPlayable(i + direction, direction)) {
        const std::string path = m_list.files()[std::size_t(i)];
        // The reader that judged the file is the one that plays it, so the
        // index is read once.
        auto source = std::make_shared<FrameSource>();
        const Probe probe = ProbeFile(source->reader, path);
        if (!probe.playable()) {
            m_list.markRefused(i);
            m_refusal = probe.refusal;
            emit skipped(path, probe.refusal);
            continue;
        }
        m_list.setIndex(i);
        emit listChanged();
        return openPath(path, keepOpen, std::move(source), probe.indexTrouble);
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
    if (deferred([this, direction] { stepFile(direction); }))
        return true;
    if (m_list.size() == 0)
        return false;
    const bool wasPlaying = m_playing;
    m_keepStats = false;
    bool opened = false;
    if (m_list.isList()) {
        if (m_list.nextPlayable(m_list.index() + direction, direction) < 0)
            return false;
        opened = openEntry(m_list.index() + direction, direction, wasPlaying);
    } else {
        const std::vector<std::string> neighbours = FolderNeighbours(m_list.current(), direction);
        bool tried = false;
        for (const std::string &path : neighbours) {
            auto source = std::make_shared<FrameSource>();
            const Probe probe = ProbeFile(source->reader, path);
            if (!probe.playable()) {
                emit skipped(path, probe.refusal);
                continue;
            }
            tried = true;
            m_list.assign({path});
            emit listChanged();
            opened = openPath(path, wasPlaying, std::move(source), probe.indexTrouble);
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

bool Playback::openPath(const std::string &path, bool keepOpen, std::shared_ptr<FrameSource> preopened,
                        std::string indexTrouble)
{
    m_fileName = path;
    halt();
    m_stillTicket = 0;
    m_openedFrame.reset();
    // What the last file's pictures kept for the next ones may not fit this
    // file's; a steady run keeps its own again within a few frames.
    ReleaseKeptPictures();
    ReleaseRecycledBitmaps();
    int count = 0;
    std::uint16_t rate = 0;
    bool indexLost = false;
    bool accepted = true;
    if (preopened) {
        // Opened already by the caller, who found it playable.
        m_source = std::move(preopened);
        m_refusal.clear();
        m_indexTrouble = std::move(indexTrouble);
    } else {
        accepted = reopen();
    }
    if (accepted) {
        std::lock_guard lock(m_source->lock);
        count = int(m_source->reader.frameCount());
        rate = m_source->reader.frameRate();
        indexLost = !m_indexTrouble.empty() && m_source->reader.storedEntries() == 0;
    }
    // A rate of 0 gives no frame time, so such a file is refused like one that
    // cannot be opened; so is one whose index lost every frame it holds (none
    // of them could be shown), with the reader's word on how to get them back.
    if (accepted && rate != 0 && indexLost)
        m_refusal = m_indexTrouble;
    if (!accepted || rate == 0 || indexLost) {
        closeReader();
        m_loadedFile.clear();
        if (m_loaded) {
            m_loaded = false;
            emit stateChanged();
        }
        emit refused(path, m_refusal);
        return false;
    }
    m_refusal.clear();
    m_frameCount = count;
    m_fps = rate;
    m_rate = rate;
    m_speed = Speed::Normal;
    m_factor.reset();
    m_currentFrame = 0;
    forgetMarks();
    emit opened(count);
    emit speedChanged(m_speed);
    setPosition(0);
    m_opening = true;
    showStill(0, Still::Open, keepOpen);
    return true;
}

void Playback::finishOpen(Picture &picture)
{
    m_opening = false;
    if (picture.error) {
        // Frame 0 failed: the file is let go all the same, so nothing stays
        // locked while nothing plays; what was loaded before stays so.
        closeReader();
        std::rethrow_exception(picture.error);
    }
    present(picture);
    if (!picture.display.isNull())
        m_openedFrame = picture;
    m_loadedFile = m_fileName;
    // The figures describe the file loaded now; a list that went back to its
    // start after playing through counts on, so they describe all of it.
    if (!m_keepStats)
        resetStats();
    m_keepStats = false;
    const bool changed = !m_loaded || m_playing;
    m_loaded = true;
    m_playing = false;
    if (changed)
        emit stateChanged();
}

void Playback::togglePlay()
{
    if (deferred([this] { togglePlay(); }))
        return;
    if (!m_loaded)
        return;
    if (!reopen()) {
        // The file went away or changed under us: playback that can no longer
        // read frames pauses.
        if (m_playing)
            halt();
        else
            closeReader();
        return;
    }
    if (m_playing) {
        halt();
        return;
    }
    if (!takeChanges())
        return;
    m_playing = true;
    m_stillTicket = 0;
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
        m_loaded = false;
        m_loadedFile.clear();
        emit stateChanged();
        emit refused(m_fileName, m_refusal);
        return false;
    }
    const int position = m_position;
    const int next = m_currentFrame;
    m_frameCount = count;
    m_fps = rate;
    m_rate = currentRate();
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
    if (deferred([this] { play(); }))
        return;
    if (!m_playing)
        togglePlay();
}

void Playback::pause()
{
    if (deferred([this] { pause(); }))
        return;
    if (m_playing)
        halt();
}

void Playback::stop()
{
    // Stop is the window closing: it waits for nothing and cancels what waits.
    m_opening = false;
    m_deferred.clear();
    halt();
    m_stillTicket = 0;
    m_shownFrame = -1;
    if (m_loaded) {
        m_loaded = false;
        emit stateChanged();
    }
    emit blanked();
}

// ---------------------------------------------------------------------------
// Frames shown outside play

void Playback::showStill(int frame, Still kind, bool keepOpen)
{
    std::vector<std::uint8_t> bytes;
    bool hasFrame;
    {
        std::lock_guard lock(m_source->lock);
        hasFrame = m_source->reader.readDecodable(static_cast<std::uint32_t>(frame), bytes);
        if (!keepOpen)
            m_source->reader.close();
    }
    m_stillKind = kind;
    m_stillTicket = m_pipeline->decodeStill(frame, std::move(bytes), hasFrame);
    // A frame that decodes in a blink is shown before the intent returns, and
    // its error ends the intent; a slow one arrives on its own.
    if (m_pipeline->waitStill(m_stillTicket, m_stillWait)) {
        std::optional<Picture> picture = m_pipeline->takeStill(m_stillTicket);
        m_stillTicket = 0;
        if (picture)
            presentStill(*picture);
    }
}

void Playback::presentStill(Picture &picture)
{
    if (m_stillKind == Still::Open) {
        finishOpen(picture);
        return;
    }
    if (picture.error)
        std::rethrow_exception(picture.error);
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
    if (m_decodeMs.size() < kDecodeSamples)
        m_decodeMs.push_back(picture.decodeMs);
    else
        m_decodeMs[m_decodeSamplesSeen % kDecodeSamples] = picture.decodeMs;
    ++m_decodeSamplesSeen;
    emit frameReady(picture.display, picture.source);
}

// ---------------------------------------------------------------------------
// Seeking and stepping

void Playback::seekTo(int frame)
{
    if (deferred([this, frame] { seekTo(frame); }))
        return;
    const int target = std::clamp(frame, 0, int(m_frameCount));
    if (target == m_currentFrame && target == m_position)
        return;
    m_currentFrame = target;
    setPosition(target);
    if (m_playing) {
        startRun();
        return;
    }
    // Paused, the picture follows the position, so that what is on screen is
    // what the bar names (and what a screenshot saves).
    if (m_loaded && target < m_frameCount)
        showPaused(target, false);
}

void Playback::seekBy(double seconds)
{
    if (deferred([this, seconds] { seekBy(seconds); }))
        return;
    if (!m_loaded)
        return;
    // In frames, bounded before rounding: a huge number of seconds (from
    // input.conf or the bus) means the end or the start, never an overflow.
    const double frames = std::clamp(seconds * m_fps, -double(m_frameCount), double(m_frameCount));
    seekTo(int(std::clamp<long long>(m_position + std::llround(frames), 0, m_frameCount)));
}

void Playback::seekToStart()
{
    seekTo(0);
}

void Playback::seekToEnd()
{
    if (deferred([this] { seekToEnd(); }))
        return;
    if (!m_loaded || m_frameCount == 0)
        return;
    // The last frame itself, not the end of the bar one past it; paused, it
    // is shown as a step shows it, so Play then runs into the rewind.
    if (m_playing)
        seekTo(m_frameCount - 1);
    else
        showPaused(m_frameCount - 1, true);
}

void Playback::seekToTime(const zd::container::TimeSpec &time)
{
    if (deferred([this, time] { seekToTime(time); }))
        return;
    if (!m_loaded)
        return;
    seekTo(int(std::min<std::uint64_t>(time.firstFrameFrom(m_fps), std::uint64_t(m_frameCount))));
}

void Playback::setEndTime(std::optional<zd::container::TimeSpec> time)
{
    m_endTime = time;
}

int Playback::runEnd() const
{
    if (!m_endTime || m_fps == 0)
        return m_frameCount;
    return int(std::min<std::uint64_t>(m_endTime->firstFrameFrom(m_fps), std::uint64_t(m_frameCount)));
}

// ---------------------------------------------------------------------------
// Marks and loops

void Playback::cycleMarks()
{
    if (deferred([this] { cycleMarks(); }))
        return;
    if (!m_loaded)
        return;
    if (m_markA && m_markB) {
        clearMarks();
        return;
    }
    // The frame on screen, or at the end of the bar the last one.
    const int here = std::clamp(m_position, 0, std::max(0, m_frameCount - 1));
    if (!m_markA) {
        m_markA = here;
        emit loopChanged();
        return;
    }
    m_markB = here;
    if (*m_markB < *m_markA)
        std::swap(*m_markA, *m_markB);
    emit loopChanged();
    restartRunForLoop();
}

void Playback::forgetMarks()
{
    // Marks belong to the file they were set in; a run that looped between
    // them is restarted by whoever changes the file.
    if (!m_markA && !m_markB)
        return;
    m_markA.reset();
    m_markB.reset();
    emit loopChanged();
}

void Playback::clearMarks()
{
    if (deferred([this] { clearMarks(); }))
        return;
    if (!m_markA && !m_markB)
        return;
    const bool looped = loopsMarks();
    forgetMarks();
    if (looped)
        restartRunForLoop();
}

void Playback::setLoopAll(bool loop)
{
    if (deferred([this, loop] { setLoopAll(loop); }))
        return;
    if (loop == m_loopAll)
        return;
    m_loopAll = loop;
    emit loopChanged();
    restartRunForLoop();
}

void Playback::restartRunForLoop()
{
    // The frames decoded ahead followed the old loop; the run goes on from the
    // frame that comes next under the new one.
    if (m_playing)
        startRun();
}

void Playback::step(int delta)
{
    if (deferred([this, delta] { step(delta); }))
        return;
    if (!m_loaded || m_playing || m_frameCount == 0)
        return;
    // At the end of the bar (one past the last frame) a step back lands on
    // the last frame.
    const int target = std::min(m_position, int(m_frameCount)) + delta;
    if (target < 0 || target >= int(m_frameCount))
        return;
    showPaused(target, true);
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
        m_stillTicket = 0;
        return;
    }
    if (!reopen())
        return;
    showStill(frame, Still::Frame, false);
}

// ---------------------------------------------------------------------------
// Speed

void Playback::setSpeed(Speed speed)
{
    if (deferred([this, speed] { setSpeed(speed); }))
        return;
    m_speed = speed;
    const bool hadFactor = m_factor.has_value();
    m_factor.reset();
    emit speedChanged(speed);
    if (!m_loaded)
        return;
    const int rate = SpeedRate(m_fps, speed);
    // Only a new rate restarts the frame period, not every move of the bar.
    if (rate <= 0 || (rate == m_rate && !hadFactor))
        return;
    m_rate = rate;
    if (m_playing) {
        applyRate();
        armTimer();
    }
}

double Playback::speedFactor() const
{
    if (m_factor)
        return *m_factor;
    if (m_fps > 0)
        return double(SpeedRate(m_fps, m_speed)) / m_fps;
    static constexpr double kNominal[] = {0.3, 1.0, 2.0};
    return kNominal[int(m_speed) - 1];
}

void Playback::setSpeedFactor(double factor)
{
    if (deferred([this, factor] { setSpeedFactor(factor); }))
        return;
    if (!(factor > 0))
        return;
    factor = std::clamp(factor, kMinFactor, kMaxFactor);
    if (factor == 1) {
        setSpeed(Speed::Normal);
        return;
    }
    // The bar shows the nearest of its speeds, judged by ratio.
    m_speed = factor < std::sqrt(0.3) ? Speed::Slow : factor < std::sqrt(2.0) ? Speed::Normal : Speed::Double;
    m_factor = factor;
    emit speedChanged(m_speed);
    if (!m_loaded)
        return;
    m_rate = currentRate();
    if (m_playing) {
        applyRate();
        armTimer();
    }
}

void Playback::stepSpeedFactor(int delta)
{
    if (deferred([this, delta] { stepSpeedFactor(delta); }))
        return;
    // From a speed of the bar, the nearest power of two is the starting point.
    const int step = int(std::lround(std::log2(speedFactor())));
    setSpeedFactor(std::ldexp(1.0, std::clamp(step + delta, -3, 4)));
}

void Playback::applyRate()
{
    // A run (re)starts its clock now: a factor's rate is exact in thousandths
    // of a frame per second, so 1/8 of 25 fps is 3.125, not 3.
    if (m_factor)
        m_timeline.start(now(), std::max<std::int64_t>(1, std::llround(m_fps * *m_factor * 1000)), 1000);
    else
        m_timeline.start(now(), std::max(1, m_rate));
    m_slotBase = m_runSlot;
}

int Playback::currentRate() const
{
    return m_factor ? std::max(1, int(std::lround(m_fps * *m_factor))) : SpeedRate(m_fps, m_speed);
}

bool Playback::skipping() const
{
    return m_factor && *m_factor > 1;
}

void Playback::stepSpeed(int delta)
{
    if (deferred([this, delta] { stepSpeed(delta); }))
        return;
    setSpeed(Speed(std::clamp(int(m_speed) + delta, int(Speed::Slow), int(Speed::Double))));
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
    if (loopsMarks()) {
        end = std::min(*m_markB + 1, m_frameCount);
        loopFrom = *m_markA;
    } else if (m_loopAll) {
        loopFrom = 0;
    }
    if (loopFrom >= end)
        loopFrom = -1;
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
    if (m_following || !m_playing || !m_list.isList())
        return;
    const int after = m_list.index() + 1;
    for (int i = m_list.nextPlayable(after, +1); i >= 0; i = m_list.nextPlayable(i + 1, +1)) {
        const std::string &path = m_list.files()[std::size_t(i)];
        Following following;
        following.index = i;
        following.source = std::make_shared<FrameSource>();
        std::vector<std::uint8_t> bytes;
        bool hasFrame = false;
        {
            std::lock_guard lock(following.source->lock);
            const Probe probe = ProbeFile(following.source->reader, path);
            if (!probe.playable()) {
                following.source->reader.close();
                m_list.markRefused(i);
                emit skipped(path, probe.refusal);
                continue;
            }
            following.count = probe.count;
            following.rate = probe.rate;
            hasFrame = following.source->reader.readDecodable(0, bytes);
        }
        following.ticket = m_pipeline->decodeStill(0, std::move(bytes), hasFrame);
        m_following = std::move(following);
        return;
    }
}

void Playback::joinFollowing()
{
    Following &following = *m_following;
    if (!following.picture)
        following.picture = m_pipeline->takeStill(following.ticket);
    if (!following.picture) {
        // Its frame 0 is still being decoded: shown the moment it is.
        waitForFrame();
        return;
    }
    const bool wasWaiting = m_waiting;
    m_waiting = false;
    Following next = std::move(following);
    m_following.reset();
    m_pipeline->stopRun();
    closeReader();
    m_source = next.source;
    m_list.setIndex(next.index);
    m_fileName = m_loadedFile = m_list.current();
    m_frameCount = next.count;
    const bool sameRate = next.rate == m_fps;
    m_fps = next.rate;
    // The speed chosen goes on into the next file.
    m_rate = currentRate();
    // An end time belongs to the file it was given for, as marks do.
    m_endTime.reset();
    forgetMarks();
    m_openedFrame.reset();
    emit opened(m_frameCount);
    emit listChanged();
    Picture &picture = *next.picture;
    m_currentFrame = 1;
    if (picture.error) {
        halt();
        setPosition(0);
        std::rethrow_exception(picture.error);
    }
    const std::int64_t t = now();
    present(picture);
    countShown(t);
    setPosition(0);
    m_runSlot = 1;
    if (!sameRate || skipping())
        applyRate(); // the next frame comes one frame of the rate from now
    else if (m_timeline.shown(t) && !wasWaiting)
        ++m_lateTicks;
    startRun();
    armTimer();
}

void Playback::waitForFrame()
{
    // The tick's frame is not decoded yet: it is shown as soon as it is
    // (frameArrived). The timer stays armed meanwhile, as the sign that
    // playback runs.
    if (!m_waiting)
        ++m_lateTicks;
    m_waiting = true;
    m_timer->start(kWaitingRecheckMs);
}

void Playback::countShown(std::int64_t t)
{
    if (m_framesShown == 0)
        m_firstShownNs = t;
    m_lastShownNs = t;
    ++m_framesShown;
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
    if (m_playing && m_waiting && m_following && m_runSlot >= runEnd() &&
        m_pipeline->waitStill(m_following->ticket, std::chrono::milliseconds(0))) {
        m_timer->start(0);
        return;
    }
    if (m_playing && m_waiting &&
        (skipping() ? m_pipeline->readyCount() > 0 : m_pipeline->waitRun(m_runSlot, std::chrono::milliseconds(0)))) {
        // The late frame is shown now, through the timer's own path.
        m_timer->start(0);
        return;
    }
    if (m_stillTicket != 0 && !m_playing) {
        std::optional<Picture> picture = m_pipeline->takeStill(m_stillTicket);
        if (!picture)
            return;
        m_stillTicket = 0;
        try {
            presentStill(*picture);
        } catch (...) {
            emit failed(std::current_exception());
        }
        runDeferred();
    }
}

void Playback::tick()
{
    // Ticks read frames only while playback holds the container open.
    if (!m_playing)
        return;
    int slot = m_runSlot;
    std::optional<Picture> picture;
    // A looping run has no end: past it, the slots hold the loop's frames.
    const bool loops = loopsMarks() || m_loopAll;
    // A list goes on into its next file where this one ends.
    const bool joins = !loops && m_following.has_value();
    if (joins && slot >= runEnd()) {
        joinFollowing();
        return;
    }
    if (skipping()) {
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
            m_framesSkipped += std::uint64_t(runEnd() - m_runSlot);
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
        // Past the last frame: back to frame 0, paused. The rewind comes
        // first, so that a frame 0 that fails is reported once and the next
        // Play starts from the beginning again.
        if (!m_rewindAtEnd) {
            halt();
            emit finished();
            return;
        }
        const int first = m_list.nextPlayable(0, +1);
        if (m_list.isList() && first >= 0 && first != m_list.index()) {
            // A list ends as one clip does: at the first frame of its first
            // file, paused.
            halt();
            m_keepStats = true;
            openEntry(first, +1, false);
            return;
        }
        m_currentFrame = 0;
        halt();
        setPosition(0);
        if (picture->error)
            std::rethrow_exception(picture->error);
        present(*picture);
        return;
    }
    if (picture->error) {
        // A frame that cannot be shown pauses playback on it: the user sees one
        // error rather than one per tick. The position moves past it, so that
        // Play resumes with the next frame instead of meeting it again.
        halt();
        setPosition(frame);
        m_currentFrame = frame + 1;
        std::rethrow_exception(picture->error);
    }
    const std::int64_t t = now();
    present(*picture);
    countShown(t);
    setPosition(frame);
    m_currentFrame = frame + 1;
    if (skipping()) {
        // The clock is not moved back for a late frame: the frames passed
        // over make up for it.
        m_framesSkipped += std::uint64_t(slot - m_runSlot);
        m_timeline.caughtUp(std::max<std::uint64_t>(m_timeline.shownCount(), std::uint64_t(slot - m_slotBase + 1)));
    } else if (m_timeline.shown(t) && !wasWaiting) {
        ++m_lateTicks;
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
    if (m_playing || !m_loaded || m_opening || m_shownFrame < 0 || m_fullSizeDecode || m_shownDetail.isEmpty())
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
        showStill(m_shownFrame, Still::Frame, false);
    else
        closeReader();
}

void Playback::setFullSizeDecode(bool on)
{
    if (deferred([this, on] { setFullSizeDecode(on); }))
        return;
    if (on == m_fullSizeDecode)
        return;
    m_fullSizeDecode = on;
    applyTargetSize();
    // A run makes its frames again by itself; paused, the picture on screen
    // was made for the display and is decoded once more in full. Back at the
    // display size nothing is decoded again: the view shrinks what it has.
    if (on && !m_playing && m_loaded && m_shownFrame >= 0)
        showShownAgain();
}

void Playback::applyTargetSize()
{
    // A frame's full size is its display size: decoded at scale 1, it is only
    // widened to the painted pixel form, never resampled.
    m_pipeline->setTargetSize(m_fullSizeDecode && !m_pictureSize.isEmpty() ? m_pictureSize : m_displaySize);
}

bool Playback::waitForNextFrame(std::chrono::milliseconds timeout)
{
    if (!m_playing)
        return true;
    if (m_following && m_runSlot >= runEnd() && !loopsMarks() && !m_loopAll)
        return m_following->picture || m_pipeline->waitStill(m_following->ticket, timeout);
    return m_pipeline->waitRun(m_runSlot, timeout);
}

bool Playback::waitForStill(std::chrono::milliseconds timeout)
{
    if (m_stillTicket == 0)
        return true;
    if (!m_pipeline->waitStill(m_stillTicket, timeout))
        return false;
    frameArrived();
    return true;
}

void Playback::resetStats()
{
    m_framesShown = 0;
    m_lateTicks = 0;
    m_framesSkipped = 0;
    m_firstShownNs = m_lastShownNs = 0;
    m_decodeMs.clear();
    m_decodeSamplesSeen = 0;
}

Stats Playback::stats() const
{
    Stats s;
    s.file = m_loadedFile;
    s.pictureSize = m_pictureSize;
    s.decodeScale = m_decodeScale;
    s.targetRate = m_rate;
    s.framesShown = m_framesShown;
    s.seconds = double(m_lastShownNs - m_firstShownNs) / 1e9;
    s.fps = s.seconds > 0 ? double(m_framesShown - 1) / s.seconds : 0;
    s.lateTicks = m_lateTicks;
    s.framesSkipped = m_framesSkipped;
    if (!m_decodeMs.empty()) {
        std::vector<double> sorted = m_decodeMs;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        s.decodeMsMedian = sorted[sorted.size() / 2];
    }
    s.queued = m_pipeline->readyCount();
    s.workers = m_pipeline->workerCount();
    return s;
}

} // namespace zd::playback
