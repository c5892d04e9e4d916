// XmlArena: the memory that one load places its nodes, attributes and lists in (internal to the XML
// reader).
// The document owns the arena; the arena owns its chunks and frees them when it goes.
#pragma once

#include <cstddef>
#include <vector>

namespace qd::xml {

// Memory for the nodes, attributes and lists that a load makes: they are placed one after another in large
// chunks instead of one heap block each. Such an object is destroyed like any other (its operator
// delete runs the destructor and leaves the memory alone). The chunks go when the document is cleared
// (a load begins with that) or destroyed, by which time every node and attribute placed here is gone:
// the parser puts them only into the document's own tree, and nothing is taken out of a tree alive.
class TXmlArena {
public:
    TXmlArena() = default;
    ~TXmlArena();
    TXmlArena(const TXmlArena&) = delete;
    TXmlArena& operator=(const TXmlArena&) = delete;

    // Room for an object of that size with the alignment of a pointer.
    void* Allocate(std::size_t size) {
        size = (size + alignof(void*) - 1) & ~(alignof(void*) - 1);
        if (static_cast<std::size_t>(FEnd - FNext) < size)
            NewChunk(size);
        void* result = FNext;
        FNext += size;
        return result;
    }
    // Marks the memory of a destroyed object as unusable for the address sanitizer.
    static void Release(void* memory, std::size_t size);

private:
    struct TChunk {
        std::byte* memory;
        std::size_t size;
    };
    void NewChunk(std::size_t size);
    std::vector<TChunk> FChunks; // owned; each twice the size of the last, up to 2 MiB
    std::byte* FNext = nullptr;
    std::byte* FEnd = nullptr;
};

} // namespace qd::xml
