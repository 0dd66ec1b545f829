#include "ui/playback/Playback.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cmath>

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
    // Workers report from their own threads; the news is handled here, on
    // the owner's thread, in order with every command.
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

int Playback::SpeedRate(std::uint16_t fps, int position)
{
    switch (position) {
    case 1: {
        // Extended precision, 0.3 as its nearest extended value and ties to
        // even: this reproduces the slow rates of existing installations
        // exactly (100 fps plays at 31, not 30).
        const long double slow = static_cast<long double>(fps) * 0.3L + 0.5L;
        return static_cast<int>(std::nearbyintl(slow));
    }
    case 3:
        return 2 * fps;
    default:
        return fps;
    }
}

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

void Playback::pause()
{
    m_timer->stop();
    m_pipeline->stopRun();
    m_waiting = false;
    const bool changed = m_playing;
    m_playing = false;
    closeReader();
    if (changed)
        emit stateChanged();
}

bool Playback::open(const std::string &path, bool keepOpen)
{
    m_fileName = path;
    pause();
    m_stillTicket = 0;
    m_openedFrame.reset();
    std::uint16_t count = 0, rate = 0;
    const bool accepted = reopen();
    if (accepted) {
        std::lock_guard lock(m_source->lock);
        count = m_source->reader.frameCount();
        rate = m_source->reader.frameRate();
    }
    // A rate of 0 gives no frame time, so such a file is refused like one that
    // cannot be opened.
    if (!accepted || rate == 0) {
        closeReader();
        if (m_loaded) {
            m_loaded = false;
            emit stateChanged();
        }
        return false;
    }
    m_refusal.clear();
    m_frameCount = count;
    m_fps = rate;
    m_rate = rate;
    // The window puts the position bar to 0..count and the speed bar to 2,
    // which comes back here as seek(0) and setSpeed(2).
    emit opened(count);
    m_rate = rate;
    m_currentFrame = 0;
    try {
        showStill(0, keepOpen, false);
    } catch (...) {
        // Frame 0 failed: the file is let go all the same, so nothing stays
        // locked while nothing plays.
        closeReader();
        throw;
    }
    const bool changed = !m_loaded || m_playing;
    m_loaded = true;
    m_playing = false;
    if (changed)
        emit stateChanged();
    return true;
}

void Playback::showStill(int frame, bool keepOpen, bool isStep)
{
    std::vector<std::uint8_t> bytes;
    bool hasFrame;
    {
        std::lock_guard lock(m_source->lock);
        hasFrame = m_source->reader.readDecodable(static_cast<std::uint16_t>(frame), bytes);
        if (!keepOpen)
            m_source->reader.close();
    }
    m_stillFrame = frame;
    m_stillIsStep = isStep;
    m_stillTicket = m_pipeline->decodeStill(frame, std::move(bytes), hasFrame);
    // A frame that decodes in a blink is shown before the command returns, and
    // its error ends the command; a slow one arrives on its own.
    if (m_pipeline->waitStill(m_stillTicket, m_stillWait)) {
        std::optional<Picture> picture = m_pipeline->takeStill(m_stillTicket);
        m_stillTicket = 0;
        if (picture)
            presentStill(*picture);
    }
}

void Playback::passFailedFrame(int frame)
{
    // The bar's change comes back as seek(frame), so the next frame is set after.
    emit positionChanged(frame);
    m_currentFrame = static_cast<std::uint16_t>(frame + 1);
}

void Playback::presentStill(Picture &picture)
{
    if (picture.error) {
        // A failing step is stepped over like a failing tick.
        if (m_stillIsStep)
            passFailedFrame(m_stillFrame);
        std::rethrow_exception(picture.error);
    }
    present(picture);
    if (!m_stillIsStep && !picture.display.isNull())
        m_openedFrame = picture;
    if (m_stillIsStep) {
        // A step shows its frame as a tick would: the bar shows it and the
        // frame after it comes next.
        emit positionChanged(m_stillFrame);
        m_currentFrame = static_cast<std::uint16_t>(m_stillFrame + 1);
    }
}

void Playback::present(const Picture &picture)
{
    if (picture.display.isNull())
        return; // nothing to decode: the picture on screen stays
    m_pictureSize = picture.fullSize;
    m_decodeScale = picture.scaleDenom;
    if (m_decodeMs.size() < kDecodeSamples)
        m_decodeMs.push_back(picture.decodeMs);
    else
        m_decodeMs[m_decodeSamplesSeen % kDecodeSamples] = picture.decodeMs;
    ++m_decodeSamplesSeen;
    emit frameReady(picture.display, picture.source);
}

