#include "platform/PageMemory.h"

#include "platform/windows/WinHandle.h"

namespace qd::platform {

// Committed pages are mapped on first touch; the system offers no cheaper way to fill them at once.
void* AllocatePages(std::size_t size, bool /*populate*/) {
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreePages(void* memory) {
    if (memory)
        VirtualFree(memory, 0, MEM_RELEASE);
}

} // namespace qd::platform
