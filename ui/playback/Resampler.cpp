#include "ui/playback/Resampler.h"

#include "container/PixelMemory.h"
#include "ui/playback/KeptBuffers.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZD_AVX2_PATHS 1
#define ZD_AVX2 __attribute__((target("avx2")))
#endif

namespace zd::playback {

namespace {

constexpr int kWeightBits = 14;
constexpr int kOne = 1 << kWeightBits;
// Enlarging, the rows pass hands the columns pass 16-bit sums with this many
// bits below the unit (see RowMidPlain).
constexpr int kMidBits = 6;
constexpr int kMidShift = kWeightBits - kMidBits;

// The source pixels and weights that make each target pixel along one axis.
struct Axis {
    int from = 0, to = 0;
    std::vector<int> first;           // first source pixel of target pixel i
    std::vector<int> count;           // how many source pixels it takes
    std::vector<std::int16_t> weights; // count[i] weights per target pixel, at taps * i
    int taps = 0;
    bool whole = true;                // every target pixel takes all `taps`
    // The weights again for the 256-bit rows pass, made the first time it runs
    // on this axis: see PairWeights().
    std::vector<std::int32_t> pairs;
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

void MakeAxis(Axis &a, int from, int to)
{
    a = Axis{};
    a.from = from;
    a.to = to;
    const double ratio = double(from) / to;
    const bool shrink = ratio > 1;
    // A shrinking tent spans `ratio` source pixels each side; the enlarging
    // kernel spans two, so an enlarged pixel takes four source pixels however
    // large the enlargement.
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
}

std::atomic<bool> g_wideVectors{true};

bool UseAvx2()
{
#if defined(ZD_AVX2_PATHS)
    static const bool present = __builtin_cpu_supports("avx2");
    return present && g_wideVectors.load(std::memory_order_relaxed);
#else
    return false;
#endif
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

// The plain loops also come in an AVX2 form the compiler makes, chosen at run
// time where the processor has it: grey rows always take it, the others when
// the hand-written 256-bit loops below do not serve (a shape they leave out,
// or switched off).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZD_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZD_VECTOR_CLONES
#endif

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

#if defined(ZD_AVX2_PATHS)
// Eight pixels from 24 bytes at a time: the compiler's own vector form of the
// loop above takes three instructions a pixel, this one under one. It reads 32
// bytes for each 24, so it stops where that would pass the row's end.
ZD_AVX2 void ExpandRgbAvx2(const std::uint8_t *in, QRgb *out, int n)
{
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, //
                                           2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m256i opaque = _mm256_set1_epi32(int(0xff000000u));
    int x = 0;
    for (; x + 11 <= n; x += 8) {
        // Bytes 0-11 (pixels 0-3) into the left half and 12-23 into the right.
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 3 * x));
        const __m256i halves = _mm256_permutevar8x32_epi32(v, spread);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x),
                            _mm256_or_si256(_mm256_shuffle_epi8(halves, order), opaque));
    }
    ExpandRgb(in + 3 * x, out + x, n - x);
}
#endif

void ExpandRow(const std::uint8_t *in, int channels, QRgb *out, int n)
{
#if defined(ZD_AVX2_PATHS)
    if (channels == 3 && UseAvx2())
        return ExpandRgbAvx2(in, out, n);
#endif
    if (channels == 3)
        ExpandRgb(in, out, n);
    else if (channels == 1)
        ExpandGrey(in, out, n);
    else
        std::memcpy(out, in, std::size_t(n) * 4);
}

// ---- The columns pass: one target row from `count` source rows, byte by byte.

