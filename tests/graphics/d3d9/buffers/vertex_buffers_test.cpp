/*
 * Exercises the vertex-buffer layer through a driver fixture that logs device calls, and covers
 * two allocators. Shared buffers hand out byte ranges from per-stride blocks and merge freed
 * neighbours back into free ranges. A request too large for a block gets its own buffer of exactly
 * its size. Dynamic buffers rotate through a fixed set of slots: a lock appends with no-overwrite
 * until it no longer fits, then discards the next slot. A new frame empties every slot, a device
 * reset recreates the buffers, and a legacy profile without hardware T&L uses system memory and
 * discards on every lock.
 */
#include <string>
#include <vector>

#include "graphics/d3d9/buffers/vertex_buffers.h"
#include "graphics/d3d9/buffers/vertex_buffers_internal.h"
#include "tests/graphics/d3d9/driver_fixture.h"

using qfd3d9test::DriverTest;
using qfd3d9test::LockFlags;

namespace {

// The length argument of every CreateVertexBuffer logged since the last clear.
std::vector<std::string> CreatedLengths() {
    // The length is the text before the first comma of the logged arguments. A record with no
    // comma yields its whole argument string, because find returns npos.
    std::vector<std::string> lengths;
    for (const auto& call : qfd3d9::CallLogFind("CreateVertexBuffer")) {
        lengths.push_back(call.args.substr(0, call.args.find(',')));
    }
    return lengths;
}


// Parses the first logged argument of a Lock call, its byte offset. std::stoul throws if that text
// is not a number, and the throw fails the test.
UINT LockOffset(const qfd3d9::CallRecord& lock) {
    return static_cast<UINT>(std::stoul(lock.args.substr(0, lock.args.find(','))));
}

// Expected flag sets: kAppend for writing past earlier data in the same slot, kDiscard for
// starting a slot afresh.
constexpr DWORD kAppend = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
constexpr DWORD kDiscard = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;

}  // namespace

class SharedBuffers : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // Runs after the base SetUp so that calls made during setup are not counted, which is why
        // tests can expect exactly one CreateVertexBuffer.
        LogFrom(true);
    }
};

TEST_F(SharedBuffers, ASmallRequestMakesABlockOfWholeVertices) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    uint32_t offset = 99;
    // The second argument is a byte length, as the next test's 200000-byte buffer shows. offset is
    // preset to 99 so that a value left unchanged would fail.
    ASSERT_EQ(QfD3D9VertexBufferCreate(24, 100, &buffer, &offset), 1);
    EXPECT_EQ(offset, 0u);
    // The stride-16 block below holds 131072 bytes. For stride 24 that size rounds up to 5462
    // whole vertices.
    ASSERT_EQ(CreatedLengths(), std::vector<std::string>{"131088"});  // 5462 x 24
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_EQ(buffer->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY));
    // The next range follows in the same buffer.
    IDirect3DVertexBuffer9* second = nullptr;
    ASSERT_EQ(QfD3D9VertexBufferCreate(24, 48, &second, &offset), 1);
    EXPECT_EQ(second, buffer);
    // The second range starts right after the first 100 bytes, and no new buffer is created.
    EXPECT_EQ(offset, 100u);
    EXPECT_EQ(CreatedLengths().size(), 1u);
}

TEST_F(SharedBuffers, ARequestOverTheBlockSizeGetsABufferOfExactlyItsSize) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    uint32_t offset = 0;
    // 200000 bytes is more than a block, so the buffer is made at exactly that length instead of
    // as a block.
    ASSERT_EQ(QfD3D9VertexBufferCreate(32, 200000, &buffer, &offset), 1);
    EXPECT_EQ(CreatedLengths(), std::vector<std::string>{"200000"});
    EXPECT_EQ(QfD3D9SharedFreeRangeCount(32), 0) << "an emptied range is freed";
}

