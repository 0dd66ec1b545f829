// Playback in the real main window on Qt's offscreen platform, on clips given
// on the command line (make-clips.sh makes camera-like ones with ffmpeg).
//
// For each clip:
// - baseline: a plain one-core libjpeg decode of the clip's frames at full
//   size, the way every tick decoded before playback had its pipeline;
// - play: the whole clip at the file's own rate through the window's own
//   timer: frames delivered per second, late ticks (frames not decoded by
//   their time), the decode scale;
// - window thread: the median time one tick takes on the window's thread
//   (presenting a ready frame and painting the video area);
// - peak memory of the process so far (VmHWM).
//
//   playback_bench [--window max|min] CLIP.kqc...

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
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long PeakKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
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
    const int frames = static_cast<int>(std::min<std::uint32_t>(reader.frameCount(), 60));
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

struct PlayResult {
    zd::playback::Stats stats;
    double wallSeconds = 0;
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
    w.btnPlayClick();
    loop.exec();
    QObject::disconnect(done);
    PlayResult r;
    r.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    r.stats = p.stats();
    return r;
}

// The window thread's share of one frame: the tick that presents a decoded
// frame plus the paint of the video area, with the frame decoded beforehand.
double TickMs(TFrmPlayer &w, const QString &path, int rounds)
{
    zd::playback::Playback &p = w.playback();
    w.OpenDialog = [&path](QWidget *, const QString &) { return path; };
    w.btnOpenClick();
    w.btnPlayClick();
    std::vector<double> ms;
    QElapsedTimer t;
    for (int i = 0; i < rounds && p.playing(); ++i) {
        w.playback().timer()->stop(); // ticks are driven by hand here
        if (!p.waitForNextFrame(std::chrono::seconds(30)))
            break;
        t.start();
        w.tm_videoTimer();
        w.findChild<QWidget *>(QStringLiteral("imgVideo"))->repaint();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    if (p.playing())
        w.btnPlayClick();
    return Median(ms);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("config"))));
    QApplication app(argc, argv);
    zd::ui::SetCacheRefreshEnabled(false);
    zd::ui::SetErrorBoxHook([](const QString &, const QString &text) {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    });

    bool smallWindow = false;
    std::vector<std::string> clips;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--window") && i + 1 < argc)
            smallWindow = !std::strcmp(argv[++i], "min");
        else
            clips.push_back(argv[i]);
    }
    if (clips.empty()) {
        std::fprintf(stderr, "usage: playback_bench [--window max|min] CLIP.kqc...\n");
        return 2;
    }

    TFrmPlayer w;
    w.Arguments = QStringList{QStringLiteral("playback_bench")};
    w.show();
    w.resize(smallWindow ? w.minimumSize() : w.maximumSize());
    QCoreApplication::processEvents();
    std::printf("video area %dx%d (window at its %s size), %d decode workers\n", w.findChild<QWidget *>(QStringLiteral("imgVideo"))->width(),
                w.findChild<QWidget *>(QStringLiteral("imgVideo"))->height(), smallWindow ? "smallest" : "largest", w.playback().stats().workers);
    std::printf("%-16s %9s %5s %13s %9s %8s %6s %5s %10s %9s %8s\n", "clip", "size", "rate", "one core",
                "delivered", "of rate", "late", "scale", "wall", "tick", "peak");
    for (const std::string &clip : clips) {
        int width = 0, height = 0;
        const double baseline = BaselineFps(clip, width, height);
        const QString path = QFile::decodeName(QByteArray::fromStdString(clip));
        const PlayResult r = PlayThrough(w, path);
        const double tick = TickMs(w, path, 40);
        const std::string name = clip.substr(clip.find_last_of('/') + 1);
        std::printf("%-16s %4dx%-4d %5d %9.1f fps %5.1f fps %7.1f%% %6llu  1/%d %8.2f s %6.2f ms %5ld MB\n",
                    name.c_str(), width, height, r.stats.targetRate, baseline, r.stats.fps,
                    100.0 * r.stats.fps / std::max(1, r.stats.targetRate),
                    static_cast<unsigned long long>(r.stats.lateTicks), r.stats.decodeScale, r.wallSeconds, tick,
                    PeakKb() / 1024);
        std::fflush(stdout);
    }
    w.close();
    return 0;
}
