#include "platform/PageMemory.h"

#include <cstdlib>
#include <sys/mman.h>

namespace qd::platform {

void* AllocatePages(std::size_t size, bool populate) {
    const std::size_t rounded = (size + kPageSize - 1) & ~(kPageSize - 1);
    void* memory = std::aligned_alloc(kPageSize, rounded);
#if defined(MADV_POPULATE_WRITE)
    // An older kernel refuses the hint; the pages then come one fault at a time.
    if (memory && populate)
        ::madvise(memory, rounded, MADV_POPULATE_WRITE);
#else
    (void)populate;
#endif
    return memory;
}

void FreePages(void* memory) {
    std::free(memory);
}

} // namespace qd::platform