// The portable form: a block of bytes at a time in 32-bit sums that stay in the
// first-level cache, tap after tap.
ZD_VECTOR_CLONES void ColumnsPlain(const std::uint8_t *const *rows, const std::int16_t *w, int count,
                                   std::uint8_t *out, std::size_t n)
{
    constexpr std::size_t kBlock = 1024;
    int acc[kBlock];
    for (std::size_t at = 0; at < n; at += kBlock) {
        const std::size_t m = std::min(kBlock, n - at);
        const std::uint8_t *r = rows[0] + at;
        for (std::size_t i = 0; i < m; ++i)
            acc[i] = kOne / 2 + w[0] * r[i];
        for (int k = 1; k < count; ++k) {
            r = rows[k] + at;
            const int wk = w[k];
            for (std::size_t i = 0; i < m; ++i)
                acc[i] += wk * r[i];
        }
        for (std::size_t i = 0; i < m; ++i) {
            const int v = acc[i] >> kWeightBits;
            out[at + i] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

#if defined(ZD_AVX2_PATHS)
// Two source rows at a time: their bytes interleaved and widened to 16 bits,
// so the two weights meet them in one multiply-add that leaves exact 32-bit
// sums; this gives the same bytes as the plain loop in about a quarter of the
// work. The interleaving stays within each 128-bit half, and so does the
// packing at the end, which puts the bytes back in order by itself: no
// shuffle crosses the halves.
constexpr int kMaxColumnTaps = 32;

// The bytes from `i` on, 32 at a time; `Pairs` known when it is small, so the
// loop over the taps unrolls and its pointers stay in registers.
template <int Pairs>
ZD_AVX2 std::size_t ColumnsAvx2Pairs(const std::uint8_t *const *a, const std::uint8_t *const *b, const __m256i *weight,
                                     int pairs, std::uint8_t *out, std::size_t n)
{
    if constexpr (Pairs > 0)
        pairs = Pairs;
    const __m256i half = _mm256_set1_epi32(kOne / 2);
    const __m256i zero = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        // s0 sums bytes 0-3 and 16-19, s1 4-7 and 20-23, s2 8-11 and 24-27,
        // s3 12-15 and 28-31.
        __m256i s0 = half, s1 = half, s2 = half, s3 = half;
        for (int p = 0; p < pairs; ++p) {
            const __m256i ra = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a[p] + i));
            const __m256i rb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b[p] + i));
            const __m256i lo = _mm256_unpacklo_epi8(ra, rb), hi = _mm256_unpackhi_epi8(ra, rb);
            s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), weight[p]));
            s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), weight[p]));
            s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), weight[p]));
            s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), weight[p]));
        }
        const __m256i first =
            _mm256_packs_epi32(_mm256_srai_epi32(s0, kWeightBits), _mm256_srai_epi32(s1, kWeightBits));
        const __m256i second =
            _mm256_packs_epi32(_mm256_srai_epi32(s2, kWeightBits), _mm256_srai_epi32(s3, kWeightBits));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_packus_epi16(first, second));
    }
    return i;
}

ZD_AVX2 void ColumnsAvx2(const std::uint8_t *const *rows, const std::int16_t *w, int count, std::uint8_t *out,
                         std::size_t n)
{
    const int pairs = (count + 1) / 2;
    __m256i weight[kMaxColumnTaps / 2];
    const std::uint8_t *a[kMaxColumnTaps / 2], *b[kMaxColumnTaps / 2];
    for (int p = 0; p < pairs; ++p) {
        const bool two = 2 * p + 1 < count;
        weight[p] = _mm256_set1_epi32(int(std::uint32_t(std::uint16_t(w[2 * p])) |
                                          (two ? std::uint32_t(std::uint16_t(w[2 * p + 1])) << 16 : 0u)));
        a[p] = rows[2 * p];
        b[p] = two ? rows[2 * p + 1] : rows[2 * p]; // an odd last tap pairs with itself at weight zero
    }
    std::size_t i;
    switch (pairs) {
    case 1: i = ColumnsAvx2Pairs<1>(a, b, weight, pairs, out, n); break;
    case 2: i = ColumnsAvx2Pairs<2>(a, b, weight, pairs, out, n); break;
    case 3: i = ColumnsAvx2Pairs<3>(a, b, weight, pairs, out, n); break;
    case 4: i = ColumnsAvx2Pairs<4>(a, b, weight, pairs, out, n); break;
    default: i = ColumnsAvx2Pairs<0>(a, b, weight, pairs, out, n); break;
    }
    for (; i < n; ++i) {
        int sum = kOne / 2;
        for (int k = 0; k < count; ++k)
            sum += w[k] * rows[k][i];
        sum >>= kWeightBits;
        out[i] = std::uint8_t(sum < 0 ? 0 : sum > 255 ? 255 : sum);
    }
}
#endif

void Columns(const std::uint8_t *const *rows, const std::int16_t *w, int count, std::uint8_t *out, std::size_t n)
{
#if defined(ZD_AVX2_PATHS)
    if (count <= kMaxColumnTaps && UseAvx2())
        return ColumnsAvx2(rows, w, count, out, n);
#endif
    ColumnsPlain(rows, w, count, out, n);
}

// ---- The rows pass: opaque 32-bit pixels in and out. Its input rows carry
// kRowPadding pixels past their end, so that a target pixel may read a few
// source pixels more than it takes (at weight zero).
constexpr int kRowPadding = 4;

