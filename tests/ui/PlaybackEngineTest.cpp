// The playback engine as the window drives it: decodes that are stuck or run
// ahead while commands arrive, errors surfacing at their own tick, opens that
// wait for frame 0, files that change under the window, and the player's
// command line. The engine's own tests, which need no window, are in
// tests/ui/playback.

#include "tests/ui/UiTestSupport.h"

#include "app/Options.h"
#include "ui/playback/DecodePipeline.h"

#include "ui/commands/Command.h"
#include "ui/commands/ErrorBox.h"

#include <QCoreApplication>
#include <QTest>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <atomic>
#include <fstream>
#include <optional>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace zdtest;
using zdtest::TempFile;

// The player's command line: options anywhere before the file, "--" to end
// them, the first other argument is the file, later ones are ignored.
TEST(Options, ParseLikeOtherPlayers)
{
    struct Case {
        std::vector<std::string> args;
        bool fullScreen, autoExit, stats, help;
        std::string file, error;
    };
    const Case cases[] = {
        {{"zoduduzo"}, false, false, false, false, "", ""},
        {{"zoduduzo", "clip.kqc", "other.kqc"}, false, false, false, false, "clip.kqc", ""},
        {{"zoduduzo", "--autoexit", "--stats", "a b.kqc"}, false, true, true, false, "a b.kqc", ""},
        {{"zoduduzo", "clip.kqc", "--fullscreen"}, true, false, false, false, "clip.kqc", ""},
        {{"zoduduzo", "--", "--stats"}, false, false, false, false, "--stats", ""},
        {{"zoduduzo", "-h"}, false, false, false, true, "", ""},
        {{"zoduduzo", "--bogus", "x.kqc"}, false, false, false, false, "x.kqc", "unknown option '--bogus'"},
        {{"zoduduzo", "\xff\xfe.kqc"}, false, false, false, false, "\xff\xfe.kqc", ""},
        {{"zoduduzo", "--autoexit"}, false, true, false, false, "", "--autoexit needs a FILE"},
        {{"zoduduzo", "--autoexit", "--help"}, false, true, false, true, "", ""},
    };
    for (const Case &c : cases) {
        const zd::app::Options o = zd::app::ParseOptions(c.args);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(o.fullScreen, c.fullScreen);
        EXPECT_EQ(o.autoExit, c.autoExit);
        EXPECT_EQ(o.stats, c.stats);
        EXPECT_EQ(o.help, c.help);
        EXPECT_EQ(o.file, c.file);
        EXPECT_EQ(o.error, c.error);
    }
}

TEST(Options, StartAndEndTakeEveryTimeForm)
{
    struct Case {
        std::vector<std::string> args;
        std::optional<std::uint64_t> startFrameAt25, endFrameAt25;
        std::string error;
    };
    const Case cases[] = {
        {{"zoduduzo", "--start", "#69990", "long.kqc"}, 69990, std::nullopt, ""},
        {{"zoduduzo", "--start=1:00", "--end", "1:02.5", "a.kqc"}, 1500, 1563, ""},
        {{"zoduduzo", "--end=12.5", "a.kqc"}, std::nullopt, 313, ""},
        {{"zoduduzo", "--start", "soon", "a.kqc"}, std::nullopt, std::nullopt,
         std::string("--start needs a TIME: ") + zd::container::kTimeSpecForms},
        {{"zoduduzo", "a.kqc", "--end"}, std::nullopt, std::nullopt,
         std::string("--end needs a TIME: ") + zd::container::kTimeSpecForms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1]);
        const zd::app::Options o = zd::app::ParseOptions(c.args);
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(o.start ? std::optional(o.start->firstFrameFrom(25)) : std::nullopt, c.startFrameAt25);
        EXPECT_EQ(o.end ? std::optional(o.end->firstFrameFrom(25)) : std::nullopt, c.endFrameAt25);
    }
}

