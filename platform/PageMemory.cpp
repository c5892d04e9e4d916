#include "platform/PageMemory.h"

#include <sys/mman.h>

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

} // namespace qd::platform
