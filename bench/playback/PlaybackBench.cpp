// Playback in the real main window on Qt's offscreen platform.
//
// For a 1080p and a 4K clip it plays the whole clip at each of the three
// speeds through the window's own timer and reports the frames delivered per
// second against the timer's rate, and the late ticks (a gap between two ticks
// of more than 1.5 intervals: a frame held visibly too long). Then it measures
// one tick (read + decode + paint of the video area) against a plain decode of
// the same JPEG bytes by the decoder alone, both in the same run.
//
//   playback_bench [--frames N] [--window max|min]

#include "container/JpegDecoder.h"
#include "container/JpegEncoder.h"
#include "container/vread.h"
#include "tests/support/KqcFixtures.h"
#include "ui/ErrorBox.h"
#include "ui/FileType.h"
#include "ui/Unit1.h"
#include "ui/playback/Playback.h"
#include "ui/VideoImage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

struct Clip {
    QString path;
    std::vector<std::uint8_t> firstJpeg;
    double meanFrameBytes = 0;
};

Clip MakeClip(const QString &path, int width, int height, int frames, std::uint8_t rate)
{
    // A handful of distinct pictures repeated: decoding cost is the same as
    // for all-different frames, and building the clip stays quick.
    std::vector<zdtest::Bytes> jpegs;
    for (int i = 0; i < 8; ++i)
        jpegs.push_back(vread::EncodeJpeg(zdtest::Footage(width, height, i * 7), 85));
    zdtest::Container clip;
    clip.rate = rate;
    for (int i = 0; i < frames; ++i)
        clip.addFrame(jpegs[std::size_t(i) % jpegs.size()]);
    const zdtest::Bytes file = clip.build();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char *>(file.data()), qint64(file.size())) !=
                                             qint64(file.size()))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return Clip{path, jpegs[0], double(clip.data.size()) / frames};
}

struct PlayResult {
    int interval = 0;
    int ticks = 0;
    int late = 0;
    double maxGapMs = 0;
    double deliveredFps = 0;
};

PlayResult PlayThrough(TFrmPlayer &w, const Clip &clip, int speed)
{
    w.OpenDialog = [&clip](QWidget *, const QString &) { return clip.path; };
    w.btnOpen->click();
    w.TrackBar2->setValue(speed);
    PlayResult result;
    result.interval = w.tm_video->interval();

    std::vector<qint64> stamps;
    QElapsedTimer clock;
    QEventLoop loop;
    // Connected after the window's own handler, so each stamp is taken when
    // that tick's frame has been decoded and handed to the video area.
    const auto conn = QObject::connect(w.tm_video, &QTimer::timeout, &loop, [&] {
        stamps.push_back(clock.nsecsElapsed());
        if (!w.playback().playing())
            loop.quit();
    });
    clock.start();
    w.btnPlay->click();
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(conn);

    result.ticks = int(stamps.size());
    // The last stamp is the rewind tick; frames are the ticks before it.
    const int frames = std::max(0, result.ticks - 1);
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        const double gap = double(stamps[i] - stamps[i - 1]) / 1e6;
        result.maxGapMs = std::max(result.maxGapMs, gap);
        if (gap > 1.5 * result.interval)
            ++result.late;
    }
    if (frames > 1)
        result.deliveredFps = (frames - 1) / (double(stamps[std::size_t(frames) - 1] - stamps[0]) / 1e9);
    return result;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct TickCost {
    double decodeMs, tickMs, paintMs, repaintMs;
};

// One tick as the timer runs it (read, decode, hand over) plus the paint of the
// video area, against the decoder alone on the same bytes, interleaved so that
// both see the same machine load. A second paint of the same frame shows what
// the paint costs once the frame has been scaled.
TickCost MeasureTick(TFrmPlayer &w, const Clip &clip, int rounds)
{
    w.OpenDialog = [&clip](QWidget *, const QString &) { return clip.path; };
    w.btnOpen->click();
    w.btnPlay->click();
    w.tm_video->stop(); // ticks are driven by hand below; Playing stays set
    vread::JpegDecoder decoder;
    vread::Bitmap target;
    std::vector<double> decode, tick, paint, copy;
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        t.start();
        decoder.decode(clip.firstJpeg.data(), clip.firstJpeg.size(), target);
        decode.push_back(double(t.nsecsElapsed()) / 1e6);

        w.playback().seek(0);
        t.start();
        w.tm_videoTimer();
        const qint64 afterTick = t.nsecsElapsed();
        w.imgVideo->repaint();
        const qint64 afterPaint = t.nsecsElapsed();
        tick.push_back(double(afterPaint) / 1e6);
        paint.push_back(double(afterPaint - afterTick) / 1e6);
        t.start();
        w.imgVideo->repaint();
        copy.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    w.btnPlay->click(); // pause, close the file
    return {Median(decode), Median(tick), Median(paint), Median(copy)};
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

    int frames = 120;
    bool smallWindow = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::max(2, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--window") && i + 1 < argc)
            smallWindow = !std::strcmp(argv[++i], "min");
    }

    TFrmPlayer w;
    w.Arguments = QStringList{QStringLiteral("playback_bench")};
    w.show();
    w.resize(smallWindow ? w.minimumSize() : w.maximumSize());
    QCoreApplication::processEvents();
    std::printf("video area %dx%d (window at its %s size)\n", w.imgVideo->width(), w.imgVideo->height(),
                smallWindow ? "smallest" : "largest");

    struct ClipShape {
        const char *name;
        int width, height;
        std::uint8_t rate;
    };
    const ClipShape shapes[] = {{"1080p", 1920, 1080, 60}, {"4K", 3840, 2160, 30}};
    for (const ClipShape &s : shapes) {
        const Clip clip = MakeClip(scratch.filePath(QString::fromLatin1(s.name) + ".kqc"), s.width, s.height,
                                   frames, s.rate);
        std::printf("\n%s clip: %d frames at %d fps, %.0f KB a frame\n", s.name, frames, s.rate,
                    clip.meanFrameBytes / 1024);
        std::printf("  speed  interval  timer rate  delivered  late ticks  longest gap\n");
        for (int speed = 1; speed <= 3; ++speed) {
            const PlayResult r = PlayThrough(w, clip, speed);
            std::printf("  %5d  %5d ms  %6.1f fps  %5.1f fps  %4d of %-4d %7.1f ms\n", speed, r.interval,
                        1000.0 / r.interval, r.deliveredFps, r.late, std::max(0, r.ticks - 1), r.maxGapMs);
        }
        const TickCost c = MeasureTick(w, clip, 30);
        std::printf("  one tick: %.2f ms (decode alone %.2f ms, paint %.2f ms, paint again %.2f ms): "
                    "tick / decode = %.2f\n",
                    c.tickMs, c.decodeMs, c.paintMs, c.repaintMs, c.tickMs / c.decodeMs);
    }
    w.close();
    return 0;
}