TEST_F(SharedBuffers, FreeingTheMiddleThenItsNeighboursLeavesOneRange) {
    IDirect3DVertexBuffer9* b[3] = {};
    uint32_t o[3] = {};
    // Each range takes 1600 bytes of the 131072-byte block, at offsets 0, 1600 and 3200. The rest
    // of the block stays a single free range.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(QfD3D9VertexBufferCreate(16, 1600, &b[i], &o[i]), 1);
    ASSERT_EQ(QfD3D9SharedFreeRangeCount(16), 1);  // the rest of the block
    // The freed middle range touches neither the block start nor the free tail, so it becomes a
    // second range.
    QfD3D9VertexBufferDestroy(16, 1600, b[1], o[1]);
    EXPECT_EQ(QfD3D9SharedFreeRangeCount(16), 2);
    // The first range merges with the freed middle, so the count stays at two.
    QfD3D9VertexBufferDestroy(16, 1600, b[0], o[0]);
    EXPECT_EQ(QfD3D9SharedFreeRangeCount(16), 2);
    // The last range joins the merged front to the free tail, which leaves one range covering all
    // 131072 bytes.
    QfD3D9VertexBufferDestroy(16, 1600, b[2], o[2]);
    EXPECT_EQ(QfD3D9SharedFreeRangeCount(16), 1);
    // The whole block is one range again: a request of all of it fits.
    IDirect3DVertexBuffer9* all = nullptr;
    uint32_t offset = 1;
    ASSERT_EQ(QfD3D9VertexBufferCreate(16, 131072, &all, &offset), 1);
    EXPECT_EQ(all, b[0]);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(CreatedLengths().size(), 1u);
}

TEST_F(SharedBuffers, AFailedBufferAnswersZeroAndKeepsNothing) {
    qfd3d9::FaultInject("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DVertexBuffer9* buffer = nullptr;
    uint32_t offset = 0;
    EXPECT_EQ(QfD3D9VertexBufferCreate(12, 120, &buffer, &offset), 0);
    // The failure records no free range for stride 12. The next request succeeds, so the injected
    // fault covers one call here.
    EXPECT_EQ(QfD3D9SharedFreeRangeCount(12), 0);
    ASSERT_EQ(QfD3D9VertexBufferCreate(12, 120, &buffer, &offset), 1);
}

// ---- dynamic buffers ----

class DynamicBuffers : public DriverTest {
protected:
    // base counts vertices, not bytes: the second append's base equals the first lock's count.
    struct Lock {
        IDirect3DVertexBuffer9* buffer;
        uint32_t base;
    };
    // Locks, checks that a pointer came back, and unlocks at once. EXPECT rather than ASSERT lets
    // a test go on checking slot state after a failed lock.
    Lock LockAndUnlock(uint32_t stride, uint32_t count) {
        Lock lock{};
        void* data = nullptr;
        EXPECT_EQ(QfD3D9DynamicVertexBufferLock(stride, count, &lock.buffer, &data, &lock.base), 1);
        EXPECT_NE(data, nullptr);
        EXPECT_EQ(QfD3D9VertexBufferUnlock(lock.buffer), 1);
        return lock;
    }
};

TEST_F(DynamicBuffers, HardwareTnLFillsFourDefaultPoolSlots) {
    for (int slot = 0; slot < qfD3D9DYNAMICSLOTCOUNT; ++slot) {
        const QfD3D9DynamicSlotInfo info = QfD3D9DynamicSlotGet(slot);
        ASSERT_NE(info.buffer, nullptr);
        EXPECT_EQ(info.size, qfD3D9DYNAMICSLOTSIZE);
        D3DVERTEXBUFFER_DESC desc{};
        info.buffer->GetDesc(&desc);
        EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
        EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC));
    }
}

TEST_F(DynamicBuffers, ThreeLocksOf100KBAppendThenMoveOn) {
    LogFrom(true);
    const uint32_t stride = 20;
    // 20 × 5120 = 102400 bytes. The exact-fill cases below make the slot 262144 bytes, so two
    // locks fit (204800) but a third would end at 307200.
    const uint32_t count = 5120;  // 102400 bytes
    const Lock first = LockAndUnlock(stride, count);
    const Lock second = LockAndUnlock(stride, count);
    EXPECT_EQ(first.buffer, second.buffer);
    EXPECT_EQ(first.base, 0u);
    EXPECT_EQ(second.base, count);
    // The third does not fit: slot 1 (empty) takes it, from its start.
    const Lock third = LockAndUnlock(stride, count);
    EXPECT_EQ(QfD3D9DynamicSlotCurrent(), 1);
    EXPECT_NE(third.buffer, first.buffer);
    EXPECT_EQ(third.base, 0u);
    const auto locks = qfd3d9::CallLogFind("IDirect3DVertexBuffer9::Lock");
    ASSERT_EQ(locks.size(), 3u);
    EXPECT_EQ(LockOffset(locks[0]), 0u);
    // The first lock of an empty slot discards. The second appends at byte 102400 without
    // overwrite. The third, in a fresh slot, discards again.
    EXPECT_EQ(LockFlags(locks[0]), kDiscard);
    EXPECT_EQ(LockOffset(locks[1]), 102400u);
    EXPECT_EQ(LockFlags(locks[1]), kAppend);
    EXPECT_EQ(LockFlags(locks[2]), kDiscard);
}

