#include "xml/XmlArena.h"

#include "platform/PageMemory.h"

#include <algorithm>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QD_XML_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QD_XML_ASAN 1
#endif
#endif
#if defined(QD_XML_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace qd::xml {

namespace {
constexpr std::size_t FirstArenaChunk = 64 * 1024;
constexpr std::size_t LargestArenaChunk = 2 * 1024 * 1024;
constexpr std::size_t PageSize = platform::kPageSize;
} // namespace

TXmlArena::~TXmlArena() {
    for (const TChunk& chunk : FChunks) {
#if defined(QD_XML_ASAN)
        ASAN_UNPOISON_MEMORY_REGION(chunk.memory, chunk.size);
#endif
        platform::FreePages(chunk.memory, chunk.size);
    }
}

// Chunks are pages taken straight from the system and given back to it whole when the arena goes, so that one
// load after another in the same process costs no more memory than the first: heap blocks of this size would
// stay with the allocator, fragmented by what the next load allocates in between.
void TXmlArena::NewChunk(std::size_t size) {
    std::size_t chunkSize =
        FChunks.empty() ? FirstArenaChunk : std::min(FChunks.back().size * 2, LargestArenaChunk);
    chunkSize = (std::max(chunkSize, size) + PageSize - 1) & ~(PageSize - 1);
    FChunks.reserve(FChunks.size() + 1);
    // A large document fills many full-size chunks: mapping each one's pages in a single call instead
    // of one page fault per 4 KiB page takes a fifth off the first load of a 100 MB file.
    void* memory = platform::AllocatePages(chunkSize, chunkSize >= LargestArenaChunk);
    if (!memory)
        throw std::bad_alloc();
    FChunks.push_back({static_cast<std::byte*>(memory), chunkSize});
    FNext = FChunks.back().memory;
    FEnd = FNext + chunkSize;
}

void TXmlArena::Release([[maybe_unused]] void* memory, [[maybe_unused]] std::size_t size) {
#if defined(QD_XML_ASAN)
    ASAN_POISON_MEMORY_REGION(memory, size);
#endif
}

} // namespace qd::xml
