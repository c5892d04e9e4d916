// PageMemory: large blocks of whole memory pages, for the XML reader's arena.
#pragma once

#include <cstddef>

namespace qd::platform {

// Size of the pages the blocks are made of.
constexpr std::size_t kPageSize = 4096;

// A new block of at least size bytes, aligned to a page; nullptr when there is no memory. With
// populate the system is asked to map every page at once (a hint: a block about to be filled
// completely then costs one call instead of a fault per page).
void* AllocatePages(std::size_t size, bool populate);

// Gives back a block of AllocatePages.
void FreePages(void* memory);

} // namespace qd::platform