TEST_F(DynamicBuffers, AppendingRoundsUpToTheNewStride) {
    LockAndUnlock(12, 3);  // 36 bytes
    // The 36-byte offset rounds up to 48, the next multiple of 16. That gives base vertex 3, and
    // the slot offset ends at 48 + 16 = 64.
    const Lock next = LockAndUnlock(16, 1);
    EXPECT_EQ(next.base, 3u);  // starts at 48
    EXPECT_EQ(QfD3D9DynamicSlotGet(0).offset, 64u);
}

// An append that ends exactly at the end of the slot still fits there.
struct ExactFill {
    const char* name;
    uint32_t firstCount;  // vertices of 8 bytes locked first (0: none)
    uint32_t secondCount;
};

class DynamicExactFill : public DynamicBuffers, public ::testing::WithParamInterface<ExactFill> {};

TEST_P(DynamicExactFill, StaysInTheSlot) {
    const ExactFill& c = GetParam();
    const uint32_t stride = 8;
    // Every case fills the slot to its last byte, so an append ending exactly at the slot size
    // must count as fitting.
    ASSERT_EQ((c.firstCount + c.secondCount) * stride, qfD3D9DYNAMICSLOTSIZE);
    IDirect3DVertexBuffer9* slot0 = QfD3D9DynamicSlotGet(0).buffer;
    // A firstCount of 0 skips this lock, so the whole slot goes in one lock.
    if (c.firstCount > 0) LockAndUnlock(stride, c.firstCount);
    const Lock last = LockAndUnlock(stride, c.secondCount);
    EXPECT_EQ(QfD3D9DynamicSlotCurrent(), 0);
    EXPECT_EQ(last.buffer, slot0);
    EXPECT_EQ(last.base, c.firstCount);
    // The offset equals the slot size: the slot is full but not overflowed.
    EXPECT_EQ(QfD3D9DynamicSlotGet(0).offset, qfD3D9DYNAMICSLOTSIZE);
}

// The name field supplies each case's test name.
INSTANTIATE_TEST_SUITE_P(Appends, DynamicExactFill,
                         ::testing::Values(ExactFill{"TheLastBytes", 32000, 768},
                                           ExactFill{"TheLastVertex", 32767, 1},
                                           ExactFill{"TheWholeSlotAtOnce", 0, 32768}),
                         [](const ::testing::TestParamInfo<ExactFill>& info) { return std::string(info.param.name); });

TEST_F(DynamicBuffers, WhenNoSlotHasRoomTheNextSlotIsDiscarded) {
    // Each lock is 1024 × 200 = 204800 bytes, more than half a slot. Every lock therefore moves to
    // the next slot, and the four locks end in slot 3.
    for (int slot = 0; slot < qfD3D9DYNAMICSLOTCOUNT; ++slot) LockAndUnlock(1024, 200);
    EXPECT_EQ(QfD3D9DynamicSlotCurrent(), 3);
    LogFrom(true);
    // No slot has room, so the lock wraps to slot 0 and discards it instead of creating a buffer.
    LockAndUnlock(1024, 200);
    EXPECT_EQ(QfD3D9DynamicSlotCurrent(), 0);
    const auto locks = qfd3d9::CallLogFind("IDirect3DVertexBuffer9::Lock");
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(LockFlags(locks[0]), kDiscard);
}

