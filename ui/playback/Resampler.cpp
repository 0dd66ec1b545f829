#include "ui/playback/Resampler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zd::playback {

namespace {

constexpr int kWeightBits = 14;
constexpr int kOne = 1 << kWeightBits;

// The source pixels and weights that make each target pixel along one axis.
struct Axis {
    std::vector<int> first;           // first source pixel of target pixel i
    std::vector<int> count;           // how many source pixels it takes
    std::vector<std::int16_t> weights; // count[i] weights per target pixel, at taps * i
    int taps = 0;
    bool whole = true;                // every target pixel takes all `taps`
};

double Tent(double x)
{
    x = std::abs(x);
    return x < 1 ? 1 - x : 0;
}

double CatmullRom(double x)
{
    x = std::abs(x);
    if (x < 1)
        return 1.5 * x * x * x - 2.5 * x * x + 1;
    if (x < 2)
        return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
    return 0;
}

Axis MakeAxis(int from, int to)
{
    Axis a;
    const double ratio = double(from) / to;
    const bool shrink = ratio > 1;
    // A shrinking tent spans `ratio` source pixels each side; the enlarging
    // kernel spans two.
    const double support = shrink ? ratio : 2.0;
    const double stretch = shrink ? ratio : 1.0;
    // Source pixels strictly inside the support, where the kernel is not zero:
    // at most 2 x support of them.
    a.taps = std::max(1, int(std::ceil(2 * support - 1e-9)));
    a.first.resize(std::size_t(to));
    a.count.resize(std::size_t(to));
    a.weights.assign(std::size_t(to) * std::size_t(a.taps), 0);
    std::vector<double> w(std::size_t(a.taps));
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * ratio - 0.5;
        int lo = int(std::floor(centre - support)) + 1;
        int hi = int(std::ceil(centre + support)) - 1;
        lo = std::max(lo, 0);
        hi = std::min(hi, from - 1);
        if (hi < lo)
            lo = hi = std::clamp(int(std::lround(centre)), 0, from - 1);
        const int n = std::min(hi - lo + 1, a.taps);
        double sum = 0;
        for (int k = 0; k < n; ++k) {
            const double d = (lo + k - centre) / stretch;
            w[std::size_t(k)] = shrink ? Tent(d) : CatmullRom(d);
            sum += w[std::size_t(k)];
        }
        if (sum == 0) {
            w[0] = 1;
            sum = 1;
        }
        // Fixed point, with the rounding left-over put on the largest weight so
        // each row of weights sums to exactly one: flat areas stay flat.
        int total = 0, largest = 0;
        std::int16_t *out = a.weights.data() + std::size_t(i) * std::size_t(a.taps);
        for (int k = 0; k < n; ++k) {
            out[k] = std::int16_t(std::lround(w[std::size_t(k)] / sum * kOne));
            total += out[k];
            if (std::abs(out[k]) > std::abs(out[largest]))
                largest = k;
        }
        out[largest] = std::int16_t(out[largest] + (kOne - total));
        // Every target pixel takes exactly `taps` source pixels (zero weights
        // pad the rest), starting early enough to stay inside the source, so
        // the inner loops have a fixed length the compiler can unroll.
        int start = std::min(lo, std::max(0, from - a.taps));
        if (start < lo) {
            const int shift = lo - start;
            for (int k = n - 1; k >= 0; --k)
                out[k + shift] = out[k];
            for (int k = 0; k < shift; ++k)
                out[k] = 0;
        }
        a.first[std::size_t(i)] = start;
        a.count[std::size_t(i)] = std::min(a.taps, from - start);
        a.whole = a.whole && a.count[std::size_t(i)] == a.taps;
    }
    return a;
}