template <int Taps>
ZD_VECTOR_CLONES void RowFixed(const Axis &ax, const QRgb *in, QRgb *row, int x, int dw)
{
    for (; x < dw; ++x) {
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
// A pixel's four channels in one register: each pair of taps is one
// multiply-add of 16-bit channel values by their two weights. Rounding and
// clamping are those of the plain loop, so the two give the same bytes.
// Mid: the 16-bit sums the enlarging columns pass takes (RowMidPlain's), into
// `out` as std::int16_t; otherwise opaque pixels, into `out` as QRgb.
template <int Taps, bool Mid>
void RowSse2(const Axis &ax, const QRgb *in, void *out, int x, int dw)
{
    const __m128i zero = _mm_setzero_si128();
    constexpr int kShift = Mid ? kMidShift : kWeightBits;
    const __m128i half = _mm_set1_epi32(1 << (kShift - 1));
    for (; x < dw; ++x) {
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
        acc = _mm_srai_epi32(acc, kShift);
        if constexpr (Mid) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(static_cast<std::int16_t *>(out) + 4 * x),
                             _mm_packs_epi32(acc, acc));
        } else {
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(acc, acc), zero);
            static_cast<QRgb *>(out)[x] = QRgb(_mm_cvtsi128_si32(bytes)) | 0xff000000u;
        }
    }
}

// Target pixels x to dw by the loop above, where the axis suits it; false
// where it does not.
template <bool Mid>
bool RowSse2Whole(const Axis &ax, const QRgb *in, void *out, int x, int dw)
{
    if (!ax.whole)
        return false;
    switch (ax.taps) {
    case 1: RowSse2<1, Mid>(ax, in, out, x, dw); return true;
    case 2: RowSse2<2, Mid>(ax, in, out, x, dw); return true;
    case 3: RowSse2<3, Mid>(ax, in, out, x, dw); return true;
    case 4: RowSse2<4, Mid>(ax, in, out, x, dw); return true;
    case 5: RowSse2<5, Mid>(ax, in, out, x, dw); return true;
    case 6: RowSse2<6, Mid>(ax, in, out, x, dw); return true;
    case 7: RowSse2<7, Mid>(ax, in, out, x, dw); return true;
    case 8: RowSse2<8, Mid>(ax, in, out, x, dw); return true;
    default: return false;
    }
}
#endif

// Target pixels x to dw, one at a time.
void RowFrom(const Axis &ax, const QRgb *in, QRgb *row, int x, int dw)
{
#if defined(__SSE2__)
    if (RowSse2Whole<false>(ax, in, row, x, dw))
        return;
#endif
    if (ax.whole) {
        switch (ax.taps) {
        case 2: return RowFixed<2>(ax, in, row, x, dw);
        case 3: return RowFixed<3>(ax, in, row, x, dw);
        case 4: return RowFixed<4>(ax, in, row, x, dw);
        case 5: return RowFixed<5>(ax, in, row, x, dw);
        case 6: return RowFixed<6>(ax, in, row, x, dw);
        case 7: return RowFixed<7>(ax, in, row, x, dw);
        case 8: return RowFixed<8>(ax, in, row, x, dw);
        default: break;
        }
    }
    for (; x < dw; ++x) {
        const std::int16_t *w = ax.weights.data() + std::size_t(x) * std::size_t(ax.taps);
        const auto *p = reinterpret_cast<const std::uint8_t *>(in + ax.first[std::size_t(x)]);
        int c[4] = {0, 0, 0, 0};
        for (int k = 0; k < ax.count[std::size_t(x)]; ++k, p += 4)
            for (int j = 0; j < 4; ++j)
                c[j] += w[k] * p[j];
        row[x] = qRgb(Clamp8(c[kRed]), Clamp8(c[kGreen]), Clamp8(c[kBlue]));
    }
}

#if defined(ZD_AVX2_PATHS)
// The 256-bit rows pass takes two target pixels per register, one in each
// 128-bit half, and their source pixels four at a time. Its weights are laid
// out in that order: for each pair of target pixels and each four taps, two
// registers, the first holding taps 0 and 1 (as one 32-bit pair, four times
// for the four channels) of the left pixel then of the right, the second
// taps 2 and 3. Taps past the axis's own are zero.
int Quads(const Axis &ax)
{
    return (ax.taps + 3) / 4;
}