TEST_F(DynamicBuffers, ALockOverTheSlotSizeReplacesTheSlotBuffer) {
    IDirect3DVertexBuffer9* before = QfD3D9DynamicSlotGet(1).buffer;
    LogFrom(true);
    // The lock moves to slot 1, whose buffer is recreated at exactly 320000 bytes. That is the
    // only CreateVertexBuffer in the log.
    const Lock big = LockAndUnlock(16, 20000);  // 320000 bytes: no slot has room
    EXPECT_EQ(QfD3D9DynamicSlotCurrent(), 1);
    EXPECT_EQ(QfD3D9DynamicSlotGet(1).size, 320000u);
    EXPECT_EQ(CreatedLengths(), std::vector<std::string>{"320000"});
    EXPECT_EQ(big.buffer, QfD3D9DynamicSlotGet(1).buffer);
    // The replaced buffer's record was the largest free one: it was reused,
    // its old buffer released.
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::VertexBuffer, D3DPOOL_DEFAULT), 4);
    EXPECT_NE(before, big.buffer);
}

TEST_F(DynamicBuffers, ANewFrameEmptiesEverySlotAndMovesOn) {
    LockAndUnlock(32, 100);
    // The new frame advances the current slot from 0 to 1 and resets every slot's offset to 0.
    QfD3D9DynamicVertexBuffersNewFrame();
    EXPECT_EQ(QfD3D9DynamicSlotCurrent(), 1);
    for (int slot = 0; slot < qfD3D9DYNAMICSLOTCOUNT; ++slot) EXPECT_EQ(QfD3D9DynamicSlotGet(slot).offset, 0u);
}

TEST_F(DynamicBuffers, TheirBuffersAreReleasedBeforeAResetAndMadeAgainAfterIt) {
    IDirect3DVertexBuffer9* owned = nullptr;
    // The checks after the reset read owned again and expect it to point at a recreated 4096-byte
    // buffer.
    ASSERT_EQ(QfD3D9DynamicVertexBufferCreate(4096, &owned), 1);
    ASSERT_NE(owned, nullptr);
    // The stand-in refuses Reset while any default-pool buffer lives.
    qfd3d9::DeviceAllowReset(Device());
    // QfD3D9DeviceLostCheck returns 1 once the reset goes through with all buffers restored.
    ASSERT_EQ(QfD3D9DeviceLostCheck(), 1);
    EXPECT_NE(owned, nullptr) << "an owner gets a new buffer of its size";
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_EQ(owned->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 4096u);
    for (int slot = 0; slot < qfD3D9DYNAMICSLOTCOUNT; ++slot) {
        EXPECT_NE(QfD3D9DynamicSlotGet(slot).buffer, nullptr);
        EXPECT_EQ(QfD3D9DynamicSlotGet(slot).size, qfD3D9DYNAMICSLOTSIZE);
    }
    QfD3D9DynamicVertexBufferDestroy(owned);
}

class LegacyDynamicBuffers : public DynamicBuffers {
    // Selects the legacy profile, under which the tests below expect a single system-memory slot.
    qfd3d9::Profile ChosenProfile() override { return qfd3d9::ProfileLegacy(); }
};

TEST_F(LegacyDynamicBuffers, WithoutHardwareTnLEveryLockDiscardsFromTheStart) {
    const QfD3D9DynamicSlotInfo slot0 = QfD3D9DynamicSlotGet(0);
    ASSERT_NE(slot0.buffer, nullptr);
    D3DVERTEXBUFFER_DESC desc{};
    slot0.buffer->GetDesc(&desc);
    // Only slot 0 has a buffer, in system memory. The other slots stay null until a lock needs
    // them.
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
    for (int slot = 1; slot < qfD3D9DYNAMICSLOTCOUNT; ++slot) {
        EXPECT_EQ(QfD3D9DynamicSlotGet(slot).buffer, nullptr);
    }
    LogFrom(true);
    // Every lock discards, so each one starts again at base 0.
    EXPECT_EQ(LockAndUnlock(16, 10).base, 0u);
    EXPECT_EQ(LockAndUnlock(16, 10).base, 0u);
    for (const auto& lock : qfd3d9::CallLogFind("IDirect3DVertexBuffer9::Lock")) {
        EXPECT_EQ(LockOffset(lock), 0u);
        EXPECT_EQ(LockFlags(lock), kDiscard);
    }
    // The next frame's slot is empty and gets a buffer of the first lock's size.
    QfD3D9DynamicVertexBuffersNewFrame();
    qfd3d9::CallLogClear();
    LockAndUnlock(16, 10);
    // 16 × 10 = 160 bytes: slot 1 gets a buffer of just the first lock's size, not the slot size.
    EXPECT_EQ(CreatedLengths(), std::vector<std::string>{"160"});
    EXPECT_EQ(QfD3D9DynamicSlotGet(1).size, 160u);
}

