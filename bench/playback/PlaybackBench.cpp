// Playback in the real main window, on clips given on the command line
// (make-clips.sh makes camera-like ones with ffmpeg), in the window as it opens,
// at its largest or smallest size, or at full screen.
//
// For each clip:
// - one core: a plain one-core libjpeg decode of the clip's frames at full
//   size, the way every tick decoded before playback had its pipeline;
// - play: the whole clip at the file's own rate through the window's own
//   timer: frames delivered per second, late ticks (frames not decoded by
//   their time), the decode scale;
// - cpu: the whole process's processor time for one frame shown (every
//   thread: decoding, resampling, presenting), over the play;
// - window: the window thread's processor time for one frame shown over the
//   play (presenting, painting, and whatever else the event loop did);
// - others: paints of widgets other than the video area, per frame shown
//   (the position bar, overlays): ideally none at full screen;
// - tick: the median wall time of one tick on the window's thread with the
//   frame decoded beforehand (presenting it and painting the video area);
// - bar: the median wall time of one repaint of the position bar, which
//   follows every frame in the window (with what it paints beneath it);
// - peak: the process's peak resident memory while the clip plays (VmHWM), and
//   after: what it still holds when the clip is done (VmRSS).
// - mpv: where mpv is on the PATH and the window is on a display, it plays
//   the same JPEG bytes (remuxed into Matroska by ffmpeg) at the same size,
//   without dropping frames, and its figures and the ratios follow.
//
//   playback_bench [--window default|max|min|full] [--no-mpv] CLIP.kqc...
//
// Full screen needs a window manager: run.sh starts Xvfb with openbox.

#include "container/JpegDecoder.h"
#include "container/Reader.h"
#include "ui/commands/ErrorBox.h"
#include "ui/window/FileType.h"
#include "ui/window/Unit1.h"
#include "ui/window/VideoImage.h"
#include "ui/playback/Playback.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

extern char **environ;

namespace {

QWidget *VideoArea(const TFrmPlayer &w)
{
    return w.findChild<QWidget *>(QStringLiteral("imgVideo"));
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long StatusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0)
            return std::stol(line.substr(n));
    return 0;
}

double ProcessCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Frames per second of a plain full-size decode of the clip's frames on this
// thread.
double BaselineFps(const std::string &path, int &width, int &height)
{
    zd::container::Reader reader;
    if (!reader.open(path, zd::container::Reader::Lock::Shared).opened())
        return 0;
    zd::container::JpegDecoder decoder;
    zd::container::Bitmap bitmap;
    std::vector<std::uint8_t> bytes;
    const int frames = static_cast<int>(std::min<std::uint32_t>(reader.frameCount(), 30));
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i) {
        reader.readFrameData(std::uint32_t(i), bytes);
        decoder.decode(bytes.data(), bytes.size(), bitmap);
    }
    width = bitmap.width;
    height = bitmap.height;
    return frames / (double(t.nsecsElapsed()) / 1e9);
}

// Counts the paints of every widget but the video area: during play nothing
// else should repaint frame after frame.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *video) : m_video(video) {}
    long others = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched != m_video)
            ++others;
        return false;
    }

private:
    QWidget *m_video;
};

struct PlayResult {
    zd::playback::Stats stats;
    double wallSeconds = 0;
    double cpuMsPerFrame = 0;
    double windowMsPerFrame = 0;
    double otherPaintsPerFrame = 0;
};