void PairWeights(Axis &ax)
{
    const int quads = Quads(ax), pairs = ax.to / 2;
    ax.pairs.assign(std::size_t(pairs) * std::size_t(quads) * 16, 0);
    const auto tap = [&](int x, int k) -> std::uint32_t {
        return k < ax.taps ? std::uint16_t(ax.weights[std::size_t(x) * std::size_t(ax.taps) + std::size_t(k)]) : 0u;
    };
    std::int32_t *out = ax.pairs.data();
    for (int j = 0; j < pairs; ++j)
        for (int q = 0; q < quads; ++q)
            for (int h = 0; h < 2; ++h)
                for (int side = 0; side < 2; ++side, out += 4) {
                    const int x = 2 * j + side, k = 4 * q + 2 * h;
                    std::fill(out, out + 4, std::int32_t(tap(x, k) | (tap(x, k + 1) << 16)));
                }
}

// From four pixels p0..p3 (16 bytes), 16-bit channel pairs: p0 and p1 side by
// side for each channel, then p2 and p3.
#define ZD_FIRST_TWO 0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1
#define ZD_LAST_TWO 8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1
// The same from four 3-byte pixels (R, G, B: 12 of the 16 bytes loaded), in
// the channel order of a 32-bit pixel's bytes (B, G, R, then an alpha of 0,
// which the caller makes opaque).
#define ZD_FIRST_TWO_RGB 2, -1, 5, -1, 1, -1, 4, -1, 0, -1, 3, -1, -1, -1, -1, -1
#define ZD_LAST_TWO_RGB 8, -1, 11, -1, 7, -1, 10, -1, 6, -1, 9, -1, -1, -1, -1, -1

// Two target pixels, each channel's sum in 32 bits, rounded and shifted down
// by Shift bits: `l` and `r` are their first source pixels, of Bytes bytes
// each (4: opaque 32-bit, 3: R, G, B), `w` their weights.
template <int Quads, int Bytes, int Shift = kWeightBits>
ZD_AVX2 inline __attribute__((always_inline)) __m256i TwoPixels(const __m256i *w, const std::uint8_t *l,
                                                                const std::uint8_t *r)
{
    const __m256i firstTwo = Bytes == 4 ? _mm256_setr_epi8(ZD_FIRST_TWO, ZD_FIRST_TWO)
                                        : _mm256_setr_epi8(ZD_FIRST_TWO_RGB, ZD_FIRST_TWO_RGB);
    const __m256i lastTwo = Bytes == 4 ? _mm256_setr_epi8(ZD_LAST_TWO, ZD_LAST_TWO)
                                       : _mm256_setr_epi8(ZD_LAST_TWO_RGB, ZD_LAST_TWO_RGB);
    __m256i acc = _mm256_set1_epi32(1 << (Shift - 1));
    for (int q = 0; q < Quads; ++q) {
        const __m256i p = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(l + 4 * Bytes * q))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(r + 4 * Bytes * q)), 1);
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_shuffle_epi8(p, firstTwo), _mm256_loadu_si256(w + 2 * q)));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_shuffle_epi8(p, lastTwo), _mm256_loadu_si256(w + 2 * q + 1)));
    }
    return _mm256_srai_epi32(acc, Shift);
}

// Target pixels from 0 on, eight at a time, from opaque 32-bit source pixels;
// returns where it stopped.
template <int Quads>
ZD_AVX2 int RowAvx2(const Axis &ax, const std::uint8_t *in, QRgb *row, int dw)
{
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i opaque = _mm256_set1_epi32(int(0xff000000u));
    const auto *w = reinterpret_cast<const __m256i *>(ax.pairs.data());
    const int *f = ax.first.data();
    constexpr int kStep = 2 * Quads; // registers of weights for two target pixels
    int x = 0;
    for (; x + 8 <= dw; x += 8, f += 8, w += 4 * kStep) {
        // Packing works within each half: the left half ends up with pixels
        // 0, 2, 4, 6 and the right with 1, 3, 5, 7, which the permutation
        // interleaves.
        const auto at = [in](int first) { return in + std::size_t(first) * 4; };
        const __m256i p0123 = _mm256_packs_epi32(TwoPixels<Quads, 4>(w, at(f[0]), at(f[1])),
                                                 TwoPixels<Quads, 4>(w + kStep, at(f[2]), at(f[3])));
        const __m256i p4567 = _mm256_packs_epi32(TwoPixels<Quads, 4>(w + 2 * kStep, at(f[4]), at(f[5])),
                                                 TwoPixels<Quads, 4>(w + 3 * kStep, at(f[6]), at(f[7])));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(p0123, p4567), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + x), _mm256_or_si256(bytes, opaque));
    }
    return x;
}
#endif

