/*
 * Tests the pool allocator that chains to a parent allocator. A pool's size rounds up to a
 * multiple of eight, and each allocation takes a multiple of eight. Requests the pool cannot serve
 * fall through to its parent, and Allocate returns whichever allocator served the request. The
 * root allocator's Free returns the allocator that owned a pointer. Other tests cover the host's
 * limit of ten child pools, the engine-wide pool, host setup run again, and allocation hooks.
 */
#include "ai/core/memory/allocator.h"

#include <cstdint>
#include <vector>

#include "ai/core/memory/ai_memory.h"
#include "tests/ai/core/ai_test_fixture.h"

namespace Tavo {
namespace {

class AllocatorTest : public AiMemoryTest {};

// Byte distance of p from the start of the pool's block.
std::size_t OffsetOf(const CPoolAllocator& pool, const void* p) {
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) -
                                    static_cast<const std::uint8_t*>(pool.GetBlock()));
}

// 10 rounds up to 16, and each 5-byte request takes 8, at offsets 0 and 8. The offset then equals
// the size, so the 1-byte request goes to the host as one new host allocation.
TEST_F(AllocatorTest, PoolOfTenRoundsToSixteenThenFallsThroughToTheHost) {
    const std::size_t liveAtStart = aihost::Memory().liveBlocks;
    CChainedAllocator* host = GetCurrentAllocator();
    auto* pool = new CPoolAllocator(10, host, 0);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetSize(), 16u);

    void* first = nullptr;
    void* second = nullptr;
    void* third = nullptr;
    EXPECT_EQ(pool->Allocate(5, first), pool);
    EXPECT_EQ(pool->Allocate(5, second), pool);
    EXPECT_EQ(OffsetOf(*pool, first), 0u);
    EXPECT_EQ(OffsetOf(*pool, second), 8u);
    const std::size_t hostAllocations = aihost::Memory().allocations;
    EXPECT_EQ(pool->Allocate(1, third), host);
    EXPECT_EQ(aihost::Memory().allocations, hostAllocations + 1);

    // Frees inside the pool are no-ops; the host's own block goes back.
    EXPECT_EQ(GetRootAllocator()->Free(second), pool);
    // Freeing second does not rewind the offset, so its 8 bytes are not reused.
    EXPECT_EQ(pool->GetOffset(), 16u);
    EXPECT_EQ(GetRootAllocator()->Free(third), host);
    delete pool;
    // Deleting the pool returns its block and the pool object, restoring the starting live count.
    EXPECT_EQ(aihost::Memory().liveBlocks, liveAtStart);
    EXPECT_EQ(aihost::Memory().unknownFrees, 0u);
}

// Even a zero-byte request advances the offset by one 8-byte unit.
TEST_F(AllocatorTest, ZeroByteAllocationTakesEightBytes) {
    auto* pool = new CPoolAllocator(64, GetCurrentAllocator(), 0);
    void* p = nullptr;
    pool->Allocate(0, p);
    EXPECT_EQ(pool->GetOffset(), 8u);
    delete pool;
}

// Rounding SIZE_MAX or SIZE_MAX - 3 up to eight would wrap past zero. Both requests are refused
// and the offset stays 0. For a pool of SIZE_MAX - 2 the rounding wraps to 0, so the pool gets no
// block.
TEST_F(AllocatorTest, HugeRequestsNeitherWrapNorSucceed) {
    auto* pool = new CPoolAllocator(64, GetCurrentAllocator(), 0);
    EXPECT_EQ(pool->RawAlloc(SIZE_MAX), nullptr);
    EXPECT_EQ(pool->RawAlloc(SIZE_MAX - 3), nullptr);
    EXPECT_EQ(pool->GetOffset(), 0u);
    delete pool;
    auto* wrapped = new CPoolAllocator(SIZE_MAX - 2, GetCurrentAllocator(), 0);
    EXPECT_EQ(wrapped->GetSize(), 0u);
    delete wrapped;
}

