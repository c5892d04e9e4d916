#include "platform/PageMemory.h"

#include <sys/mman.h>

#include <cstdint>

namespace qd::platform {

void* AllocatePages(std::size_t size, bool populate) {
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0);
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void FreePages(void* memory, std::size_t size) {
    if (memory)
        ::munmap(memory, size);
}

// Huge pages are not asked for: on the virtual machines measured here a huge page often comes from
// memory the host has taken back, and the first load of a large document then took up to five times
// as long. The pages at the block's ends may hold other data of the heap; making them present changes
// nothing for it, but they are left alone all the same.
void PrepareLargeBlock([[maybe_unused]] void* memory, [[maybe_unused]] std::size_t size) {
#if defined(MADV_POPULATE_WRITE)
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t mask = ~(std::uintptr_t(kPageSize) - 1);
    const std::uintptr_t first = (start + kPageSize - 1) & mask;
    const std::uintptr_t end = (start + size) & mask;
    if (memory && end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#endif
}

} // namespace qd::platform
