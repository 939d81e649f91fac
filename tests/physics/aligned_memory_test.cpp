#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "graphics/core/engine/engine_instance.h"
#include "physics/utils/aligned_memory.h"
#include "tests/physics/physics_test_engine.h"

namespace {

using AlignedMemoryTest = qfptest::PhysicsEngineTest;

TEST_F(AlignedMemoryTest, AlignedBlocksKeepTheirAdvanceInTheByteBefore) {
    for (std::uint32_t alignment : {1u, 4u, 16u, 64u, 255u}) {
        auto* p = static_cast<std::uint8_t*>(QfpMemAlignedAlloc(96, alignment, qfpMEMHINTOBJECT));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u);
        EXPECT_GE(p[-1], 1u);
        EXPECT_LE(p[-1], alignment);
        std::memset(p, 0x5A, 96);  // the whole size is usable (ASan watches the end)
        EXPECT_EQ(QfCountingAllocator::blocks.count(p - p[-1]), 1u);
        EXPECT_EQ(QfCountingAllocator::blocks[p - p[-1]], qfpMEMHINTOBJECT);
        QfpMemAlignedFree(p);
    }
    QfpMemAlignedFree(nullptr);
}

TEST_F(AlignedMemoryTest, FailuresAndImpossibleAlignmentsAnswerNull) {
    FailAllocation(1);
    EXPECT_EQ(QfpMemAlignedAlloc(96, 16, qfpMEMHINTOBJECT), nullptr);
    FailAllocation(0);
    const auto before = QfCountingAllocator::blocks.size();
    EXPECT_EQ(QfpMemAlignedAlloc(96, 0, qfpMEMHINTOBJECT), nullptr);
    EXPECT_EQ(QfpMemAlignedAlloc(96, 256, qfpMEMHINTOBJECT), nullptr);
    EXPECT_EQ(QfpMemAlignedAlloc(SIZE_MAX - 8, 16, qfpMEMHINTOBJECT), nullptr);
    EXPECT_EQ(QfCountingAllocator::blocks.size(), before);
}

TEST_F(AlignedMemoryTest, FillSetsEveryByte) {
    std::uint8_t bytes[10] = {};
    EXPECT_EQ(QfpMemFill(bytes + 1, 0xC3, 8), bytes + 1);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 0xC3);
    EXPECT_EQ(bytes[8], 0xC3);
    EXPECT_EQ(bytes[9], 0);
}

// Memory functions that hand out one block at a chosen address, to see the
// advance computed from addresses a heap rarely gives.
struct FixedBlock {
    static inline std::uint8_t* next = nullptr;
    static inline void* freed = nullptr;
    static void* Allocate(size_t, std::uint32_t) { return next; }
    static void Free(void* block) { freed = block; }
};

TEST_F(AlignedMemoryTest, AdvanceIsComputedFromTheWholeAddress) {
    // A page whose address has bit 31 set: a 32-bit signed remainder of it is
    // negative, which would advance the block past its end. The first free
    // one of a few such addresses (the sanitizers own some ranges).
    void* mapped = MAP_FAILED;
    for (std::uintptr_t page : {0x500080000000u, 0x200080000000u, 0x7e0080000000u, 0x600080000000u}) {
        mapped = mmap(reinterpret_cast<void*>(page), 4096, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (mapped == reinterpret_cast<void*>(page)) break;
        if (mapped != MAP_FAILED) munmap(mapped, 4096);
        mapped = MAP_FAILED;
    }
    if (mapped == MAP_FAILED) {
        GTEST_SKIP() << "no test page could be mapped at an address with bit 31 set";
    }
    ASSERT_NE(reinterpret_cast<std::uintptr_t>(mapped) & 0x80000000u, 0u);
    const QfMemoryFunctions saved = QfEngine->memoryFunctions;
    QfEngine->memoryFunctions.allocate = FixedBlock::Allocate;
    QfEngine->memoryFunctions.free = FixedBlock::Free;

    struct Case {
        std::uintptr_t offset;
        std::uint32_t advance;
    } cases[] = {{0, 16}, {4, 12}, {15, 1}, {16, 16}};
    for (const Case& c : cases) {
        FixedBlock::next = static_cast<std::uint8_t*>(mapped) + c.offset;
        auto* p = static_cast<std::uint8_t*>(QfpMemAlignedAlloc(96, 16, qfpMEMHINTOBJECT));
        EXPECT_EQ(p, FixedBlock::next + c.advance) << c.offset;
        EXPECT_EQ(p[-1], c.advance) << c.offset;
        QfpMemAlignedFree(p);
        EXPECT_EQ(FixedBlock::freed, FixedBlock::next) << c.offset;
    }
    QfEngine->memoryFunctions = saved;
    munmap(mapped, 4096);
}

} // namespace
