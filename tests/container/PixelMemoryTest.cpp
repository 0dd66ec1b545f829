#include "container/Bitmap.h"
#include "container/PixelMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using zd::container::AllocatePixels;
using zd::container::FreePixels;

// Resident memory of this process, from /proc: what a block really holds.
long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

// Blocks on either side of the size where they start coming from the kernel
// are whole and writable to their last byte; the large ones start on a huge
// page's boundary and hold their own pages, not a rounded-up size.
TEST(PixelMemory, BlocksOfEverySizeAreWholeAndGiveTheirMemoryBack)
{
    constexpr std::size_t kTwoMb = 2u << 20;
    const std::size_t sizes[] = {0, 1, 4095, kTwoMb - 1, kTwoMb, kTwoMb + 1, 1920u * 1080 * 4 + 64, 37u << 20};
    for (const std::size_t bytes : sizes) {
        SCOPED_TRACE(bytes);
        auto *block = static_cast<std::uint8_t *>(AllocatePixels(bytes));
        ASSERT_NE(block, nullptr);
        if (bytes >= kTwoMb)
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kTwoMb, 0u);
        if (bytes > 0) {
            std::memset(block, 0xab, bytes);
            EXPECT_EQ(block[bytes - 1], 0xab);
        }
        FreePixels(block, bytes);
    }

    // 37 MB and a page: held while allocated (populated at once), gone after.
    const std::size_t bytes = (37u << 20) + 4096;
    const long before = ResidentKb();
    void *block = AllocatePixels(bytes);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, bytes);
    const long held = ResidentKb() - before;
    EXPECT_GE(held, long(bytes / 1024) - 64);
    EXPECT_LE(held, long(bytes / 1024) + 2048) << "more than its own pages";
    FreePixels(block, bytes);
    EXPECT_LE(ResidentKb() - before, 1024) << "given back";
}

// A bitmap's pixels still start as zeros and copy as values.
TEST(PixelMemory, BitmapPixelsBehaveAsAPlainVector)
{
    zd::container::Bitmap a;
    a.pixels.resize(3u << 20);
    EXPECT_EQ(a.pixels.front(), 0);
    EXPECT_EQ(a.pixels.back(), 0);
    a.pixels.back() = 7;
    zd::container::Bitmap b = a;
    EXPECT_EQ(b.pixels, a.pixels);
    b.pixels.back() = 8;
    EXPECT_NE(b.pixels, a.pixels);
}

} // namespace