// A video plays frame after frame at one size, so each thread keeps the last
// axes it made: the weights are then made once for the whole run.
const Axis &CachedAxis(int from, int to, bool rows)
{
    thread_local Axis kept[2];
    Axis &a = kept[rows ? 1 : 0];
    if (a.from != from || a.to != to || a.first.empty())
        MakeAxis(a, from, to);
#if defined(ZD_AVX2_PATHS)
    if (rows && a.pairs.empty() && a.whole && a.taps <= 8 && UseAvx2())
        PairWeights(a);
#endif
    return a;
}

// One row of the rows pass. `in` has kRowPadding pixels past its end.
void Row(const Axis &ax, const QRgb *in, QRgb *row, int dw)
{
    int x = 0;
#if defined(ZD_AVX2_PATHS)
    if (ax.whole && ax.taps <= 8 && UseAvx2()) {
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(in);
        x = ax.taps <= 4 ? RowAvx2<1>(ax, bytes, row, dw) : RowAvx2<2>(ax, bytes, row, dw);
    }
#endif
    RowFrom(ax, in, row, x, dw);
}

// ---- Enlarging (and shrinking a panorama), the rows pass goes first and
// hands the columns pass 16-bit channels with kMidBits bits below the unit:
// no rounding to bytes and no clamping between the passes, so the result is
// closer to the true filter, and the columns pass needs no widening. Each
// pixel is four channels in the byte order of a QRgb (the last channel of
// 3-byte sources is 0); the columns pass makes every pixel opaque.
constexpr int kAlpha = kLittle ? 3 : 0;

std::int16_t Mid(int sum)
{
    sum = (sum + (1 << (kMidShift - 1))) >> kMidShift;
    return std::int16_t(std::clamp(sum, -32768, 32767));
}

// Target pixels x to dw from source pixels of `bytes` bytes (3: R, G, B; 4: a
// QRgb), taking only the source pixels each one needs.
ZD_VECTOR_CLONES void RowMidPlain(const Axis &ax, const std::uint8_t *in, int bytes, std::int16_t *row, int x, int dw)
{
    // Where each source byte of an R, G, B pixel goes among the four channels.
    const int at3[3] = {kRed, kGreen, kBlue};
    for (; x < dw; ++x) {
        const std::int16_t *w = ax.weights.data() + std::size_t(x) * std::size_t(ax.taps);
        const std::uint8_t *p = in + std::size_t(ax.first[std::size_t(x)]) * std::size_t(bytes);
        int c[4] = {0, 0, 0, 0};
        const int count = ax.count[std::size_t(x)];
        if (bytes == 3) {
            for (int k = 0; k < count; ++k, p += 3)
                for (int j = 0; j < 3; ++j)
                    c[at3[j]] += w[k] * p[j];
        } else {
            for (int k = 0; k < count; ++k, p += 4)
                for (int j = 0; j < 4; ++j)
                    c[j] += w[k] * p[j];
        }
        for (int j = 0; j < 4; ++j)
            row[4 * x + j] = Mid(c[j]);
    }
}

// The columns pass over those rows: `count` rows of n channels each into n
// bytes. A tap's product keeps kSumBits bits below the unit, rounded (the
// vector loop's 16-bit multiply), and the products add up in 16 bits, which
// the filters' weights keep from overflowing.
constexpr int kSumBits = kMidBits - 1;

int MidTap(int v, int w)
{
    return (v * w + (1 << 14)) >> 15;
}

ZD_VECTOR_CLONES void ColumnsMidPlain(const std::int16_t *const *rows, const std::int16_t *w, int count,
                                      std::uint8_t *out, std::size_t i, std::size_t n)
{
    for (; i < n; ++i) {
        int sum = 1 << (kSumBits - 1);
        for (int k = 0; k < count; ++k)
            sum += MidTap(rows[k][i], w[k]);
        sum >>= kSumBits;
        out[i] = (i & 3) == kAlpha ? 255 : std::uint8_t(std::clamp(sum, 0, 255));
    }
}