PlayResult PlayThrough(TFrmPlayer &w, const QString &path)
{
    zd::playback::Playback &p = w.playback();
    p.setRewindAtEnd(false);
    w.OpenDialog = [&path](QWidget *, const QString &) { return path; };
    w.btnOpenClick();
    p.resetStats();
    QEventLoop loop;
    const auto done = QObject::connect(&p, &zd::playback::Playback::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    wall.start();
    PaintCounter paints(VideoArea(w));
    qApp->installEventFilter(&paints);
    const double cpu0 = ProcessCpuMs(), window0 = ThreadCpuMs();
    w.btnPlayClick();
    loop.exec();
    const double cpu = ProcessCpuMs() - cpu0, window = ThreadCpuMs() - window0;
    qApp->removeEventFilter(&paints);
    QObject::disconnect(done);
    PlayResult r;
    r.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    r.stats = p.stats();
    const double frames = double(std::max<std::uint64_t>(1, r.stats.framesShown));
    r.cpuMsPerFrame = cpu / frames;
    r.windowMsPerFrame = window / frames;
    r.otherPaintsPerFrame = double(paints.others) / frames;
    return r;
}

// The window thread's share of one frame: the tick that presents a decoded
// frame plus the paint of the video area, with the frame decoded beforehand;
// and beside it the repaint of the position bar that follows the frame.
struct TickResult {
    double tickMs = 0;
    double barMs = 0;
};

TickResult TickMs(TFrmPlayer &w, const QString &path, int rounds)
{
    zd::playback::Playback &p = w.playback();
    w.OpenDialog = [&path](QWidget *, const QString &) { return path; };
    w.btnOpenClick();
    w.btnPlayClick();
    auto *bar = w.findChild<QWidget *>(QStringLiteral("TrackBar1"));
    std::vector<double> ms, barMs;
    QElapsedTimer t;
    for (int i = 0; i < rounds && p.playing(); ++i) {
        w.playback().timer()->stop(); // ticks are driven by hand here
        if (!p.waitForNextFrame(std::chrono::seconds(30)))
            break;
        t.start();
        w.tm_videoTimer();
        VideoArea(w)->repaint();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (bar && bar->isVisible()) {
            t.start();
            bar->repaint();
            barMs.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    if (p.playing())
        w.btnPlayClick();
    return {Median(ms), Median(barMs)};
}

// Runs a program and waits for it; its processor time and peak memory.
struct ChildResult {
    bool ran = false;
    double wallSeconds = 0;
    double cpuMs = 0;
    long peakKb = 0;
};

ChildResult RunChild(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ChildResult r;
    QElapsedTimer wall;
    wall.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return r;
    // The child's own peak, read from its memory map while it runs: the
    // kernel's count for a child starts from its parent's (the bench's) peak.
    const std::string statusPath = "/proc/" + std::to_string(pid) + "/status";
    int status = 0;
    rusage u{};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &u);
        if (done == pid)
            break;
        if (done < 0)
            return r;
        std::ifstream in(statusPath);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmHWM:", 0) == 0)
                r.peakKb = std::max(r.peakKb, std::stol(line.substr(6)));
        struct timespec pause = {0, 20'000'000};
        nanosleep(&pause, nullptr);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return r;
    r.ran = true;
    r.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    r.cpuMs = (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    return r;
}

// The clip's frames, as they are, in a Matroska file that mpv plays.
bool Remux(const std::string &clip, const std::string &mkv, int &frames, int &rate)
{
    zd::container::Reader reader;
    if (!reader.open(clip, zd::container::Reader::Lock::Shared).opened())
        return false;
    frames = reader.frameCount();
    rate = reader.frameRate();
    const std::string mjpeg = mkv + ".mjpeg";
    {
        std::ofstream out(mjpeg, std::ios::binary);
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < frames; ++i) {
            reader.readFrameData(std::uint32_t(i), bytes);
            out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        }
    }
    const ChildResult r = RunChild({"ffmpeg", "-loglevel", "error", "-y", "-f", "mjpeg", "-framerate",
                                    std::to_string(rate), "-i", mjpeg, "-c:v", "copy", mkv});
    std::remove(mjpeg.c_str());
    return r.ran;
}

} // namespace

int main(int argc, char **argv)
{
#if defined(__GLIBC__)
    // The allocator as the player sets it (app/player.cpp): one arena, which
    // the peak and held memory figures depend on.
    mallopt(M_ARENA_MAX, 1);
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("config"))));
    QApplication app(argc, argv);
    zd::ui::SetCacheRefreshEnabled(false);
    zd::ui::SetErrorBoxHook([](const QString &, const QString &text) {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    });

    std::string window = "default";
    bool mpvWanted = true;
    std::vector<std::string> clips;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--window") && i + 1 < argc)
            window = argv[++i];
        else if (!std::strcmp(argv[i], "--no-mpv"))
            mpvWanted = false;
        else
            clips.push_back(argv[i]);
    }
    if (clips.empty() || (window != "default" && window != "max" && window != "min" && window != "full")) {
        std::fprintf(stderr, "usage: playback_bench [--window default|max|min|full] [--no-mpv] CLIP.kqc...\n");
        return 2;
    }
    const bool onDisplay = QGuiApplication::platformName() == QLatin1String("xcb");
    const bool mpv = mpvWanted && onDisplay && !QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty() &&
                     !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();

    TFrmPlayer w;
    w.setStartOptions({.arguments = QStringList{QStringLiteral("playback_bench")}});
    w.show();
    if (window == "max")
        w.resize(w.maximumSize());
    else if (window == "min")
        w.resize(w.minimumSize());
    else if (window == "full") {
        // The player's own full screen: no menu, no bar, the video area over
        // the whole screen.
        w.run(zd::ui::CommandId::FullScreen);
    }
    // Let the window manager settle the size before anything plays.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("platform %s, window %s, video area %dx%d, %d decode workers%s\n",
                qPrintable(QGuiApplication::platformName()), window.c_str(), VideoArea(w)->width(),
                VideoArea(w)->height(), w.playback().stats().workers, mpv ? ", mpv in the same run" : "");
    std::printf("%-14s %9s %4s %9s %9s %6s %5s %5s %9s %9s %8s %7s %6s %7s %7s", "clip", "size", "rate", "one core",
                "delivered", "of rate", "late", "scale", "cpu/frame", "window", "tick", "bar", "others", "peak", "after");
    if (mpv)
        std::printf(" | %9s %9s %7s %9s %7s", "mpv fps", "mpv cpu", "mpv pk", "cpu ratio", "mem");
    std::printf("\n");
    std::fflush(stdout);
    const QSize area = VideoArea(w)->size();
    for (const std::string &clip : clips) {
        int width = 0, height = 0;
        const double baseline = BaselineFps(clip, width, height);
        // Each clip's peak is its own, and the full-size baseline decode's is
        // not part of it: the kernel starts the count afresh.
        std::ofstream("/proc/self/clear_refs") << "5";
        const QString path = QFile::decodeName(QByteArray::fromStdString(clip));
        const PlayResult r = PlayThrough(w, path);
        const TickResult tick = TickMs(w, path, 40);
        const long peak = StatusKb("VmHWM:") / 1024;
        const std::string name = clip.substr(clip.find_last_of('/') + 1);
        std::printf("%-14s %4dx%-4d %4d %5.1f fps %5.1f fps %5.1f%% %5llu  1/%d %6.2f ms %6.2f ms %5.2f ms %4.2f ms %6.2f "
                    "%4ld MB %4ld MB",
                    name.c_str(), width, height, r.stats.targetRate, baseline, r.stats.fps,
                    100.0 * r.stats.fps / std::max(1, r.stats.targetRate),
                    static_cast<unsigned long long>(r.stats.lateTicks), r.stats.decodeScale, r.cpuMsPerFrame,
                    r.windowMsPerFrame, tick.tickMs, tick.barMs, r.otherPaintsPerFrame, peak, StatusKb("VmRSS:") / 1024);
        if (mpv) {
            int frames = 0, rate = 0;
            const std::string mkv = scratch.filePath(QStringLiteral("clip.mkv")).toStdString();
            ChildResult m;
            if (Remux(clip, mkv, frames, rate)) {
                std::vector<std::string> args = {"mpv", "--no-config", "--really-quiet", "--vo=x11", "--hwdec=no",
                                                 "--framedrop=no", "--no-audio", "--no-osc", "--keep-open=no"};
                if (window == "full")
                    args.push_back("--fs");
                else
                    args.push_back("--geometry=" + std::to_string(area.width()) + "x" +
                                   std::to_string(area.height()));
                args.push_back(mkv);
                m = RunChild(args);
                std::remove(mkv.c_str());
            }
            if (m.ran && frames > 0)
                std::printf(" | %5.1f fps %6.2f ms %4ld MB %8.2fx %6.2fx", frames / m.wallSeconds, m.cpuMs / frames,
                            m.peakKb / 1024, r.cpuMsPerFrame / (m.cpuMs / frames),
                            double(peak) / std::max(1L, m.peakKb / 1024));
            else
                std::printf(" | mpv did not play it");
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    w.close();
    return 0;
}
