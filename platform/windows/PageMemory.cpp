#include "platform/PageMemory.h"

#include "platform/windows/WinHandle.h"

namespace qd::platform {

// Committed pages are mapped on first touch; the system offers no cheaper way to fill them at once.
void* AllocatePages(std::size_t size, bool /*populate*/) {
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

// A whole reservation is released at once: the size is the system's to know.
void FreePages(void* memory, std::size_t /*size*/) {
    if (memory)
        VirtualFree(memory, 0, MEM_RELEASE);
}

// Committed pages are mapped on first touch, as above; a block stays as it is.
void PrepareLargeBlock(void* /*memory*/, std::size_t /*size*/) {}

} // namespace qd::platform
