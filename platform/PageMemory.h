// PageMemory: large blocks of whole memory pages, for the XML reader's arena.
#pragma once

#include <cstddef>

namespace qd::platform {

// Size of the pages the blocks are made of.
constexpr std::size_t kPageSize = 4096;

// A new zero-filled block of at least size bytes, aligned to a page and taken straight from the system (not
// from the heap), so that FreePages gives it back to the system whole; nullptr when there is no memory. With
// populate the system is asked to map every page at once (a block about to be filled completely then costs
// one call instead of a fault per page).
void* AllocatePages(std::size_t size, bool populate);

// Gives back a block of AllocatePages; size is the size it was asked for.
void FreePages(void* memory, std::size_t size);

// Advice for a large block that is about to be filled (one from the heap, say): the system is asked to
// map the whole pages inside it at once instead of one fault per page. Nothing changes for the block's
// owner, who frees it as before; where the system cannot, the block stays as it was.
void PrepareLargeBlock(void* memory, std::size_t size);

} // namespace qd::platform
