#include "ui/playback/Resampler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The byte of a QRgb in memory that holds red, green and blue.
constexpr bool kLittle = std::endian::native == std::endian::little;
constexpr int kRed = kLittle ? 2 : 1;
constexpr int kGreen = kLittle ? 1 : 2;
constexpr int kBlue = kLittle ? 0 : 3;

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

// Rows of the decoder's formats as opaque 32-bit pixels, the form both the
// rows pass and the window take.
ZD_VECTOR_CLONES void ExpandRgb(const std::uint8_t *in, QRgb *out, int n)
{
    for (int x = 0; x < n; ++x, in += 3)
        out[x] = 0xff000000u | (QRgb(in[0]) << 16) | (QRgb(in[1]) << 8) | QRgb(in[2]);
}

ZD_VECTOR_CLONES void ExpandGrey(const std::uint8_t *in, QRgb *out, int n)
{
    for (int x = 0; x < n; ++x)
        out[x] = 0xff000000u | QRgb(in[x]) * 0x010101u;
}

void ExpandRow(const std::uint8_t *in, int channels, QRgb *out, int n)
{
    if (channels == 3)
        ExpandRgb(in, out, n);
    else if (channels == 1)
        ExpandGrey(in, out, n);
    else
        std::memcpy(out, in, std::size_t(n) * 4);
}

template <int Taps>
ZD_VECTOR_CLONES void ResampleRowFixed(const Axis &ax, const QRgb *in, QRgb *row, int dw)
{
    for (int x = 0; x < dw; ++x) {
        const std::int16_t *w = ax.weights.data() + std::size_t(x) * Taps;
        const auto *p = reinterpret_cast<const std::uint8_t *>(in + ax.first[std::size_t(x)]);
        int c[4] = {0, 0, 0, 0};
        for (int k = 0; k < Taps; ++k)
            for (int j = 0; j < 4; ++j)
                c[j] += w[k] * p[4 * k + j];
        row[x] = qRgb(Clamp8(c[kRed]), Clamp8(c[kGreen]), Clamp8(c[kBlue]));
    }
}

#if defined(__SSE2__)
// The rows pass with the four channels of a pixel in one register: each pair
// of taps is one multiply-add of 16-bit channel values by their two weights.
// Rounding and clamping are those of the plain loop, so the two give the same
// bytes.
template <int Taps>
void ResampleRowSse2(const Axis &ax, const QRgb *in, QRgb *row, int dw)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(kOne / 2);
    for (int x = 0; x < dw; ++x) {
        const std::int16_t *w = ax.weights.data() + std::size_t(x) * Taps;
        const QRgb *p = in + ax.first[std::size_t(x)];
        __m128i acc = half;
        int k = 0;
        for (; k + 1 < Taps; k += 2) {
            // Channel by channel, the two pixels side by side: b0 b1 g0 g1 ...
            const __m128i pair = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p[k])), _mm_cvtsi32_si128(int(p[k + 1])));
            const __m128i weights = _mm_set1_epi32(int(std::uint16_t(w[k]) | (std::uint32_t(std::uint16_t(w[k + 1])) << 16)));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi8(pair, zero), weights));
        }
        if (k < Taps) {
            const __m128i one = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p[k])), zero), zero);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(one, _mm_set1_epi32(std::uint16_t(w[k]))));
        }
        acc = _mm_srai_epi32(acc, kWeightBits);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(acc, acc), zero);
        row[x] = QRgb(_mm_cvtsi128_si32(bytes)) | 0xff000000u;
    }
}
#endif

// One row of the rows pass: opaque 32-bit pixels in and out.
void ResampleRow(const Axis &ax, const QRgb *in, QRgb *row, int dw)
{
#if defined(__SSE2__)
    if (ax.whole) {
        switch (ax.taps) {
        case 1: return ResampleRowSse2<1>(ax, in, row, dw);
        case 2: return ResampleRowSse2<2>(ax, in, row, dw);
        case 3: return ResampleRowSse2<3>(ax, in, row, dw);
        case 4: return ResampleRowSse2<4>(ax, in, row, dw);
        case 5: return ResampleRowSse2<5>(ax, in, row, dw);
        case 6: return ResampleRowSse2<6>(ax, in, row, dw);
        case 7: return ResampleRowSse2<7>(ax, in, row, dw);
        case 8: return ResampleRowSse2<8>(ax, in, row, dw);
        default: break;
        }
    }
#endif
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
        const auto *p = reinterpret_cast<const std::uint8_t *>(in + ax.first[std::size_t(x)]);
        int c[4] = {0, 0, 0, 0};
        for (int k = 0; k < ax.count[std::size_t(x)]; ++k, p += 4)
            for (int j = 0; j < 4; ++j)
                c[j] += w[k] * p[j];
        row[x] = qRgb(Clamp8(c[kRed]), Clamp8(c[kGreen]), Clamp8(c[kBlue]));
    }
}

// Scratch space that stays with a worker thread, so that a frame costs no
// fresh pages; after a frame far larger than the present one it is given
// back, so one huge picture does not pin its memory for the rest of the run.
template <typename T>
bool Fit(std::vector<T> &buffer, std::size_t n)
{
    constexpr std::size_t kKeepBytes = 4u << 20;
    if (buffer.capacity() * sizeof(T) > kKeepBytes && buffer.capacity() > 2 * n)
        std::vector<T>().swap(buffer);
    try {
        buffer.resize(n);
    } catch (...) {
        std::vector<T>().swap(buffer);
        return false;
    }
    return true;
}

