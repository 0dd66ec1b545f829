#pragma once
// The owner of playback: the reader session, the position, the rate, the frame
// timer and the decode pipeline. Everything that changes playback reaches it as
// an intent (open, play, pause, seek, step, speed); its signals tell the view
// what to show. It never learns of widgets, and nothing else opens, reads or
// closes the container during play.
//
// The rules it keeps:
// - The file is held open exactly while playing (and, after a start-up open,
//   until the Play that follows); a frame shown while paused opens it for that
//   frame alone.
// - Frames are decoded ahead on worker threads; a tick only presents a frame
//   that is ready. A frame not ready at its tick is presented the moment it is,
//   and the rest of the run follows from there: nothing is dropped.
// - A-B marks that are both set make a run loop from A through B and on from
//   A again; looping the whole clip makes it go on from frame 0 at its end.
//   Either way the join is decoded ahead like any other frame.
// - A recording of several files plays as one timeline: while a run plays, the
//   next file is opened and its frame 0 decoded ahead (RecordingFollower), so
//   that it follows the last frame at the next frame's time. After the last
//   file the recording goes back to the first frame of its first file, paused.
//   A file that cannot be opened, or whose frame 0 cannot be read or decoded,
//   is named (skipped()) and passed over: nothing decoded ahead for a later
//   file ever stops the one playing.
// - Times given for a recording (--start, --end, go to a time) are times on its
//   timeline, across its files.
// - Frame n of a run (counted from 0) is shown (n + 1)/rate seconds after the
//   run began (Timeline), whatever the rate.
// - A frame that fails is reported at the tick that would have shown it: the
//   tick pauses cleanly, moves the position past the frame and throws the
//   frame's error. A failing step moves past its frame the same way.
// - While paused, every seek and step shows its frame; the newest request
//   wins, and the bar, the readout and the picture agree once it arrives. A
//   frame shown outside play that fails is reported by failed() however fast
//   or slow it failed, never thrown by the command; a paused seek that fails
//   leaves the bar where it was put and makes the frame after it the next.
// - An open ends when frame 0's result is known, however long its decode
//   takes: a command waits for it a short while, and otherwise the open
//   completes when the frame arrives, with the same outcome. Intents that
//   arrive meanwhile wait in one queue and are carried out afterwards, in
//   order.
// - No intent ever throws an error that another intent caused; errors found
//   outside any intent (a tick of the timer, a frame that arrived late) are
//   reported by failed().

#include "container/TimeSpec.h"
#include "ui/playback/DecodePipeline.h"
#include "ui/playback/LoopMarks.h"
#include "ui/playback/Recording.h"
#include "ui/playback/RecordingFollower.h"
#include "ui/playback/RecordingScans.h"
#include "ui/playback/SourceScan.h"
#include "ui/playback/SpeedPolicy.h"
#include "ui/playback/StatsCollector.h"
#include "ui/playback/StillRequests.h"
#include "ui/playback/Timeline.h"