void Playback::step(int frame)
{
    if (!m_loaded || m_playing)
        return;
    if (!reopen())
        return;
    try {
        showStill(frame, false, true);
    } catch (...) {
        closeReader();
        throw;
    }
    closeReader();
}

void Playback::togglePlay()
{
    if (!m_loaded)
        return;
    if (!reopen()) {
        // The file went away or changed under us: playback that can no longer
        // read frames pauses.
        if (m_playing)
            pause();
        else
            closeReader();
        return;
    }
    if (m_playing) {
        pause();
        return;
    }
    m_playing = true;
    m_stillTicket = 0;
    m_timeline.start(now(), std::max(1, m_rate));
    startRun(true);
    armTimer();
    emit stateChanged();
}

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
    m_pipeline->startRun(m_source, m_currentFrame, m_frameCount, std::move(seed));
}

void Playback::armTimer()
{
    const std::int64_t wait = m_timeline.nextDue() - now();
    // Rounded to the nearest millisecond: the timeline, not the timer, holds
    // the exact times, so no rounding adds up from frame to frame.
    m_timer->start(int(std::clamp<std::int64_t>((wait + 500'000) / 1'000'000, 0, 60'000)));
}

void Playback::frameArrived()
{
    if (m_playing && m_waiting && m_pipeline->waitRun(m_currentFrame, std::chrono::milliseconds(0))) {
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
    }
}

void Playback::tick()
{
    // Ticks read frames only while playback holds the container open.
    if (!m_playing)
        return;
    const int slot = m_currentFrame;
    std::optional<Picture> picture = m_pipeline->takeRun(slot);
    if (!picture) {
        // Not decoded yet: it is shown as soon as it is (frameArrived). The
        // timer stays armed meanwhile, as the sign that playback runs.
        if (!m_waiting)
            ++m_lateTicks;
        m_waiting = true;
        m_timer->start(kWaitingRecheckMs);
        return;
    }
    const bool wasWaiting = m_waiting;
    m_waiting = false;
    if (picture->error) {
        // A frame that cannot be shown pauses playback on it: the user sees one
        // error rather than one per tick. The position moves past it, so that
        // Play resumes with the next frame instead of meeting it again.
        pause();
        passFailedFrame(slot);
        std::rethrow_exception(picture->error);
    }
    if (slot >= m_frameCount) {
        // Past the last frame: back to frame 0, paused.
        if (!m_rewindAtEnd) {
            pause();
            emit finished();
            return;
        }
        m_timer->stop();
        m_currentFrame = 0;
        emit positionChanged(0);
        present(*picture);
        pause();
        return;
    }
    const std::int64_t t = now();
    present(*picture);
    if (m_framesShown == 0)
        m_firstShownNs = t;
    m_lastShownNs = t;
    ++m_framesShown;
    emit positionChanged(slot);
    m_currentFrame = static_cast<std::uint16_t>(slot + 1);
    if (m_timeline.shown(t) && !wasWaiting)
        ++m_lateTicks;
    armTimer();
}

void Playback::seek(int frame)
{
    const auto next = static_cast<std::uint16_t>(frame & 0xFFFF);
    if (next == m_currentFrame)
        return;
    m_currentFrame = next;
    if (m_playing)
        startRun();
}

void Playback::setSpeed(int position)
{
    if (!m_loaded)
        return;
    const int rate = SpeedRate(m_fps, position);
    // Only a new rate restarts the frame period, not every move of the bar.
    if (rate <= 0 || rate == m_rate)
        return;
    m_rate = rate;
    if (m_playing) {
        m_timeline.changeRate(now(), rate);
        armTimer();
    }
}

void Playback::stop()
{
    pause();
    m_stillTicket = 0;
    if (m_loaded) {
        m_loaded = false;
        emit stateChanged();
    }
    emit blanked();
}

void Playback::setDisplaySize(QSize size)
{
    m_pipeline->setTargetSize(size);
}

bool Playback::waitForNextFrame(std::chrono::milliseconds timeout)
{
    if (!m_playing)
        return true;
    return m_pipeline->waitRun(m_currentFrame, timeout);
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
    m_firstShownNs = m_lastShownNs = 0;
    m_decodeMs.clear();
    m_decodeSamplesSeen = 0;
}

Stats Playback::stats() const
{
    Stats s;
    s.file = m_fileName;
    s.pictureSize = m_pictureSize;
    s.decodeScale = m_decodeScale;
    s.targetRate = m_rate;
    s.framesShown = m_framesShown;
    s.seconds = double(m_lastShownNs - m_firstShownNs) / 1e9;
    s.fps = s.seconds > 0 ? double(m_framesShown - 1) / s.seconds : 0;
    s.lateTicks = m_lateTicks;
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