#if defined(ZD_AVX2_PATHS)
// Target pixels from 0 on, four at a time, from source pixels of Bytes bytes;
// returns where it stopped. The same sums and rounding as RowMidPlain.
template <int Quads, int Bytes>
ZD_AVX2 int RowMidAvx2(const Axis &ax, const std::uint8_t *in, std::int16_t *row, int dw)
{
    const auto *w = reinterpret_cast<const __m256i *>(ax.pairs.data());
    const int *f = ax.first.data();
    constexpr int kStep = 2 * Quads; // registers of weights for two target pixels
    const auto at = [in](int first) { return in + std::size_t(first) * Bytes; };
    int x = 0;
    for (; x + 4 <= dw; x += 4, f += 4, w += 2 * kStep) {
        // Packing leaves pixels 0 and 2 in the left half, 1 and 3 in the
        // right: the permutation puts them in order.
        const __m256i four = _mm256_packs_epi32(TwoPixels<Quads, Bytes, kMidShift>(w, at(f[0]), at(f[1])),
                                                TwoPixels<Quads, Bytes, kMidShift>(w + kStep, at(f[2]), at(f[3])));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + 4 * x), _mm256_permute4x64_epi64(four, 0xD8));
    }
    return x;
}

// The channels from 0 on, 32 at a time; returns where it stopped. `Taps`
// known when it is small, so the loop over the taps unrolls.
template <int Taps>
ZD_AVX2 std::size_t ColumnsMidAvx2Taps(const std::int16_t *const *rowsIn, const __m256i *weight, int count,
                                       std::uint8_t *out, std::size_t n)
{
    if constexpr (Taps > 0)
        count = Taps;
    // The pointers in locals of their own, which the stores cannot change, so
    // they stay in registers.
    const std::int16_t *rows[kMaxColumnTaps];
    std::copy(rowsIn, rowsIn + count, rows);
    const __m256i round = _mm256_set1_epi16(1 << (kSumBits - 1));
    const __m256i opaque = _mm256_set1_epi32(int(0xff000000u));
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i a = round, b = round;
        for (int k = 0; k < count; ++k) {
            const auto *r = reinterpret_cast<const __m256i *>(rows[k] + i);
            a = _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_loadu_si256(r), weight[k]));
            b = _mm256_add_epi16(b, _mm256_mulhrs_epi16(_mm256_loadu_si256(r + 1), weight[k]));
        }
        // Packing works within each half; the permutation puts the bytes in
        // order.
        const __m256i bytes = _mm256_packus_epi16(_mm256_srai_epi16(a, kSumBits), _mm256_srai_epi16(b, kSumBits));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                            _mm256_or_si256(_mm256_permute4x64_epi64(bytes, 0xD8), opaque));
    }
    return i;
}

ZD_AVX2 void ColumnsMidAvx2(const std::int16_t *const *rows, const std::int16_t *w, int count, std::uint8_t *out,
                            std::size_t n)
{
    __m256i weight[kMaxColumnTaps];
    for (int k = 0; k < count; ++k)
        weight[k] = _mm256_set1_epi16(w[k]);
    std::size_t i;
    switch (count) {
    case 2: i = ColumnsMidAvx2Taps<2>(rows, weight, count, out, n); break;
    case 3: i = ColumnsMidAvx2Taps<3>(rows, weight, count, out, n); break;
    case 4: i = ColumnsMidAvx2Taps<4>(rows, weight, count, out, n); break;
    default: i = ColumnsMidAvx2Taps<0>(rows, weight, count, out, n); break;
    }
    ColumnsMidPlain(rows, w, count, out, i, n);
}
#endif

