#pragma once
// Memory for pictures. A picture of megabytes from the general allocator
// arrives as fresh pages that fault in one by one as the decoder or the
// filter first writes them; on a virtual machine each of those faults can
// cost more than the writing (an 8 MB picture took 25-30 ms of faults on the
// machines we measure on). Large blocks come instead straight from the kernel,
// aligned for huge pages where it has them and populated in one call (1 ms
// there); small ones come from the general allocator.

#include <cstddef>
#include <new>

namespace zd::container {

// A block of `bytes` (null when there is no memory), given back to
// FreePixels with the same size.
void *AllocatePixels(std::size_t bytes);
void FreePixels(void *block, std::size_t bytes);

// For containers of pixels.
template <typename T>
struct PixelAllocator {
    using value_type = T;

    PixelAllocator() = default;
    template <typename U>
    PixelAllocator(const PixelAllocator<U> &) noexcept
    {
    }

    T *allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        void *block = AllocatePixels(n * sizeof(T));
        if (block == nullptr)
            throw std::bad_alloc();
        return static_cast<T *>(block);
    }
    void deallocate(T *block, std::size_t n) noexcept { FreePixels(block, n * sizeof(T)); }

    template <typename U>
    bool operator==(const PixelAllocator<U> &) const noexcept
    {
        return true;
    }
};

} // namespace zd::container