TEST(Options, SpeedTakesAFactorInRange)
{
    struct Case {
        std::vector<std::string> args;
        std::optional<double> speed;
        bool error;
    };
    const Case cases[] = {
        {{"zoduduzo", "--speed", "4", "a.kqc"}, 4.0, false},
        {{"zoduduzo", "--speed=0.125", "a.kqc"}, 0.125, false},
        {{"zoduduzo", "--speed", "16", "a.kqc"}, 16.0, false},
        {{"zoduduzo", "a.kqc"}, std::nullopt, false},
        {{"zoduduzo", "--speed", "32", "a.kqc"}, std::nullopt, true},
        {{"zoduduzo", "--speed", "0.1", "a.kqc"}, std::nullopt, true},
        {{"zoduduzo", "--speed", "2x", "a.kqc"}, std::nullopt, true},
        {{"zoduduzo", "a.kqc", "--speed"}, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const zd::app::Options o = zd::app::ParseOptions(c.args);
        EXPECT_EQ(o.speed, c.speed);
        EXPECT_EQ(!o.error.empty(), c.error) << o.error;
        if (c.error) {
            EXPECT_EQ(o.error, "--speed needs a factor from 0.125 to 16");
        }
    }
}

namespace {

// Stands in for a decode that takes as long as a test wants: frames listed in
// `stuck` block until released or cancelled. The state is shared with the hook,
// so a worker still inside it never outlives what it reads.
class StuckDecodes {
public:
    // Installed in the decoders of `playback`; the hook stays with them once
    // this goes, released, so a worker inside it never outlives what it reads.
    StuckDecodes(zd::playback::Playback &playback, std::vector<int> stuck) : m_state(std::make_shared<State>())
    {
        m_state->stuck = std::move(stuck);
        playback.setDecodeHook(
            [state = m_state](int index, const std::atomic<bool> &cancel) {
                if (std::find(state->stuck.begin(), state->stuck.end(), index) == state->stuck.end())
                    return;
                std::unique_lock lock(state->lock);
                ++state->entered;
                state->changed.notify_all();
                while (!state->released && !cancel.load())
                    state->changed.wait_for(lock, std::chrono::milliseconds(1));
                if (cancel.load())
                    ++state->cancelled;
                state->changed.notify_all();
            });
    }
    ~StuckDecodes() { release(); }
    // Blocks until a worker is stuck in one of the frames.
    bool waitEntered(int count = 1) { return waitFor([&] { return m_state->entered >= count; }); }
    bool waitCancelled(int count = 1) { return waitFor([&] { return m_state->cancelled >= count; }); }
    void release()
    {
        std::lock_guard lock(m_state->lock);
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::vector<int> stuck;
        std::mutex lock;
        std::condition_variable changed;
        int entered = 0;
        int cancelled = 0;
        bool released = false;
    };
    template <typename Done>
    bool waitFor(Done done)
    {
        std::unique_lock lock(m_state->lock);
        return m_state->changed.wait_for(lock, std::chrono::seconds(20), done);
    }
    std::shared_ptr<State> m_state;
};

const std::vector<Rgb> kSix = {kRed, kGreen, kBlue, kWhite, kRed, kGreen};

} // namespace

// A frame whose decode never ends holds up nothing: its tick waits for it
// with the timer still armed, Pause takes effect at once and cancels it, and
// Play later shows that frame, decoded anew.
TEST_F(PlayerTest, StuckDecodeNeverHoldsACommand)
{
    TempFile clip(SolidClip(kSix, 1));
    OpenFile(clip.path());
    auto stuck = std::make_unique<StuckDecodes>(w->playback(), std::vector<int>{1});
    Play();
    Tick(*w);
    ASSERT_TRUE(stuck->waitEntered());
    zd::ui::Guarded([this] { w->tm_videoTimer(); }); // frame 1's tick: not ready
    EXPECT_TRUE(w->playback().playing());
    EXPECT_TRUE(V(*w).tm_video->isActive());
    EXPECT_EQ(w->playback().currentFrame(), 1);
    EXPECT_TRUE(Near(ShownColour(*w), kRed));

    Play(); // pause, while the decode is still stuck
    EXPECT_FALSE(w->playback().playing());
    EXPECT_FALSE(ReaderHolds(clip.path()));
    EXPECT_TRUE(stuck->waitCancelled());

    stuck.reset();
    Play();
    Tick(*w);
    EXPECT_TRUE(Near(ShownColour(*w), kGreen));
    EXPECT_EQ(V(*w).TrackBar1->value(), 1);
    EXPECT_TRUE(errors.texts.isEmpty());
}

// Frames decoded ahead are forgotten by a seek, a step and an Open: the next
// frame shown is always the one the command chose.
TEST_F(PlayerTest, CommandsWhileFramesAreDecodedAhead)
{
    TempFile clip(SolidClip(kSix, 1));
    TempFile other(SolidClip({kBlue, kWhite}, 1));
    OpenFile(clip.path());
    Play();
    Tick(*w); // frame 0; frames 1.. are being decoded ahead
    ASSERT_TRUE(w->playback().waitForNextFrame(std::chrono::seconds(20)));

    V(*w).TrackBar1->setValue(3); // seek while playing
    Tick(*w);
    EXPECT_TRUE(Near(ShownColour(*w), kWhite));
    EXPECT_EQ(w->playback().currentFrame(), 4);

    Play(); // pause, then step back and forward as the keys do
    w->playback().step(-1);
    w->playback().step(-1);
    EXPECT_TRUE(Near(ShownColour(*w), kGreen));
    EXPECT_EQ(V(*w).TrackBar1->value(), 1);
    Play();
    Tick(*w);
    EXPECT_TRUE(Near(ShownColour(*w), kBlue)) << "the frame after the step";

    OpenFile(other.path()); // Open while frames of the first clip wait
    EXPECT_FALSE(ReaderHolds(clip.path()));
    EXPECT_TRUE(Near(ShownColour(*w), kBlue));
    Play();
    Tick(*w);
    EXPECT_TRUE(Near(ShownColour(*w), kBlue)) << "frame 0 of the new clip";
    Tick(*w);
    EXPECT_TRUE(Near(ShownColour(*w), kWhite));
    EXPECT_TRUE(errors.texts.isEmpty());
}

// A broken frame is decoded ahead like any other, but its error box comes at
// the tick that would have shown it, not before.
TEST_F(PlayerTest, ErrorShownAtItsOwnTick)
{
    zdtest::Container c;
    c.rate = 1;
    c.addFrame(zdtest::SolidRgbJpeg(16, 16, kRed.r, kRed.g, kRed.b));
    c.addFrame(zdtest::Bytes{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
    TempFile clip(c.build());
    OpenFile(clip.path());
    Play();
    Tick(*w);
    ASSERT_TRUE(w->playback().waitForNextFrame(std::chrono::seconds(20))); // the failure is known now
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors.texts.isEmpty());
    EXPECT_TRUE(w->playback().playing());
    Tick(*w);
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_EQ(errors.texts[0], QStringLiteral("JPEG error #53."));
    EXPECT_FALSE(w->playback().playing());
    EXPECT_EQ(w->playback().currentFrame(), 2); // past the failing frame
}

// ---------------------------------------------------------------------------
// An open ends when frame 0's result is known, however long that takes.

namespace {

// A window whose commands do not wait for frames shown outside play, so that
// a frame held up by StuckDecodes arrives after its command returned.
class ImpatientWindow {
public:
    explicit ImpatientWindow(const std::string &commandLineFile = {},
                             std::chrono::milliseconds stillWait = std::chrono::milliseconds(0))
    {
        window = std::make_unique<TFrmPlayer>();
        window->playback().setStillWait(stillWait);
        zd::ui::StartOptions start{.arguments = QStringList{QStringLiteral("zoduduzo")}};
        if (!commandLineFile.empty())
            start.arguments << QString::fromStdString(commandLineFile);
        window->setStartOptions(std::move(start));
    }
    ~ImpatientWindow() { window->close(); }
    bool settle()
    {
        for (int waited = 0; waited < 20000 && window->playback().opening(); waited += 10)
            QTest::qWait(10);
        QTest::qWait(50);
        return !window->playback().opening();
    }
    std::unique_ptr<TFrmPlayer> window;
};

zdtest::Bytes BrokenFirstFrame()
{
    zdtest::Container c;
    c.rate = 1;
    c.addFrame(zdtest::Bytes{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
    c.addFrame(zdtest::SolidRgbJpeg(16, 16, kGreen.r, kGreen.g, kGreen.b));
    return c.build();
}

} // namespace

TEST_F(PlayerTest, OpenFromTheCommandLineEndsTheSameWhetherFrame0FailsFastOrSlowly)
{
    TempFile clip(BrokenFirstFrame());
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow ? "slow" : "fast");
        errors.texts.clear();
        ImpatientWindow fresh(clip.path(), slow ? std::chrono::milliseconds(0) : std::chrono::seconds(20));
        std::optional<StuckDecodes> stuck;
        if (slow)
            stuck.emplace(fresh.window->playback(), std::vector<int>{0});
        fresh.window->show();
        QCoreApplication::processEvents();
        if (slow) {
            ASSERT_TRUE(stuck->waitEntered());
            EXPECT_TRUE(fresh.window->playback().opening());
            EXPECT_FALSE(fresh.window->playback().playing()) << "the start-up Play waits for the open";
            stuck->release();
        }
        ASSERT_TRUE(fresh.settle());
        // Frame 0 failed: one box, nothing loaded, so the start-up Play did
        // nothing, and the file is let go.
        EXPECT_EQ(errors.texts, QStringList{QStringLiteral("JPEG error #53.")});
        EXPECT_FALSE(fresh.window->playback().loaded());
        EXPECT_FALSE(fresh.window->playback().playing());
        EXPECT_FALSE(ReaderHolds(clip.path()));
    }
}

TEST_F(PlayerTest, CommandsDuringASlowOpenApplyAfterItInOrder)
{
    TempFile clip(SolidClip(kSix, 1));
    ImpatientWindow fresh;
    StuckDecodes stuck(fresh.window->playback(), {0});
    TFrmPlayer &win = *fresh.window;
    win.show();
    QCoreApplication::processEvents();
    win.run(zd::ui::MakeText(zd::ui::CommandId::OpenFile, QString::fromStdString(clip.path())));
    ASSERT_TRUE(stuck.waitEntered());
    win.run(zd::ui::Make(zd::ui::CommandId::SeekFrame, 2));
    win.run(zd::ui::Make(zd::ui::CommandId::PlayPause));
    EXPECT_TRUE(win.playback().opening());
    EXPECT_FALSE(win.playback().playing());
    EXPECT_EQ(win.playback().currentFrame(), 0);
    stuck.release();
    ASSERT_TRUE(fresh.settle());
    EXPECT_TRUE(win.playback().loaded());
    EXPECT_TRUE(win.playback().playing());
    EXPECT_EQ(win.playback().currentFrame(), 2) << "the seek came before the Play";
    EXPECT_TRUE(errors.texts.isEmpty());
}

// The end of a clip rewinds before it reports a frame 0 that fails, so the
// error comes once and the next Play starts from the beginning again.
TEST_F(PlayerTest, BrokenFrame0AtTheRewindIsReportedOnceAndPlayStartsOver)
{
    zdtest::Container c;
    c.rate = 1;
    for (const Rgb &colour : {kRed, kGreen, kBlue})
        c.addFrame(zdtest::SolidRgbJpeg(16, 16, colour.r, colour.g, colour.b));
    const std::size_t frame0Size = c.entries[0].frameSize;
    TempFile clip(c.build());
    OpenFile(clip.path());
    {
        // Frame 0 goes bad on disk after the open showed it.
        std::fstream file(clip.path(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(32);
        file.write(std::string(frame0Size, 'x').data(), std::streamsize(frame0Size));
    }
    Play();
    for (int i = 0; i < 3; ++i)
        Tick(*w); // frame 0 as the open showed it, then 1 and 2
    EXPECT_TRUE(Near(ShownColour(*w), kBlue));
    Tick(*w); // past the end: rewind to frame 0, which fails
    EXPECT_EQ(errors.texts.size(), 1);
    EXPECT_FALSE(w->playback().playing());
    EXPECT_EQ(w->playback().currentFrame(), 0);
    EXPECT_EQ(V(*w).TrackBar1->value(), 0);
    Play();
    Tick(*w); // frame 0 again: reported, and stepped over
    EXPECT_EQ(errors.texts.size(), 2);
    EXPECT_EQ(w->playback().currentFrame(), 1);
    Play();
    Tick(*w);
    EXPECT_TRUE(Near(ShownColour(*w), kGreen));
    EXPECT_EQ(errors.texts.size(), 2);
}

// A file replaced while loaded is taken anew by the next Play: its count and
// rate, the position where it still exists, never a frozen picture under a
// bar that runs on.
TEST_F(PlayerTest, FileReplacedWhileLoadedIsTakenAnewAtPlay)
{
    struct Case {
        int frames;      // of the new file
        int position;    // where the bar is after Play
        Rgb firstShown;  // by the first tick
    };
    const Case cases[] = {
        {2, 0, kRed},   // frame 4 is gone: from the start
        {8, 4, kRed},   // frame 4 is still there (kSix's pattern again)
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frames);
        TempFile clip(SolidClip(kSix, 1));
        OpenFile(clip.path());
        V(*w).TrackBar1->setValue(4);
        std::vector<Rgb> frames;
        for (int i = 0; i < c.frames; ++i)
            frames.push_back(kSix[i % kSix.size()]);
        {
            const zdtest::Bytes bytes = SolidClip(frames, 1);
            std::ofstream replace(clip.path(), std::ios::binary | std::ios::trunc);
            replace.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        }
        Play();
        EXPECT_EQ(w->playback().frameCount(), c.frames);
        EXPECT_EQ(V(*w).TrackBar1->maximum(), c.frames);
        EXPECT_EQ(V(*w).TrackBar1->value(), c.position);
        Tick(*w);
        EXPECT_TRUE(Near(ShownColour(*w), c.firstShown));
        Play();
    }
    EXPECT_TRUE(errors.texts.isEmpty());
}

// A recording longer than 65,535 frames plays every frame: the position, the
// bar and the readout count past 65,535, and --start reaches the last ones.
TEST_F(PlayerTest, LongRecordingPlaysPastFrame65535)
{
    // 70,000 entries that share three real frames, so the file stays small:
    // red up to 65,535, then green and blue in turn, so that a frame number
    // cut to 16 bits shows red.
    zdtest::Container c;
    c.rate = 25;
    for (const Rgb &colour : {kRed, kGreen, kBlue})
        c.addFrame(zdtest::SolidRgbJpeg(16, 16, colour.r, colour.g, colour.b));
    const zdtest::Entry red = c.entries[0], green = c.entries[1], blue = c.entries[2];
    c.entries.clear();
    for (int i = 0; i < 70000; ++i)
        c.entries.push_back(i < 65536 ? red : i % 2 ? blue : green);
    TempFile clip(c.build());

    TFrmPlayer fresh;
    Patient(fresh);
    fresh.setStartOptions({.arguments = QStringList{QStringLiteral("zoduduzo"), QString::fromStdString(clip.path())},
                           .start = zd::container::ParseTimeSpec("#69990")});
    fresh.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(fresh.playback().frameCount(), 70000);
    EXPECT_EQ(V(fresh).TrackBar1->maximum(), 70000);
    EXPECT_TRUE(fresh.playback().playing()) << "the command line's file plays";
    EXPECT_EQ(fresh.playback().currentFrame(), 69990);
    Tick(fresh);
    EXPECT_EQ(V(fresh).TrackBar1->value(), 69990);
    EXPECT_TRUE(Near(ShownColour(fresh), kGreen));
    Tick(fresh);
    EXPECT_EQ(V(fresh).TrackBar1->value(), 69991);
    EXPECT_TRUE(Near(ShownColour(fresh), kBlue));
    EXPECT_TRUE(errors.texts.isEmpty());
    fresh.close();
}

// With the program's own short wait for frame 0, whatever the machine's load,
// the command line's file plays right after start-up.
TEST_F(PlayerTest, CommandLineFilePlaysWithTheProgramsOwnWait)
{
    TempFile clip(SolidClip(kSix, 5));
    ImpatientWindow fresh(clip.path(), std::chrono::milliseconds(80));
    StuckDecodes stuck(fresh.window->playback(), {0});
    fresh.window->show();
    ASSERT_TRUE(stuck.waitEntered());
    QTest::qWait(200); // frame 0 comes well after the wait
    stuck.release();
    for (int waited = 0; waited < 5000 && !fresh.window->playback().playing(); waited += 10)
        QTest::qWait(10);
    EXPECT_TRUE(fresh.window->playback().playing());
    EXPECT_TRUE(errors.texts.isEmpty());
}
