#include "container/PixelMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace zd::container {

namespace {

// From this size on a block comes from the kernel: the size of a huge page
// on x86-64 and of the blocks glibc itself would map.
constexpr std::size_t kLarge = 2u << 20;

std::size_t WholePages(std::size_t bytes)
{
    static const std::size_t page = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? std::size_t(size) : std::size_t(4096);
    }();
    return (bytes + page - 1) / page * page;
}

} // namespace

void *AllocatePixels(std::size_t bytes)
{
    if (bytes < kLarge)
        return std::malloc(bytes == 0 ? 1 : bytes);
    if (bytes > std::size_t(-1) - 2 * kLarge)
        return nullptr;
    // Mapped with room to start on a huge page's boundary; the rest is
    // unmapped again, so the block holds no more than its own pages.
    const std::size_t length = WholePages(bytes);
    void *mapped = mmap(nullptr, length + kLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    char *const raw = static_cast<char *>(mapped);
    const std::size_t lead = (kLarge - reinterpret_cast<std::uintptr_t>(raw) % kLarge) % kLarge;
    char *const block = raw + lead;
    if (lead > 0)
        munmap(raw, lead);
    munmap(block + length, kLarge - lead); // lead < kLarge: some is always left after
    // Both are hints: a kernel without huge pages, or older than the populate
    // call, gives ordinary pages that fault in as they are written.
#if defined(MADV_HUGEPAGE)
    madvise(block, length, MADV_HUGEPAGE);
#endif
#if defined(MADV_POPULATE_WRITE)
    madvise(block, length, MADV_POPULATE_WRITE);
#endif
    return block;
}

void FreePixels(void *block, std::size_t bytes)
{
    if (block == nullptr)
        return;
    if (bytes < kLarge)
        std::free(block);
    else
        munmap(block, WholePages(bytes));
}

} // namespace zd::container