TEST_F(LegacyDynamicBuffers, SystemMemoryBuffersSurviveAReset) {
    qfd3d9::DeviceAllowReset(Device());
    LogFrom(true);
    ASSERT_EQ(QfD3D9DeviceLostCheck(), 1);
    // Only 2D drawing's own default-pool buffer is made again.
    EXPECT_EQ(CreatedLengths(), std::vector<std::string>{"262144"}) << "the kept buffer serves slot 0 again";
    EXPECT_NE(QfD3D9DynamicSlotGet(0).buffer, nullptr);
}

TEST_F(SharedBuffers, RecordsTakeTheirNaturalSizeInTheirFreelists) {
    const QfD3D9VertexBufferState& s = QfD3D9VertexBuffers;
    // Each freelist's entry size must be at least its record type's size, so records stored there
    // are not cut short.
    EXPECT_GE(s.pools->entrySize, static_cast<int32_t>(sizeof(QfD3D9StridePool)));
    EXPECT_GE(s.ranges->entrySize, static_cast<int32_t>(sizeof(QfD3D9FreeRange)));
    EXPECT_GE(s.nodes->entrySize, static_cast<int32_t>(sizeof(QfD3D9BufferNode)));
    EXPECT_GE(s.dynamics->entrySize, static_cast<int32_t>(sizeof(QfD3D9DynamicBuffer)));
    EXPECT_EQ(s.ranges->entriesPerBlock, 100);
    EXPECT_EQ(s.dynamics->entriesPerBlock, 42);
}

TEST_F(DynamicBuffers, AFailedBufferLeavesNothingThatStopsTheNextRestore) {
    // The slot's old record is reused for the new size and its creation
    // fails: the record owns nothing now.
    qfd3d9::FaultInject("CreateVertexBuffer", E_OUTOFMEMORY);
    IDirect3DVertexBuffer9* buffer = nullptr;
    void* data = nullptr;
    uint32_t base = 0;
    // 16 × 20000 = 320000 bytes forces a replacement buffer. Its creation fails, so the lock
    // returns 0.
    EXPECT_EQ(QfD3D9DynamicVertexBufferLock(16, 20000, &buffer, &data, &base), 0);
    qfd3d9::DeviceAllowReset(Device());
    // The reset after the failure must still give every slot a buffer and restore the render
    // states.
    ASSERT_EQ(QfD3D9DeviceLostCheck(), 1);
    for (int slot = 0; slot < qfD3D9DYNAMICSLOTCOUNT; ++slot) {
        EXPECT_NE(QfD3D9DynamicSlotGet(slot).buffer, nullptr) << slot;
    }
    // lighting is preset to TRUE so that a value left untouched by GetRenderState would fail.
    DWORD lighting = TRUE;
    Device()->GetRenderState(D3DRS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, static_cast<DWORD>(FALSE)) << "the render states were restored";
}

TEST_F(DynamicBuffers, OnlyAFreeBufferOfExactlyTheSizeIsTakenAsItIs) {
    IDirect3DVertexBuffer9* owned = nullptr;
    ASSERT_EQ(QfD3D9DynamicVertexBufferCreate(4096, &owned), 1);
    QfD3D9DynamicVertexBufferDestroy(owned);
    LogFrom(true);
    IDirect3DVertexBuffer9* smaller = nullptr;
    // The free 4096-byte buffer is not reused for a smaller request. A new buffer of exactly 1024
    // bytes is created instead.
    ASSERT_EQ(QfD3D9DynamicVertexBufferCreate(1024, &smaller), 1);
    EXPECT_EQ(CreatedLengths(), std::vector<std::string>{"1024"});
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_EQ(smaller->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 1024u);
    QfD3D9DynamicVertexBufferDestroy(smaller);
    qfd3d9::CallLogClear();
    IDirect3DVertexBuffer9* same = nullptr;
    // A free buffer of exactly 1024 bytes now exists, so it is returned as it is and nothing is
    // created.
    ASSERT_EQ(QfD3D9DynamicVertexBufferCreate(1024, &same), 1);
    EXPECT_EQ(same, smaller);
    EXPECT_TRUE(CreatedLengths().empty());
    QfD3D9DynamicVertexBufferDestroy(same);
}