void ColumnsMid(const std::int16_t *const *rows, const std::int16_t *w, int count, std::uint8_t *out, std::size_t n)
{
#if defined(ZD_AVX2_PATHS)
    if (count <= kMaxColumnTaps && UseAvx2())
        return ColumnsMidAvx2(rows, w, count, out, n);
#endif
    ColumnsMidPlain(rows, w, count, out, 0, n);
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

// Room before a picture's pixels for the size of its block, keeping them
// aligned.
constexpr std::size_t kBlockHeader = 64;

// The pictures handed to the window come from a few buffers that go round
// (KeptBuffers says why): the buffer of a picture the window has let go waits
// for the next frame. Each block carries its size before the pixels.
struct FreeBlock {
    void operator()(void *base) const
    {
        std::size_t bytes = 0;
        std::memcpy(&bytes, base, sizeof bytes);
        zd::container::FreePixels(base, kBlockHeader + bytes);
    }
};
using PictureBlock = std::unique_ptr<void, FreeBlock>;

std::size_t BlockBytes(const PictureBlock &block)
{
    std::size_t bytes = 0;
    std::memcpy(&bytes, block.get(), sizeof bytes);
    return bytes;
}

KeptBuffers<PictureBlock> &PictureBuffers()
{
    // Never destroyed: pictures may still be let go while the program ends.
    static auto *kept =
        new KeptBuffers<PictureBlock>({.count = 6, .totalBytes = 64u << 20, .keepBytes = 4u << 20}, &BlockBytes);
    return *kept;
}

// A picture of `size` over a block of its own, or a null one when no memory
// is left.
QImage NewPicture(QSize size)
{
    const std::size_t bytes = std::size_t(size.width()) * 4 * std::size_t(size.height());
    PictureBlock block;
    if (std::optional<PictureBlock> kept = PictureBuffers().take(bytes)) {
        block = std::move(*kept);
    } else {
        block.reset(zd::container::AllocatePixels(kBlockHeader + bytes));
        if (!block)
            return {};
        std::memcpy(block.get(), &bytes, sizeof bytes);
    }
    void *base = block.release();
    // The picture's last copy is gone, on whatever thread let it go.
    const auto letGo = [](void *b) { PictureBuffers().give(PictureBlock(b)); };
    return QImage(static_cast<uchar *>(base) + kBlockHeader, size.width(), size.height(), qsizetype(size.width()) * 4,
                  QImage::Format_ARGB32_Premultiplied, letGo, base);
}

bool IsOpaque32(QImage::Format f)
{
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

void ReleaseKeptPictures()
{
    PictureBuffers().clear();
}

void SetWideVectorsAllowed(bool allowed)
{
    g_wideVectors.store(allowed, std::memory_order_relaxed);
}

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
    QImage out = NewPicture(size);
    if (out.isNull())
        return {};

    // An axis whose size does not change is copied, not filtered: a picture
    // shown at its own size comes through pixel for pixel, and costs one pass
    // that only widens its pixels.
    const bool sameRows = sh == dh, sameColumns = sw == dw;
    static const Axis kNone;
    const Axis &ay = sameRows ? kNone : CachedAxis(sh, dh, false);
    const Axis &ax = sameColumns ? kNone : CachedAxis(sw, dw, true);

    // Each target row is made whole before the next: the rows of the source it
    // needs go through the columns pass and the rows pass once each, and
    // nothing larger than a few rows is held between the passes, so the work
    // stays in the processor's caches and costs no memory beyond them.
    thread_local std::vector<std::int16_t> ring16;
    thread_local std::vector<QRgb> line;
    thread_local std::vector<std::uint8_t> packed;
    thread_local std::vector<const std::uint8_t *> rows;
    thread_local std::vector<const std::int16_t *> rows16;

    // The pass along the rows costs more a pixel than the pass down the
    // columns; the order that costs less goes. Shrinking, columns go first and
    // leave the rows pass only the target's rows; enlarging, rows go first, on
    // the source's fewer rows. A panorama shrunk into a window goes rows first
    // too, or the columns pass would run over its whole width for each row.
    const auto cost = [&](bool rowsFirst) {
        constexpr double kPixelTap = 8; // a rows-pass tap against a columns-pass byte
        const double ty = ay.taps, tx = ax.taps;
        return rowsFirst ? double(sh) * sw + kPixelTap * sh * dw * tx + 4.0 * dh * dw * ty
                         : double(dh) * sw * channels * ty + kPixelTap * dh * dw * tx;
    };
    const std::size_t lineSize = std::size_t(sw) + kRowPadding;
    if (!sameRows && !sameColumns && cost(true) < cost(false)) {
        // Rows first: each source row is filtered along its row once, into a
        // ring of as many rows as a target row takes.
        const std::size_t ringRows = std::size_t(ay.taps);
        const std::size_t ringRow = std::size_t(dw) * 4;
        // The 256-bit loop reads R, G, B rows as they are; a row it would read
        // past the picture's end from (the last) is read from a copy with
        // room after its end. Other forms, and every row for the 128-bit
        // loop, are widened to 32 bits first.
        bool vector = false;
#if defined(ZD_AVX2_PATHS)
        vector = ax.whole && ax.taps <= 8 && !ax.pairs.empty() && UseAvx2();
#endif
        constexpr std::size_t kReadPast = 16;
        const std::size_t rgbRow = std::size_t(sw) * 3;
        if (!Fit(ring16, ringRows * ringRow) || !Fit(line, channels == 3 && vector ? 0 : lineSize) ||
            !Fit(packed, channels == 3 && vector ? rgbRow + kReadPast : 0) || !Fit(rows16, ringRows))
            return {};
        if (channels == 3 && vector)
            std::fill(packed.begin() + std::ptrdiff_t(rgbRow), packed.end(), std::uint8_t(0));
        else
            std::fill(line.begin() + sw, line.end(), 0u);
        int held[64];
        std::vector<int> heldMore;
        int *heldRow = held;
        if (ringRows > std::size(held)) {
            heldMore.assign(ringRows, -1);
            heldRow = heldMore.data();
        } else {
            std::fill(held, held + ringRows, -1);
        }
        const auto filtered = [&](int y) {
            const std::size_t slot = std::size_t(y) % ringRows;
            std::int16_t *r = ring16.data() + slot * ringRow;
            if (heldRow[slot] == y)
                return static_cast<const std::int16_t *>(r);
            const std::uint8_t *in = src.constScanLine(y);
            int bytes = 3;
            if (channels != 3 || !vector) {
                ExpandRow(in, channels, line.data(), sw);
                in = reinterpret_cast<const std::uint8_t *>(line.data());
                bytes = 4;
            } else {
                const std::size_t after = std::size_t(src.sizeInBytes()) - std::size_t(in - src.constBits()) - rgbRow;
                if (after < kReadPast) {
                    std::memcpy(packed.data(), in, rgbRow);
                    in = packed.data();
                }
            }
            int x = 0;
#if defined(ZD_AVX2_PATHS)
            if (vector) {
                const bool one = Quads(ax) == 1;
                x = bytes == 3 ? (one ? RowMidAvx2<1, 3>(ax, in, r, dw) : RowMidAvx2<2, 3>(ax, in, r, dw))
                               : (one ? RowMidAvx2<1, 4>(ax, in, r, dw) : RowMidAvx2<2, 4>(ax, in, r, dw));
            }
#endif
#if defined(__SSE2__)
            if (!vector && RowSse2Whole<true>(ax, line.data(), r, 0, dw))
                x = dw;
#endif
            RowMidPlain(ax, in, bytes, r, x, dw);
            heldRow[slot] = y;
            return static_cast<const std::int16_t *>(r);
        };
        for (int y = 0; y < dh; ++y) {
            const int first = ay.first[std::size_t(y)], count = ay.count[std::size_t(y)];
            for (int k = 0; k < count; ++k)
                rows16[std::size_t(k)] = filtered(first + k);
            ColumnsMid(rows16.data(), ay.weights.data() + std::size_t(y) * std::size_t(ay.taps), count,
                       out.scanLine(y), ringRow);
        }
        return out;
    }

    // Columns first, straight from the decoded rows in their own format, then
    // along the row: in a 32-bit, padded line when the width changes, or
    // straight into the picture when it stays. The alpha bytes of 32-bit
    // sources are filtered with the rest and stay 255, as every row of
    // weights sums to exactly one.
    const std::size_t srcRow = std::size_t(sw) * std::size_t(channels);
    if (!Fit(ring16, 0) || !Fit(rows16, 0) || !Fit(line, sameColumns ? 0 : lineSize) ||
        !Fit(packed, sameRows || channels == 4 ? 0 : srcRow) || !Fit(rows, sameRows ? 0 : std::size_t(ay.taps)))
        return {};
    if (!sameColumns)
        std::fill(line.begin() + sw, line.end(), 0u);
    for (int y = 0; y < dh; ++y) {
        QRgb *target = reinterpret_cast<QRgb *>(out.scanLine(y));
        QRgb *wide = sameColumns ? target : line.data();
        if (sameRows) {
            ExpandRow(src.constScanLine(y), channels, wide, sw);
        } else {
            const int first = ay.first[std::size_t(y)], count = ay.count[std::size_t(y)];
            for (int k = 0; k < count; ++k)
                rows[std::size_t(k)] = src.constScanLine(first + k);
            const std::int16_t *w = ay.weights.data() + std::size_t(y) * std::size_t(ay.taps);
            if (channels == 4) {
                Columns(rows.data(), w, count, reinterpret_cast<std::uint8_t *>(wide), srcRow);
            } else {
                Columns(rows.data(), w, count, packed.data(), srcRow);
                ExpandRow(packed.data(), channels, wide, sw);
            }
        }
        if (!sameColumns)
            Row(ax, line.data(), target, dw);
    }
    return out;
}

} // namespace zd::playback
