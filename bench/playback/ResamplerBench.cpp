// The display filter alone, on the sizes the player meets: milliseconds for one
// picture (median of a run of them on one thread), against Qt's own smooth
// scaling of the same picture in the same run as the baseline.
//
//   resampler_bench [--rounds N] [--case K]
//
// With --rounds 1 --case K it makes the K-th case's picture once, for an
// instruction count under callgrind, which a shared machine does not disturb
// (the weights, made once for a run, are left out):
// resampler-instructions.sh counts each case that way.

#include "ui/playback/Resampler.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

// Camera-like content: smooth shapes with grain, so nothing is flat and no
// branch of the filter is taken more often than on real frames.
QImage Picture(QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    unsigned seed = 2024;
    for (int y = 0; y < size.height(); ++y) {
        std::uint8_t *p = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x, p += 3) {
            seed = seed * 1103515245u + 12345u;
            const int grain = int((seed >> 16) & 31) - 16;
            p[0] = std::uint8_t(std::clamp((x * 255) / size.width() + grain, 0, 255));
            p[1] = std::uint8_t(std::clamp((y * 255) / size.height() + grain, 0, 255));
            p[2] = std::uint8_t(std::clamp(((x ^ y) & 255) + grain, 0, 255));
        }
    }
    return image;
}

// The calls that are timed, and that callgrind counts: the first call for a
// pair of sizes, which makes the weights, is left out, as playback makes them
// once for a whole run.
__attribute__((noinline)) QImage MeasuredResample(const QImage &in, QSize to)
{
    return zd::playback::Resample(in, to);
}

template <typename F>
double MedianMs(int rounds, F &&f)
{
    std::vector<double> ms;
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        t.start();
        f();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 15, only = -1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--case") && i + 1 < argc)
            only = std::atoi(argv[++i]);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    struct Case {
        const char *what;
        QSize from, to;
    };
    const Case cases[] = {
        {"720p at full screen", {1280, 720}, {1920, 1080}},
        {"1080p at 2560x1440", {1920, 1080}, {2560, 1440}},
        {"720p at 2560x1440", {1280, 720}, {2560, 1440}},
        {"180p at full screen", {320, 180}, {1920, 1080}},
        {"4K at 2560x1440", {3840, 2160}, {2560, 1440}},
        {"1080p in the window", {960, 540}, {630, 354}},
        {"1080p at the max window", {1920, 1080}, {1014, 602}},
    };
    std::printf("%-24s %9s -> %-9s %10s %10s %7s\n", "case", "from", "to", "Resample", "Qt smooth", "ratio");
    for (int k = 0; k < int(std::size(cases)); ++k) {
        const Case &c = cases[k];
        if (only >= 0 && k != only)
            continue;
        const QImage in = Picture(c.from);
        QImage out = zd::playback::Resample(in, c.to);
        const double ours = MedianMs(rounds, [&] { out = MeasuredResample(in, c.to); });
        if (out.size() != c.to) {
            std::fprintf(stderr, "%s: no picture\n", c.what);
            return 1;
        }
        const double qt = rounds == 1 ? 0 : MedianMs(rounds, [&] {
            out = in.scaled(c.to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        });
        std::printf("%-24s %4dx%-4d -> %4dx%-4d %7.2f ms %7.2f ms %6.2fx\n", c.what, c.from.width(), c.from.height(),
                    c.to.width(), c.to.height(), ours, qt, qt > 0 ? ours / qt : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
