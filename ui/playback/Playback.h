#pragma once
// The owner of playback: the reader session, the position, the rate, the frame
// timer and the decode pipeline. The window's handlers call its commands and
// its widgets follow its signals; nothing else opens, reads or closes the
// container during play.
//
// The rules it keeps:
// - The file is held open exactly while playing (and, after a start-up open,
//   until the Play that follows); a paused step opens it for one frame.
// - Frames are decoded ahead on worker threads; a tick only presents a frame
//   that is ready. A frame not ready at its tick is presented the moment it is,
//   and the rest of the run follows from there: nothing is dropped.
// - Frame n of a run is shown n/rate seconds after the run's first frame time
//   (Timeline), whatever the rate.
// - A frame that fails is reported at the tick that would have shown it: the
//   tick pauses cleanly, moves the position past the frame and throws the
//   frame's error. A failing step moves past its frame the same way.
// - No command ever waits for a decode longer than stillWait (a frame shown
//   outside play); a decode that is no longer needed is cancelled.

#include "ui/playback/DecodePipeline.h"
#include "ui/playback/Timeline.h"

#include <QImage>
#include <QObject>
#include <QSize>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace zd::playback {

struct Stats {
    std::string file;
    QSize pictureSize;       // the frames' own size
    int decodeScale = 1;     // the DCT scale of the last frame shown
    int targetRate = 0;      // frames per second asked for
    std::uint64_t framesShown = 0;  // by ticks, in every play run
    double seconds = 0;      // from the first frame shown by a tick to the last
    double fps = 0;          // frames shown per second of play
    std::uint64_t lateTicks = 0;    // ticks whose frame was not decoded in time
    double decodeMsMedian = 0;  // over the latest 1024 frames
    int queued = 0;          // frames decoded and waiting
    int workers = 0;
};

class Playback : public QObject {
    Q_OBJECT

public:
    // clock: nanoseconds of a monotonic clock (tests may run their own).
    explicit Playback(QObject *parent = nullptr, std::function<std::int64_t()> clock = {});
    ~Playback() override;

    // The frame timer. Its timeout must reach tick() (through the caller's
    // error handling); it is single-shot and armed for each frame's time.
    QTimer *timer() const { return m_timer; }

    bool loaded() const { return m_loaded; }
    bool playing() const { return m_playing; }
    std::uint16_t frameCount() const { return m_frameCount; }
    std::uint16_t fps() const { return m_fps; }
    std::uint16_t currentFrame() const { return m_currentFrame; }
    const std::string &fileName() const { return m_fileName; }
    // Frames per second at the present speed (0 before the first open).
    int rate() const { return m_rate; }
    // Why the last open refused its file, naming it; empty after a success.
    const std::string &refusal() const { return m_refusal; }

    // The playing rate at a speed position (1 slow, 2 the file's rate, 3 double).
    static int SpeedRate(std::uint16_t fps, int position);

    // Opens path and shows its frame 0, paused; playback that was running
    // stops first. false: the file was refused (nothing is loaded then, and
    // the picture stays). keepOpen leaves the reader open for a Play that
    // follows at once. Throws frame 0's error when it fails within stillWait.
    bool open(const std::string &path, bool keepOpen);

    // Play when paused, pause when playing; nothing without a file. A file that
    // can no longer be opened pauses playback and changes nothing else.
    void togglePlay();
    // Timer off, reader closed, decodes cancelled.
    void pause();
    // Stops and forgets the file; the picture goes black.
    void stop();
    // One tick of the frame timer. Throws the error of a frame that failed.
    void tick();
    // The next frame to show (the low 16 bits of frame).
    void seek(int frame);
    // A new speed position; the rate changes only while a file is loaded.
    void setSpeed(int position);
    // While paused: shows frame as a tick would (the frame after it comes
    // next). Throws the frame's error when it fails within stillWait.
    void step(int frame);

    // The video area's size in device pixels: frames are decoded and resampled
    // for it from the next one on.
    void setDisplaySize(QSize size);

    // At the end of a run: rewind (as always) or just report finished().
    void setRewindAtEnd(bool rewind) { m_rewindAtEnd = rewind; }

    // How long a command waits for a frame shown outside play before it lets
    // the frame arrive on its own.
    void setStillWait(std::chrono::milliseconds wait) { m_stillWait = wait; }
    // The wait of owners made from now on. Tests that must see every frame
    // before the command returns, on however busy a machine, raise it.
    static void setDefaultStillWait(std::chrono::milliseconds wait);

    Stats stats() const;
    // Starts the figures afresh (benchmarks measure one clip at a time).
    void resetStats();

    // For tests and benchmarks: blocks until the frame the next tick shows is
    // decoded (true), or until the time is up.
    bool waitForNextFrame(std::chrono::milliseconds timeout);
    // Blocks until a frame shown outside play has arrived and been presented.
    bool waitForStill(std::chrono::milliseconds timeout);

signals:
    // A frame to present: resampled for the display size, and as decoded.
    void frameReady(const QImage &display, const QImage &source);
    // loaded() or playing() changed.
    void stateChanged();
    // The frame now shown, for the position bar.
    void positionChanged(int frame);
    // A file was opened: the position bar's range is 0..frameCount, speed 2.
    void opened(int frameCount);
    // The picture goes black (stop).
    void blanked();
    // A frame shown outside play failed after the command that asked for it.
    void failed(std::exception_ptr error);
    // A run reached its end and rewinding is off.
    void finished();

private:
    void frameArrived();
    void armTimer();
    void startRun(bool seeded = false);
    bool reopen();
    void closeReader();
    void showStill(int frame, bool keepOpen, bool isStep);
    void presentStill(Picture &picture);
    void passFailedFrame(int frame);
    void present(const Picture &picture);
    std::int64_t now() const;

    std::function<std::int64_t()> m_clock;
    QTimer *m_timer = nullptr;
    std::shared_ptr<FrameSource> m_source;
    std::unique_ptr<DecodePipeline> m_pipeline;
    Timeline m_timeline;
    std::chrono::milliseconds m_stillWait;

    std::string m_fileName;
    std::string m_refusal;
    std::uint16_t m_frameCount = 0;
    std::uint16_t m_fps = 0;
    std::uint16_t m_currentFrame = 0;
    bool m_loaded = false;
    bool m_playing = false;
    int m_rate = 0;
    bool m_rewindAtEnd = true;
    bool m_waiting = false;          // a tick found its frame not ready
    std::uint64_t m_stillTicket = 0; // the still to present when it arrives
    std::optional<Picture> m_openedFrame; // frame 0 as shown by the last open
    int m_stillFrame = -1;
    bool m_stillIsStep = false;

    // Figures.
    QSize m_pictureSize;
    int m_decodeScale = 1;
    std::uint64_t m_framesShown = 0;
    std::uint64_t m_lateTicks = 0;
    std::int64_t m_firstShownNs = 0;
    std::int64_t m_lastShownNs = 0;
    std::vector<double> m_decodeMs;       // the latest decode times, a ring once full
    std::uint64_t m_decodeSamplesSeen = 0;
};

} // namespace zd::playback