bool IsOpaque32(QImage::Format f)
{
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

QImage Resample(const QImage &picture, QSize size)
{
    if (picture.isNull() || size.isEmpty())
        return {};
    QImage src = picture;
    if (src.format() != QImage::Format_RGB888 && src.format() != QImage::Format_Grayscale8 &&
        !IsOpaque32(src.format()))
        src = src.convertToFormat(QImage::Format_RGB888);
    if (src.isNull())
        return {};
    // A picture of the size asked for, already in the window's form, is the
    // answer itself.
    if (src.size() == size && IsOpaque32(src.format()))
        return src;
    const int channels = src.format() == QImage::Format_Grayscale8 ? 1 : src.format() == QImage::Format_RGB888 ? 3 : 4;
    const int sw = src.width(), sh = src.height();
    const int dw = size.width(), dh = size.height();
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};

    // An axis whose size does not change is copied, not filtered: a picture
    // shown at its own size comes through pixel for pixel, and costs one pass
    // that only widens its pixels.
    const bool sameRows = sh == dh, sameColumns = sw == dw;
    const Axis ay = sameRows ? Axis{} : MakeAxis(sh, dh);
    const Axis ax = sameColumns ? Axis{} : MakeAxis(sw, dw);

    thread_local std::vector<QRgb> mid;
    thread_local std::vector<QRgb> line;
    thread_local std::vector<std::uint8_t> packed;
    thread_local std::vector<int> acc;

    // The pass along the rows works pixel by pixel and costs several times a
    // pass down the columns, which runs over whole rows of bytes at a time; the
    // order that costs less goes. Shrinking, columns go first and leave the rows
    // pass only the target's rows; enlarging, rows go first, on the source's
    // fewer rows. A panorama shrunk into a window goes rows first too, or the
    // picture between the passes would be its width times the window's height.
    const auto cost = [&](bool rowsFirst) {
        constexpr double kPixelTap = 8; // a rows-pass tap against a columns-pass byte
        const double ty = ay.taps, tx = ax.taps;
        return rowsFirst ? double(sh) * sw + kPixelTap * sh * dw * tx + 4.0 * dh * dw * ty
                         : double(dh) * sw * channels * ty + kPixelTap * dh * dw * tx;
    };
    if (!sameRows && !sameColumns && cost(true) < cost(false)) {
        const std::size_t midRow = std::size_t(dw) * 4;
        if (!Fit(mid, std::size_t(sh) * std::size_t(dw)) || !Fit(line, std::size_t(sw)) || !Fit(acc, midRow) ||
            !Fit(packed, 0))
            return {};
        for (int y = 0; y < sh; ++y) {
            ExpandRow(src.constScanLine(y), channels, line.data(), sw);
            ResampleRow(ax, line.data(), mid.data() + std::size_t(y) * dw, dw);
        }
        const auto *m = reinterpret_cast<const std::uint8_t *>(mid.data());
        for (int y = 0; y < dh; ++y) {
            const std::int16_t *w = ay.weights.data() + std::size_t(y) * std::size_t(ay.taps);
            const int first = ay.first[std::size_t(y)];
            StartRow(acc.data(), m + std::size_t(first) * midRow, midRow, w[0]);
            for (int k = 1; k < ay.count[std::size_t(y)]; ++k)
                AccumulateRow(acc.data(), m + std::size_t(first + k) * midRow, midRow, w[k]);
            FinishRow(acc.data(), out.scanLine(y), midRow);
        }
        return out;
    }

    // Columns first, over whole rows at a time, which the compiler turns into
    // vector code; that leaves the rows pass, which works pixel by pixel, only
    // the target's rows to do. The columns pass writes opaque 32-bit pixels,
    // straight into the picture when the width stays.
    const std::size_t srcRow = std::size_t(sw) * std::size_t(channels);
    if (!Fit(mid, sameColumns ? 0 : std::size_t(dh) * std::size_t(sw)) || !Fit(line, 0) ||
        !Fit(packed, sameRows || channels == 4 ? 0 : srcRow) || !Fit(acc, sameRows ? 0 : srcRow))
        return {};
    for (int y = 0; y < dh; ++y) {
        QRgb *row = sameColumns ? reinterpret_cast<QRgb *>(out.scanLine(y)) : mid.data() + std::size_t(y) * sw;
        if (sameRows) {
            ExpandRow(src.constScanLine(y), channels, row, sw);
            continue;
        }
        const std::int16_t *w = ay.weights.data() + std::size_t(y) * std::size_t(ay.taps);
        const int first = ay.first[std::size_t(y)];
        StartRow(acc.data(), src.constScanLine(first), srcRow, w[0]);
        for (int k = 1; k < ay.count[std::size_t(y)]; ++k)
            AccumulateRow(acc.data(), src.constScanLine(first + k), srcRow, w[k]);
        if (channels == 4) {
            // The alpha bytes are filtered with the rest and stay 255: every
            // row of weights sums to exactly one.
            FinishRow(acc.data(), reinterpret_cast<std::uint8_t *>(row), srcRow);
        } else {
            FinishRow(acc.data(), packed.data(), srcRow);
            ExpandRow(packed.data(), channels, row, sw);
        }
    }
    if (!sameColumns)
        for (int y = 0; y < dh; ++y)
            ResampleRow(ax, mid.data() + std::size_t(y) * sw, reinterpret_cast<QRgb *>(out.scanLine(y)), dw);
    return out;
}

} // namespace zd::playback