#include <QImage>
#include <QObject>
#include <QSize>

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace zd::playback {

// What the playback owner's maker may choose; tests choose their own.
struct PlaybackSettings {
    // Nanoseconds of a monotonic clock (none: the system's).
    std::function<std::int64_t()> clock;
    // How long a command waits for a frame shown outside play before it lets
    // the frame arrive on its own: long enough for any real frame at display
    // size, short enough that a command never feels held up by a hostile one.
    // Waiting longer changes only when a frame is on screen, never what the
    // command does.
    std::chrono::milliseconds stillWait{80};
};

class Playback : public QObject {
    Q_OBJECT

public:
    enum class State {
        NoFile,  // nothing loaded (the start, a refused open, stop)
        Opening, // an open waits for its first frame; intents wait in the queue
        Paused,
        Playing,
    };

    using Settings = PlaybackSettings;
    explicit Playback(Settings settings = {}, QObject *parent = nullptr);
    ~Playback() override;

    // The frame timer, single-shot and armed for each frame's time. Its
    // timeouts run tick(); an error there is reported by failed().
    QTimer *timer() const { return m_timer; }

    State state() const { return m_state; }
    // A file is loaded (while an open waits, the one loaded before counts).
    bool loaded() const;
    bool playing() const { return m_state == State::Playing; }
    bool opening() const { return m_state == State::Opening; }
    // Frames of the loaded file: every one, however long the recording.
    int frameCount() const { return m_frameCount; }
    std::uint16_t fps() const { return m_fps; }
    // The next frame a tick shows.
    int currentFrame() const { return m_currentFrame; }
    // The frame the position bar and the readout name: the one shown last, or
    // the one chosen to come next (0..frameCount).
    int position() const { return m_position; }
    // The frame whose picture is on screen (-1: none of this file).
    int shownFrame() const { return m_shownFrame; }
    const std::string &fileName() const { return m_fileName; }
    // Frames per second at the present speed (0 before the first open).
    int rate() const { return m_rate; }
    Speed speed() const { return m_speedPolicy.speed(); }
    // The playing rate against the file's own: 1 at normal speed; a power of
    // two from 1/8 to 16 after `{` and `}`; the bar's own speeds otherwise.
    double speedFactor() const { return m_speedPolicy.factor(m_fps); }
    // The speed was set beyond the bar (by `{`, `}` or --speed).
    bool beyondBar() const { return m_speedPolicy.beyondBar(); }
    // Why the last open refused its file, in the reader's words; empty after a success.
    const std::string &refusal() const { return m_refusal; }

    // The playing rate at a speed (slow, the file's rate, double).
    static int SpeedRate(std::uint16_t fps, Speed speed) { return SpeedPolicy::SpeedRate(fps, speed); }

    // Opens path and shows its frame 0, paused; playback that was running
    // stops first. false: the file was refused (nothing is loaded then, the
    // picture stays, refused() tells why). keepOpen leaves the reader open for
    // a Play that follows. Throws frame 0's error when it is known before the
    // command returns; otherwise the open completes when it is.
    bool open(const std::string &path, bool keepOpen);

    // Opens a recording of several files (one file: as open() does). Every
    // file is looked at first, so the timeline knows them all; those that
    // cannot be played are named by skipped() and passed over. The first one
    // that can shows its frame 0, paused. false: none could be opened (what
    // was loaded stays so; refusal() names the last reason).
    bool openList(std::vector<std::string> files, bool keepOpen);
    const Recording &recording() const { return m_list; }
    // The position and the frames of the whole recording (for one file, the
    // file's own).
    std::int64_t recordingPosition() const;
    std::int64_t recordingFrames() const { return m_list.totalFrames(); }
    // The next or the previous file: of the recording, or for a file opened
    // alone, of its folder (its other recordings in natural name order). A
    // file that cannot be opened is named and passed over; playing goes on
    // playing. false: there is none, and nothing changed.
    bool nextFile();
    bool previousFile();
    // Whether nextFile() / previousFile() would find a file to try.
    bool hasNextFile() const;
    bool hasPreviousFile() const;

    // Play when paused, pause when playing; nothing without a file. A file that
    // can no longer be opened pauses playback and changes nothing else; one
    // whose count or rate changed since it was opened is taken anew, keeping
    // the position where it still exists.
    void togglePlay();
    void play();
    void pause();
    // Stops and forgets the file; the picture goes black.
    void stop();
    // One tick of the frame timer. Throws the error of a frame that failed.
    void tick();
    // The next frame to show (clamped to 0..frameCount); while paused the
    // frame is shown.
    void seekTo(int frame);
    // From the position, by seconds at the file's rate (in a recording of
    // several files, on its timeline, into the next or the previous file).
    void seekBy(double seconds);
    void seekToStart();
    // The last frame, shown.
    void seekToEnd();
    // While paused: the frame delta away from the position, shown as a tick
    // would show it (the frame after it comes next).
    void step(int delta);
    // The frame shown at `time` on the recording's timeline comes next.
    void seekToTime(const zd::container::TimeSpec &time);
    // Play runs end before the frame at `time` on the recording's timeline,
    // as at the recording's end (none: at its end).
    void setEndTime(std::optional<zd::container::TimeSpec> time);

    // A new speed; the rate changes only while a file is loaded.
    void setSpeed(Speed speed);
    void stepSpeed(int delta);
    // A speed beyond the bar: `factor` times the file's rate, from 1/8 to 16
    // (clamped); the bar shows the nearest of its three. Above normal speed,
    // frames the workers cannot decode in time are skipped so that the clock
    // stays true. An open returns to normal speed, as with the bar.
    void setSpeedFactor(double factor);
    // Halves (-1) or doubles (+1) the rate, within 1/8 to 16.
    void stepSpeedFactor(int delta);
    static constexpr double kMinFactor = SpeedPolicy::kMinFactor;
    static constexpr double kMaxFactor = SpeedPolicy::kMaxFactor;

    // The video area's size in device pixels: frames are decoded and resampled
    // for it from the next one on. Paused, a size larger than the pictures of
    // the frame shown have detail for (the window grew, or the decoded picture
    // was too large to keep) has the frame decoded again once it settles.
    void setDisplaySize(QSize size);
    // For a view that enlarges a part of the picture: while on, frames are
    // decoded at their own full size (no DCT scaling, no resampling), whatever
    // the display size; off, at the display size again. Turned on while
    // paused, the frame on screen is decoded again at full size.
    void setFullSizeDecode(bool on);
    bool fullSizeDecode() const { return m_fullSizeDecode; }
    // The own size of the frame shown last (empty before the first).
    QSize pictureSize() const { return m_pictureSize; }

    // A-B marks, as `l` sets them: the first call sets A at the position, the
    // second sets B (the two in order), the third clears both.
    void cycleMarks();
    void clearMarks();
    std::optional<int> markA() const { return m_marks.a(); }
    std::optional<int> markB() const { return m_marks.b(); }
    // Both marks set: play runs loop from A through B.
    bool loopsMarks() const { return m_marks.loopsMarks(); }
    // The whole clip loops: at its end it goes on from frame 0.
    void setLoopAll(bool loop);
    bool loopAll() const { return m_marks.loopAll(); }

    // At the end of a run: rewind (as always) or just report finished().
    void setRewindAtEnd(bool rewind) { m_rewindAtEnd = rewind; }

    // Settings::stillWait, from now on.
    void setStillWait(std::chrono::milliseconds wait) { m_stillWait = wait; }
    // For tests that stand in for a slow or stuck decode (DecodePipeline::setDecodeHook).
    void setDecodeHook(DecodePipeline::DecodeHook hook);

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
    // state() changed.
    void stateChanged();
    // The position changed (the bar and the readout follow).
    void positionChanged(int frame);
    // A file was opened: the position range is 0..frameCount.
    void opened(int frameCount);
    // The speed changed (also by an open, which sets normal speed).
    void speedChanged(zd::playback::Speed speed);
    // An open refused its file; reason: the reader's own words.
    void refused(const std::string &path, const std::string &reason);
    // The picture goes black (stop).
    void blanked();
    // An error found outside a command's own work: a tick of the timer, a
    // frame shown outside play, a frame 0 that arrived after its open returned.
    void failed(std::exception_ptr error);
    // A frame failed, named with its file and number ("cam_11.kqc, frame
    // 812: JPEG error #53."), right before its error is thrown or reported.
    void frameFailed(const std::string &text);
    // The A-B marks or the whole-clip loop changed.
    void loopChanged();
    // A run reached its end and rewinding is off (after a recording's last file).
    void finished();
    // The file shown has a missing or damaged index: its frames are found
    // from the frames themselves (and frameCount() grows while the scan runs).
    void indexRebuilt(const std::string &path);
    // frameCount() changed without an open: a scan found more frames.
    void lengthChanged(int frameCount);
    // A file of a recording cannot be played and is passed over.
    void skipped(const std::string &path, const std::string &reason);
    // The recording, or the place in it, changed.
    void listChanged();

private:
    void submit(std::function<void()> intent);
    void runQueued();
    void setState(State state);

    bool openPath(const std::string &path, bool keepOpen, std::optional<OpenedSource> preopened = {},
                  int startFrame = 0);
    bool openEntry(int from, int direction, bool keepOpen, int startFrame = 0);
    bool stepFile(int direction);
    void passOver(int index, const std::string &path, const std::string &reason);
    void prepareFollowing();
    void joinFollowing();
    void endOfRecording(std::optional<Picture> rewindPicture);
    bool joinsAtEnd() const;
    void waitForFrame();
    void nameFailure(const Picture &picture);
    void watchScan();
    void takeListScans();
    // Takes in the frames a scan has found since; true when there are more.
    bool takeScannedFrames();
    void timerFired();
    void frameArrived();
    void armTimer();
    void startRun(bool seeded = false);
    bool reopen();
    bool takeChanges();
    int runEnd() const;
    void restartRunForLoop();
    void applyRate();
    void rateChanged();
    void forgetMarks();
    void closeReader();
    void halt();
    void setPosition(int frame);
    void showPaused(int frame, bool asStep);
    void showStill(int frame, StillRequests::Kind kind, bool keepOpen);
    void presentStill(Picture &picture);
    // A still's picture that came (within `wait`) is presented; false: none yet.
    bool stillArrived(std::chrono::milliseconds wait);
    void finishOpen(Picture &picture);
    void present(const Picture &picture);
    std::int64_t now() const;

    void togglePlayNow();
    void seekNow(int frame);
    void seekToRecordingNow(std::int64_t g);
    void setSpeedNow(Speed speed);
    void setSpeedFactorNow(double factor);
    void clearMarksNow();

    std::function<std::int64_t()> m_clock;
    QTimer *m_timer = nullptr;
    std::shared_ptr<FrameSource> m_source;
    std::shared_ptr<SourceScan> m_scan;  // the scan that rebuilds the source's index, if it has one
    QTimer *m_scanWatch = nullptr;
    RecordingScans m_listScans;          // scans started when the recording opened
    std::unique_ptr<DecodePipeline> m_pipeline;
    Timeline m_timeline;
    std::chrono::milliseconds m_stillWait;
    StillRequests m_stills;
    RecordingFollower m_follower;
    SpeedPolicy m_speedPolicy;
    StatsCollector m_stats;

    State m_state = State::NoFile;
    // What an open whose frame 0 fails goes back to: no file, or paused (an
    // open stops play before it begins).
    State m_stateBeforeOpen = State::NoFile;
    std::deque<std::function<void()>> m_intents; // intents that came during an open, in order

    std::string m_fileName;
    std::string m_loadedFile;
    std::string m_refusal;
    int m_frameCount = 0;
    std::uint16_t m_fps = 0;
    int m_currentFrame = 0;
    int m_runSlot = 0;               // the run's slot the next tick takes
    int m_slotBase = 0;              // the slot of the timeline's frame 0 (when skipping)
    LoopMarks m_marks;
    int m_position = 0;
    int m_shownFrame = -1;
    int m_rate = 0;
    bool m_rewindAtEnd = true;
    std::optional<zd::container::TimeSpec> m_endTime;
    bool m_waiting = false;          // a tick found its frame not ready
    std::optional<Picture> m_openedFrame; // the frame shown by the last open
    Recording m_list;
    bool m_keepStats = false;        // the next open goes on counting (a recording's rewind)
    int m_openDirection = +1;        // where a recording looks next when an entry's first frame fails
    bool m_openKeepsOpen = false;

    QSize m_displaySize;
    bool m_fullSizeDecode = false;
    QSize m_shownDetail;             // the largest picture the frame shown came with
    QTimer *m_redraw = nullptr;      // a paused frame decoded again for a new size
    bool needsRedraw() const;
    void redrawForSize();
    // Paused: the frame shown, decoded again for the present target size.
    void showShownAgain();
    void applyTargetSize();

    QSize m_pictureSize;
    int m_decodeScale = 1;
};

} // namespace zd::playback
