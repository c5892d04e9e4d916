#include "platform/PageMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <utility>

namespace qd::platform {

namespace {

constexpr std::size_t kHugePageSize = 2 * 1024 * 1024;

// Maps size bytes starting on a huge-page boundary: a larger range is mapped and its ends trimmed, so
// that exactly [result, result + size) stays mapped and FreePages can give it back as usual.
void* MapAlignedToHugePages(std::size_t size) {
    const std::size_t mapped = size + kHugePageSize;
    void* memory = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t aligned = (start + kHugePageSize - 1) & ~(std::uintptr_t(kHugePageSize) - 1);
    if (aligned > start)
        ::munmap(memory, aligned - start);
    const std::uintptr_t tail = aligned + size;
    if (start + mapped > tail)
        ::munmap(reinterpret_cast<void*>(tail), start + mapped - tail);
    return reinterpret_cast<void*>(aligned);
}

} // namespace

void* AllocatePages(std::size_t size, bool populate) {
    if (populate && size % kHugePageSize == 0) {
        // Whole huge pages: the system hands out each 2 MiB at once (one fault, one page to clear)
        // instead of 512 pages of 4 KiB; where it has none to spare, ordinary pages serve as before.
        void* memory = MapAlignedToHugePages(size);
        if (!memory)
            return nullptr;
        ::madvise(memory, size, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
        ::madvise(memory, size, MADV_POPULATE_WRITE);
#endif
        return memory;
    }
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0);
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void FreePages(void* memory, std::size_t size) {
    if (memory)
        ::munmap(memory, size);
}

void PrepareLargeBlock(void* memory, std::size_t size) {
    if (!memory)
        return;
    // Whole huge pages inside the block, then whole pages: the pages at the block's ends may hold
    // other data of the heap, and making them present changes nothing for it.
    const auto inside = [start = reinterpret_cast<std::uintptr_t>(memory), size](std::size_t unit) {
        const std::uintptr_t mask = ~(std::uintptr_t(unit) - 1);
        const std::uintptr_t first = (start + unit - 1) & mask;
        const std::uintptr_t end = (start + size) & mask;
        return std::pair{reinterpret_cast<void*>(first), end > first ? end - first : 0};
    };
    if (const auto [huge, hugeSize] = inside(kHugePageSize); hugeSize > 0)
        ::madvise(huge, hugeSize, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
    if (const auto [pages, pagesSize] = inside(kPageSize); pagesSize > 0)
        ::madvise(pages, pagesSize, MADV_POPULATE_WRITE);
#endif
}

} // namespace qd::platform
