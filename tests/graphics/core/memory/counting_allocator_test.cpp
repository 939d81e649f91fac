// The counting allocator is the strict memory double of the graphics,
// driver, plug-in and physics tests: a free or reallocation of a block it did
// not hand out must fail the test and leave the block untouched.
#include <cstdlib>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/graphics/core/counting_allocator.h"

namespace {

class CountingAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override { QfCountingAllocator::Reset(); }
    void TearDown() override { QfCountingAllocator::Reset(); }
};

TEST_F(CountingAllocatorTest, CountsEveryBlockAndItsHint) {
    void* a = QfCountingAllocator::Allocate(16, 0x30001);
    void* b = QfCountingAllocator::ZeroAllocate(4, 8, 0x30002);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(QfCountingAllocator::live, 2);
    EXPECT_EQ(QfCountingAllocator::blocks.at(a), 0x30001u);
    a = QfCountingAllocator::Reallocate(a, 64, 0x30003);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(QfCountingAllocator::blocks.at(a), 0x30003u);
    EXPECT_EQ(QfCountingAllocator::live, 2);
    void* c = QfCountingAllocator::Reallocate(nullptr, 8, 0x30004);
    EXPECT_EQ(QfCountingAllocator::live, 3);
    QfCountingAllocator::Free(a);
    QfCountingAllocator::Free(b);
    EXPECT_EQ(QfCountingAllocator::Reallocate(c, 0, 0x30004), nullptr);
    QfCountingAllocator::Free(nullptr);
    EXPECT_EQ(QfCountingAllocator::live, 0);
    EXPECT_EQ(QfCountingAllocator::strangers, 0);
    EXPECT_EQ(QfCountingAllocator::allocations, 5);  // every call that could allocate
}

TEST_F(CountingAllocatorTest, AFreeOfAForeignBlockFailsAndLeavesIt) {
    void* own = QfCountingAllocator::Allocate(16, 0);
    void* foreign = std::malloc(16);
    EXPECT_NONFATAL_FAILURE(QfCountingAllocator::Free(foreign), "did not hand out");
    // An address inside an own block is not the block either. Held in a
    // volatile so the optimiser does not warn of the free the check refuses.
    void* volatile inside = static_cast<char*>(own) + 4;
    EXPECT_NONFATAL_FAILURE(QfCountingAllocator::Free(inside), "did not hand out");
    EXPECT_EQ(QfCountingAllocator::strangers, 2);
    EXPECT_EQ(QfCountingAllocator::live, 1);
    std::free(foreign);  // still ours to free: the allocator left it alone
    QfCountingAllocator::Free(own);
    EXPECT_EQ(QfCountingAllocator::live, 0);
}

TEST_F(CountingAllocatorTest, ASecondFreeFails) {
    void* block = QfCountingAllocator::Allocate(16, 0);
    QfCountingAllocator::Free(block);
    EXPECT_NONFATAL_FAILURE(QfCountingAllocator::Free(block), "did not hand out");
    EXPECT_EQ(QfCountingAllocator::strangers, 1);
    EXPECT_EQ(QfCountingAllocator::live, 0);
}

TEST_F(CountingAllocatorTest, AReallocationOfAForeignOrFreedBlockFailsAndAnswersNull) {
    void* foreign = std::malloc(16);
    void* grown = foreign;
    EXPECT_NONFATAL_FAILURE(grown = QfCountingAllocator::Reallocate(foreign, 64, 0),
                            "reallocation of a block");
    EXPECT_EQ(grown, nullptr);
    std::free(foreign);
    void* block = QfCountingAllocator::Allocate(16, 0);
    QfCountingAllocator::Free(block);
    EXPECT_NONFATAL_FAILURE(grown = QfCountingAllocator::Reallocate(block, 64, 0),
                            "reallocation of a block");
    EXPECT_EQ(grown, nullptr);
    EXPECT_EQ(QfCountingAllocator::strangers, 2);
    EXPECT_EQ(QfCountingAllocator::live, 0);
    EXPECT_EQ(QfCountingAllocator::allocations, 1);  // refused calls allocate nothing
}

TEST_F(CountingAllocatorTest, TheFailingAllocationAnswersNullAndCountsNothingLive) {
    QfCountingAllocator::failAt = 2;
    void* a = QfCountingAllocator::Allocate(8, 0);
    EXPECT_EQ(QfCountingAllocator::Reallocate(a, 32, 0), nullptr);
    EXPECT_EQ(QfCountingAllocator::live, 1);
    EXPECT_EQ(QfCountingAllocator::blocks.count(a), 1u);  // the old block stays
    QfCountingAllocator::Free(a);
    EXPECT_EQ(QfCountingAllocator::live, 0);
}

// Through the engine: a block freed twice by engine code fails the test.
TEST(CountingAllocatorEngine, ADoubleFreeThroughTheEngineFails) {
    QfCountingAllocator::Reset();
    const QfMemoryFunctions functions = QfCountingAllocator::Functions();
    ASSERT_TRUE(QfMemoryOpen(&functions));
    void* block = QfMalloc(32, 0x30001);
    ASSERT_NE(block, nullptr);
    QfFree(block);
    EXPECT_NONFATAL_FAILURE(QfFree(block), "did not hand out");
    QfMemoryClose();
    EXPECT_EQ(QfCountingAllocator::live, 0);
    QfEngine->memoryFunctions = QfMemoryFunctionsCLibrary;
    QfCountingAllocator::Reset();
}

}  // namespace
