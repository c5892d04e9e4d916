// The page memory of the XML reader's arena, the same contract on both systems: blocks of whole pages,
// zeroed and given back whole, and the advice for a large block that changes nothing its owner sees.
#include "platform/PageMemory.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace qd::platform;

namespace {

TEST(PageMemory, BlocksAreAlignedZeroedAndWritable) {
    for (const bool populate : {false, true}) {
        for (const std::size_t size :
             {std::size_t{1}, kPageSize, std::size_t{64 * 1024 + 1}, std::size_t{2} << 20}) {
            auto* block = static_cast<unsigned char*>(AllocatePages(size, populate));
            ASSERT_NE(block, nullptr) << size;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kPageSize, 0u) << size;
            EXPECT_EQ(block[0], 0) << size;
            EXPECT_EQ(block[size - 1], 0) << size;
            std::memset(block, 0xA5, size);
            EXPECT_EQ(block[0], 0xA5) << size;
            EXPECT_EQ(block[size - 1], 0xA5) << size;
            FreePages(block, size);
        }
    }
    FreePages(nullptr, kPageSize);
}

TEST(PageMemory, LargeBlockAdviceKeepsTheBlockAndItsNeighbours) {
    // A heap block with data of its own and next to others, below a page and of several megabytes,
    // placed off any page boundary.
    for (const std::size_t size : {std::size_t{1000}, std::size_t{2} << 20, std::size_t{5} << 20}) {
        std::vector<unsigned char> heap(size + 2 * kPageSize + 3);
        for (std::size_t i = 0; i < heap.size(); ++i)
            heap[i] = static_cast<unsigned char>(i * 7);
        unsigned char* block = heap.data() + kPageSize + 3;
        PrepareLargeBlock(block, size);
        for (std::size_t i = 0; i < heap.size(); ++i)
            ASSERT_EQ(heap[i], static_cast<unsigned char>(i * 7)) << size << " at " << i;
        std::memset(block, 0x5A, size);
        EXPECT_EQ(block[size - 1], 0x5A);
        EXPECT_EQ(heap[kPageSize + 2], static_cast<unsigned char>((kPageSize + 2) * 7));
    }
    PrepareLargeBlock(nullptr, std::size_t{4} << 20);
}

} // namespace