std::uint8_t Clamp8(int v)
{
    v = (v + kOne / 2) >> kWeightBits;
    return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The hot loops also come in an AVX2 form, chosen at run time where the
// processor has it: eight lanes instead of four.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZD_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZD_VECTOR_CLONES
#endif

ZD_VECTOR_CLONES void StartRow(int *acc, const std::uint8_t *in, std::size_t n, int weight)
{
    for (std::size_t i = 0; i < n; ++i)
        acc[i] = weight * in[i];
}

ZD_VECTOR_CLONES void AccumulateRow(int *acc, const std::uint8_t *in, std::size_t n, int weight)
{
    for (std::size_t i = 0; i < n; ++i)
        acc[i] += weight * in[i];
}

ZD_VECTOR_CLONES void FinishRow(const int *acc, std::uint8_t *out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const int v = (acc[i] + kOne / 2) >> kWeightBits;
        out[i] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

template <int Taps>
ZD_VECTOR_CLONES void ResampleRowFixed(const Axis &ax, const std::uint8_t *in, QRgb *row, int dw)
{
    for (int x = 0; x < dw; ++x) {
        const std::int16_t *w = ax.weights.data() + std::size_t(x) * Taps;
        const std::uint8_t *p = in + std::size_t(ax.first[std::size_t(x)]) * 4;
        int c[4] = {0, 0, 0, 0};
        for (int k = 0; k < Taps; ++k)
            for (int j = 0; j < 4; ++j)
                c[j] += w[k] * p[4 * k + j];
        row[x] = qRgb(Clamp8(c[0]), Clamp8(c[1]), Clamp8(c[2]));
    }
}

// One row of the rows pass: four-channel pixels in, RGB32 out.
void ResampleRow(const Axis &ax, const std::uint8_t *in, QRgb *row, int dw)
{
    if (ax.whole) {
        switch (ax.taps) {
        case 2: return ResampleRowFixed<2>(ax, in, row, dw);
        case 3: return ResampleRowFixed<3>(ax, in, row, dw);
        case 4: return ResampleRowFixed<4>(ax, in, row, dw);
        case 5: return ResampleRowFixed<5>(ax, in, row, dw);
        case 6: return ResampleRowFixed<6>(ax, in, row, dw);
        case 7: return ResampleRowFixed<7>(ax, in, row, dw);
        case 8: return ResampleRowFixed<8>(ax, in, row, dw);
        default: break;
        }
    }
    for (int x = 0; x < dw; ++x) {
        const std::int16_t *w = ax.weights.data() + std::size_t(x) * std::size_t(ax.taps);
        const std::uint8_t *p = in + std::size_t(ax.first[std::size_t(x)]) * 4;
        int c[4] = {0, 0, 0, 0};
        for (int k = 0; k < ax.count[std::size_t(x)]; ++k, p += 4)
            for (int j = 0; j < 4; ++j)
                c[j] += w[k] * p[j];
        row[x] = qRgb(Clamp8(c[0]), Clamp8(c[1]), Clamp8(c[2]));
    }
}

} // namespace

QImage Resample(const QImage &picture, QSize size)
{
    if (picture.isNull() || size.isEmpty())
        return {};
    QImage src = picture;
    if (src.format() != QImage::Format_RGB888 && src.format() != QImage::Format_Grayscale8)
        src = src.convertToFormat(QImage::Format_RGB888);
    if (src.isNull())
        return {};
    const int channels = src.format() == QImage::Format_Grayscale8 ? 1 : 3;
    const int sw = src.width(), sh = src.height();
    const int dw = size.width(), dh = size.height();
    QImage out(size, QImage::Format_RGB32);
    if (out.isNull())
        return {};

    const Axis ax = MakeAxis(sw, dw);
    const Axis ay = MakeAxis(sh, dh);

    // Columns first, over whole rows at a time, which the compiler turns into
    // vector code; that leaves the rows pass, which works pixel by pixel, only
    // the target's rows to do. Each intermediate pixel is padded to four
    // channels so the rows pass handles a pixel as one small vector. The
    // buffers stay with the thread, so a frame costs no fresh pages.
    const std::size_t srcRow = std::size_t(sw) * std::size_t(channels);
    thread_local std::vector<std::uint8_t> mid;
    thread_local std::vector<std::uint8_t> packed;
    thread_local std::vector<int> acc;
    try {
        mid.resize(std::size_t(dh) * std::size_t(sw) * 4);
        packed.resize(srcRow);
        acc.resize(srcRow);
    } catch (...) {
        return {};
    }
    for (int y = 0; y < dh; ++y) {
        const std::int16_t *w = ay.weights.data() + std::size_t(y) * std::size_t(ay.taps);
        const int first = ay.first[std::size_t(y)];
        StartRow(acc.data(), src.constScanLine(first), srcRow, w[0]);
        for (int k = 1; k < ay.count[std::size_t(y)]; ++k)
            AccumulateRow(acc.data(), src.constScanLine(first + k), srcRow, w[k]);
        FinishRow(acc.data(), packed.data(), srcRow);
        std::uint8_t *m = mid.data() + std::size_t(y) * std::size_t(sw) * 4;
        const std::uint8_t *p = packed.data();
        if (channels == 3) {
            // Four bytes at a time, the fourth masked off; the last pixel has
            // no fourth byte to load.
            int x = 0;
            if constexpr (std::endian::native == std::endian::little) {
                for (; x + 1 < sw; ++x, m += 4, p += 3) {
                    std::uint32_t v;
                    std::memcpy(&v, p, 4);
                    v &= 0x00FFFFFFu;
                    std::memcpy(m, &v, 4);
                }
            }
            for (; x < sw; ++x, m += 4, p += 3) {
                m[0] = p[0];
                m[1] = p[1];
                m[2] = p[2];
                m[3] = 0;
            }
        } else {
            for (int x = 0; x < sw; ++x, m += 4, ++p) {
                m[0] = m[1] = m[2] = *p;
                m[3] = 0;
            }
        }
    }

    for (int y = 0; y < dh; ++y)
        ResampleRow(ax, mid.data() + std::size_t(y) * std::size_t(sw) * 4, reinterpret_cast<QRgb *>(out.scanLine(y)),
                    dw);
    return out;
}

} // namespace zd::playback
