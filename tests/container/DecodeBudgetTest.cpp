// A budget shared by several decodes: every scan is charged to it, a decode
// that would overrun it fails before the scan's data is read, and its memory
// bound holds libjpeg's whole-image buffers.

#include "container/JpegDecoder.h"
#include "tests/support/KqcFixtures.h"

#include <gtest/gtest.h>

#include <string>

using namespace zdtest;
using zd::container::DecodeBudget;
using zd::container::DecodeOptions;
using zd::container::JpegDecoder;

namespace {

// The work one decode charges, found by decoding with a budget to spare.
std::uint64_t costOf(const Bytes &jpeg)
{
    JpegDecoder decoder;
    zd::container::Bitmap picture;
    DecodeBudget budget;
    budget.work = UINT64_MAX / 2;
    DecodeOptions options;
    options.budget = &budget;
    decoder.decode(jpeg.data(), jpeg.size(), picture, options);
    return UINT64_MAX / 2 - budget.work;
}

} // namespace

TEST(DecodeBudget, SharedWorkRunsOutAcrossDecodes)
{
    const Bytes progressive = Jpeg(Gradient(256, 128, zd::container::PixelFormat::Rgb24), 90, true);
    const Bytes baseline = Jpeg(Gradient(256, 128, zd::container::PixelFormat::Grey8), 90, false);
    const std::uint64_t cost = costOf(progressive);
    // Each scan pays for every block it covers: 512 blocks of grey in one
    // scan of 64 coefficients, plus the visit of each block.
    EXPECT_EQ(costOf(baseline), 512u * (64 + 8));
    EXPECT_GT(cost, 3 * 512u * (64 + 8)); // three components, several scans each

    JpegDecoder decoder;
    zd::container::Bitmap picture;
    DecodeBudget budget;
    budget.work = 2 * cost;
    DecodeOptions options;
    options.budget = &budget;
    decoder.decode(progressive.data(), progressive.size(), picture, options);
    decoder.decode(progressive.data(), progressive.size(), picture, options);
    EXPECT_EQ(budget.work, 0u);
    EXPECT_FALSE(budget.exhausted);

    // Nothing left: the next decode fails at its first scan, with the picture
    // of the last good one kept.
    try {
        decoder.decode(baseline.data(), baseline.size(), picture, options);
        ADD_FAILURE() << "decoded without budget";
    } catch (const zd::container::EJpegRefused &e) {
        EXPECT_EQ(e.code(), 41);
        EXPECT_NE(std::string(e.what()).find("work allowed for these frames together is spent"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(budget.exhausted);
    EXPECT_EQ(picture.width, 256);
    EXPECT_EQ(picture.format, zd::container::PixelFormat::Rgb24);

    // One unit short of a whole decode stops it at its last scan.
    budget = DecodeBudget{};
    budget.work = cost - 1;
    EXPECT_THROW(decoder.decode(progressive.data(), progressive.size(), picture, options), zd::container::EJPEG);
    EXPECT_TRUE(budget.exhausted);
    EXPECT_LT(budget.work, cost);

    // Without a budget the same decoder decodes as ever.
    decoder.decode(progressive.data(), progressive.size(), picture);
}

TEST(DecodeBudget, MemoryBoundsTheProgressiveBuffers)
{
    // 512 x 512 grey: 4096 blocks of 64 two-byte coefficients, 512 KB.
    const Bytes progressive = Jpeg(Gradient(512, 512, zd::container::PixelFormat::Grey8), 90, true);
    JpegDecoder decoder;
    zd::container::Bitmap picture;
    DecodeBudget budget;
    budget.work = UINT64_MAX / 2;
    budget.maxMemory = 256 * 1024;
    DecodeOptions options;
    options.budget = &budget;
    EXPECT_THROW(decoder.decode(progressive.data(), progressive.size(), picture, options), zd::container::EJPEG);
    EXPECT_FALSE(budget.exhausted);
    budget.maxMemory = 2 * 1024 * 1024;
    decoder.decode(progressive.data(), progressive.size(), picture, options);
    EXPECT_EQ(picture.width, 512);
}