// Once the host has ten child pools, an eleventh gets size 0 and no block. Its RawAlloc fails, but
// Allocate falls through to the host, so the pointer is freed with AiFree.
TEST_F(AllocatorTest, PoolThatCannotBecomeAChildIsRefused) {
    // The host takes ten pools, as the game configures it.
    const std::size_t liveAtStart = aihost::Memory().liveBlocks;
    std::vector<CPoolAllocator*> pools;
    for (int i = 0; i < 10; ++i) {
        pools.push_back(new CPoolAllocator(32, &CHostAllocator::Instance(), 0));
        ASSERT_EQ(pools.back()->GetSize(), 32u) << i;
    }
    const std::size_t live = aihost::Memory().liveBlocks;
    auto* refused = new CPoolAllocator(32, &CHostAllocator::Instance(), 0);
    EXPECT_EQ(refused->GetSize(), 0u);
    EXPECT_EQ(aihost::Memory().liveBlocks, live + 1);  // only the pool object itself
    void* p = nullptr;
    EXPECT_EQ(refused->RawAlloc(8), nullptr);
    EXPECT_EQ(refused->Allocate(8, p), &CHostAllocator::Instance());  // falls through
    AiFree(p);
    delete refused;
    for (auto* pool : pools) delete pool;
    EXPECT_EQ(aihost::Memory().liveBlocks, liveAtStart);
}

// Size 0 is refused, and after one successful creation a second call fails. The pool becomes the
// current allocator, so AiStrDup's copy makes no host allocation and is owned by the pool.
TEST_F(AllocatorTest, CreatePoolOnceAndServeEveryAllocationFromIt) {
    EXPECT_FALSE(AiCreatePool(0, 100));
    ASSERT_TRUE(AiCreatePool(1024, 100));
    EXPECT_FALSE(AiCreatePool(1024, 100));
    CChainedAllocator* pool = GetPoolAllocator();
    EXPECT_EQ(GetCurrentAllocator(), pool);
    const std::size_t hostAllocations = aihost::Memory().allocations;
    char* text = AiStrDup("pooled");
    EXPECT_EQ(aihost::Memory().allocations, hostAllocations);
    EXPECT_EQ(GetRootAllocator()->Free(text), pool);
}

// Running host Setup again keeps the pool registered, so the root still resolves the pooled
// pointer and nothing reaches the host as an unknown free.
TEST_F(AllocatorTest, SetupAgainKeepsRegisteredPools) {
    ASSERT_TRUE(AiCreatePool(256, 0));
    void* pooled = AiAlloc(16);
    CHostAllocator::Instance().Setup(0, aihost::HostAllocate, aihost::HostFree);
    EXPECT_EQ(GetRootAllocator()->Free(pooled), GetPoolAllocator());
    EXPECT_EQ(aihost::Memory().unknownFrees, 0u);
}

// Allocators passed to the allocation and free hooks, in call order. The hook lambdas capture
// nothing, so they reach this log through the global.
struct HookLog {
    std::vector<CAllocator*> served;
    std::vector<CAllocator*> taken;
};
HookLog gHooks;

// Frees are exactly two: a to the host, then b to the pool. Allocations may include more host
// calls, so only the first and last are checked.
TEST_F(AllocatorTest, HooksSeeTheServingAllocator) {
    SetAllocationHooks([](void*, std::size_t, CAllocator* by) { gHooks.served.push_back(by); },
                       [](void*, CAllocator* by) { gHooks.taken.push_back(by); });
    void* a = AiAlloc(16);
    AiFree(a);
    ASSERT_TRUE(AiCreatePool(256, 100));
    void* b = AiAlloc(16);
    AiFree(b);
    SetAllocationHooks(nullptr, nullptr);
    // a, then the pool's own memory from the host, then b from the pool.
    ASSERT_GE(gHooks.served.size(), 3u);
    EXPECT_EQ(gHooks.served.front(), &CHostAllocator::Instance());
    EXPECT_EQ(gHooks.served.back(), GetPoolAllocator());
    ASSERT_EQ(gHooks.taken.size(), 2u);
    EXPECT_EQ(gHooks.taken[0], &CHostAllocator::Instance());
    EXPECT_EQ(gHooks.taken[1], GetPoolAllocator());
}

}  // namespace
}  // namespace Tavo
