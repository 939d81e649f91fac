/*
 * Tests reading a frame list from a memory stream. The fixture writes a structure chunk holding a
 * count and 56-byte records, followed by one empty extension chunk per record. It then reads that
 * chunk into a QfFrameList. Valid input is checked for parent links, modelling-matrix flags and
 * dirty-list queuing. Every malformed chunk must return null, leave an error and leave no frame in
 * use in the frame module's free list. A subclass substitutes counting memory functions to bound
 * the largest allocation a lying header can cause.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/frames/frame_module.h"
#include "graphics/core/memory/memory_functions.h"
#include "graphics/core/memory/freelist.h"
#include "graphics/core/streams/stream.h"
#include "tests/graphics/core/chunk_bytes.h"
#include "tests/graphics/core/counting_allocator.h"
#include "tests/graphics/core/started_engine.h"

namespace {

// One record as written by Chunk: nine axis floats, three position floats and the parent index
// make 52 bytes, and Chunk adds a fourth filler word to reach 56.
struct Record {
    float axes[9];
    float pos[3];
    // Index of an earlier frame, or -1 for a root; the tests show itself, a later frame and
    // anything below -1 refused.
    std::int32_t parent;
};

constexpr Record kIdentity{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}, -1};

using qftest::Put32;

class FrameListTest : public qftest::StartedEngine {
protected:
    static void PutHeader(std::vector<std::uint8_t>& out, std::uint32_t type, std::uint32_t length,
                          std::uint32_t version = qfCHUNKVERSIONMAX) {
        // Each header carries a stamp built from the version, so tests can pass versions outside
        // the supported range.
        qftest::PutHeader(out, type, length, QfChunkStampEncode(version, 0x16));
    }

    // A frame-list structure chunk followed by one empty extension chunk per frame.
    static std::vector<std::uint8_t> Chunk(const std::vector<Record>& records, std::int32_t count,
                                           std::uint32_t version = qfCHUNKVERSIONMAX) {
        std::vector<std::uint8_t> out;
        // The length counts the 4-byte count word plus 56 per record actually written, so it can
        // disagree with the declared count.
        PutHeader(out, qfCHUNKSTRUCT, 4 + 56 * static_cast<std::uint32_t>(records.size()), version);
        // The count is written apart from records.size(), letting a test declare more frames than
        // the bytes hold.
        Put32(out, static_cast<std::uint32_t>(count));
        for (const Record& r : records) {
            for (float f : r.axes) Put32(out, std::bit_cast<std::uint32_t>(f));
            for (float f : r.pos) Put32(out, std::bit_cast<std::uint32_t>(f));
            Put32(out, static_cast<std::uint32_t>(r.parent));
            // Filler word the reader must skip; RecordFieldsLandInTheModellingMatrix shows it
            // never reaches the matrix.
            Put32(out, 0xDEADBEEF);
        }
        // One zero-length extension header per record, 12 bytes each, as the truncation cases
        // assume.
        for (std::size_t i = 0; i < records.size(); ++i) PutHeader(out, qfCHUNKEXTENSION, 0);
        return out;
    }

    static QfFrameList* Read(std::vector<std::uint8_t>& bytes, QfFrameList* list) {
        // The block points into bytes, so the vector must outlive the stream, which is closed
        // before returning.
        QfMemoryBlock block{bytes.data(), bytes.size()};
        QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
        QfFrameList* result = QfFrameListStreamRead(stream, list);
        QfStreamClose(stream, nullptr);
        return result;
    }

    static int LiveFrames() {
        int used = 0;
        // The callback increments the int passed through the data pointer once per used slot, so 0
        // means no frame leaked.
        QfFreeListForEachUsed(QfFrameModuleData()->freeList, [](void*, void* n) { ++*static_cast<int*>(n); }, &used);
        return used;
    }
};

TEST_F(FrameListTest, ThreeFramesBuildOneRootWithTwoChildren) {
    Record scaled = kIdentity;
    // Scaling the three diagonal entries by 1.1 gives determinant 1.331, outside the tolerance, so
    // flags stay 0.
    for (int i : {0, 4, 8}) scaled.axes[i] = 1.1f; // 10% scale: no flags
    scaled.parent = 0;
    Record moved = kIdentity;
    moved.pos[0] = 5;
    moved.parent = 0;
    auto bytes = Chunk({kIdentity, scaled, moved}, 3);
    QfFrameList list{};
    ASSERT_EQ(Read(bytes, &list), &list);
    ASSERT_EQ(list.count, 3);
    QfFrame** f = list.frames;
    EXPECT_EQ(QfFrameGetParent(f[1]), f[0]);
    EXPECT_EQ(QfFrameGetParent(f[2]), f[0]);
    // Children are prepended, so frame 2, read last, heads the child list and links on to frame 1.
    EXPECT_EQ(f[0]->child, f[2]); // the last frame read is the first child
    EXPECT_EQ(f[2]->next, f[1]);
    EXPECT_EQ(f[1]->root, f[0]);
    // Identity axes with any position keep flags 3; the scaled frame keeps none.
    EXPECT_EQ(f[0]->modelling.flags, 3u);
    EXPECT_EQ(f[1]->modelling.flags, 0u);
    EXPECT_EQ(f[2]->modelling.flags, 3u);
    EXPECT_EQ(f[2]->modelling.pos.x, 5);
    EXPECT_NE(QfFrameIsDirty(f[0]), 0);
    QfFrameSyncDirty();
    EXPECT_EQ(QfFrameGetWorldMatrix(f[2])->pos.x, 5);
    // Frames outlive the list: the hierarchy is destroyed before the list is deinitialised, and
    // only then does LiveFrames reach 0.
    QfFrameDestroyHierarchy(f[0]);
    QfFrameListDeinit(&list);
    EXPECT_EQ(LiveFrames(), 0);
}

TEST_F(FrameListTest, EmptyListReadsWithoutAnArray) {
    auto bytes = Chunk({}, 0);
    QfFrameList list{};
    ASSERT_EQ(Read(bytes, &list), &list);
    EXPECT_EQ(list.count, 0);
    QfFrameListDeinit(&list);
}

// Every malformed chunk fails cleanly: null, and no frame left behind.
TEST_F(FrameListTest, MalformedChunksFailWithoutLeaks) {
    Record child = kIdentity;
    child.parent = 0;
    Record self = kIdentity;
    self.parent = 1;
    Record later = kIdentity;
    later.parent = 2;
    Record negative = kIdentity;
    negative.parent = -2;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"parent is itself", Chunk({kIdentity, self}, 2)},
        {"parent is a later frame", Chunk({kIdentity, later, child}, 3)},
        {"parent below -1", Chunk({kIdentity, negative}, 2)},
        {"negative count", Chunk({kIdentity}, -1)},
        {"huge count", Chunk({kIdentity, child}, 0x7FFFFFFF)},
        {"count beyond the chunk", Chunk({kIdentity, child}, 3)},
        {"version too new", Chunk({kIdentity}, 1, 0x38000)},
    };
    auto truncated = Chunk({kIdentity, child, child}, 3);
    // Keeps the 12-byte header, the 4-byte count, two full records and 20 bytes of the third
    // record.
    truncated.resize(12 + 4 + 56 * 2 + 20);
    cases.push_back({"truncated record", truncated});
    auto noExtensions = Chunk({kIdentity, child, child}, 3);
    // Drops the last 12-byte extension header.
    noExtensions.resize(noExtensions.size() - 12);
    cases.push_back({"missing extension chunk", noExtensions});
    auto rootsThenBad = Chunk({kIdentity, kIdentity, child}, 3);
    // Cutting 6 bytes breaks the third extension header after two roots exist, so cleanup must
    // cover more than one hierarchy.
    rootsThenBad.resize(rootsThenBad.size() - 6);
    cases.push_back({"two roots, truncated extensions", rootsThenBad});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        QfFrameList list{};
        EXPECT_EQ(Read(c.bytes, &list), nullptr);
        EXPECT_NE(TakeError(), 0u);
        EXPECT_EQ(LiveFrames(), 0);
        // A failed read leaves the caller's list without an array.
        EXPECT_EQ(list.frames, nullptr);
    }
}

// The same engine over memory functions that remember every request.
class FrameListCountingTest : public FrameListTest {
protected:
    // Resets the counters and keeps the functions in a member, so the returned pointer stays valid
    // as long as the fixture.
    const QfMemoryFunctions* MemoryFunctions() override {
        QfCountingAllocator::Reset();
        functions_ = QfCountingAllocator::Functions();
        return &functions_;
    }
    QfMemoryFunctions functions_{};
};

// A structure chunk declaring room for a million records whose stream holds
// one: the count is refused before it sizes the list.
TEST_F(FrameListCountingTest, ACountBeyondTheStreamUnderALyingLengthAllocatesNothingLarge) {
    std::vector<std::uint8_t> lying = Chunk({kIdentity}, 1000000);
    const std::uint32_t claimed = 4 + 56 * 1000000;
    // Overwrites bytes 4 to 7, the length field, little-endian, with 56,000,004, so the header
    // agrees with the count and only the stream's real size reveals the lie.
    for (int i = 0; i < 4; ++i) lying[4 + i] = static_cast<std::uint8_t>(claimed >> (8 * i));
    const int64_t first = QfCountingAllocator::allocations;
    QfFrameList list{};
    EXPECT_EQ(Read(lying, &list), nullptr);
    EXPECT_NE(TakeError(), 0u);
    EXPECT_EQ(LiveFrames(), 0);
    // Any allocation sized by the declared million frames would exceed this bound.
    EXPECT_LT(QfCountingAllocator::LargestSince(first), size_t{64 * 1024});
}

// Every field of a record lands in its place; the ignored word is ignored.
TEST_F(FrameListTest, RecordFieldsLandInTheModellingMatrix) {
    // Twelve distinct values make any swapped or shifted field visible.
    Record r{{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12}, -1};
    auto bytes = Chunk({r}, 1);
    QfFrameList list{};
    ASSERT_EQ(Read(bytes, &list), &list);
    const QfMatrix& m = list.frames[0]->modelling;
    const float want[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const float got[12] = {m.right.x, m.right.y, m.right.z, m.up.x, m.up.y, m.up.z,
                           m.at.x,    m.at.y,    m.at.z,    m.pos.x, m.pos.y, m.pos.z};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(got[i], want[i]) << i;
    // The axes are far from orthonormal, so no flag is set.
    EXPECT_EQ(m.flags, 0u);
    QfFrameDestroy(list.frames[0]);
    QfFrameListDeinit(&list);
}

// Normal and orthogonal are set only when both errors are within 0.01 and
// the determinant is at least 0.99; identity never.
TEST_F(FrameListTest, MatrixFlagsFollowTheTolerances) {
    // Rotation by 0.5 radians about z, orthonormal within float rounding.
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    struct Case {
        const char* name;
        float axes[9];
        std::uint32_t flags;
    };
    const Case cases[] = {
        {"rotation", {c, s, 0, -s, c, 0, 0, 0, 1}, 3},
        {"mirror (determinant -1)", {-1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
        {"1% scale", {1.01f, 0, 0, 0, 1.01f, 0, 0, 0, 1.01f}, 3},
        {"10% scale", {1.1f, 0, 0, 0, 1.1f, 0, 0, 0, 1.1f}, 0},
        {"slight shear", {1, 0, 0, 0.05f, 1, 0, 0, 0, 1}, 3},
        {"shear beyond tolerance", {1, 0, 0, 0.15f, 1, 0, 0, 0, 1}, 0},
        {"determinant 0.985", {0.995f, 0, 0, 0, 0.995f, 0, 0, 0, 0.995f}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Record r = kIdentity;
        for (int i = 0; i < 9; ++i) r.axes[i] = k.axes[i];
        // A non-zero position keeps the identity flag from ever being set, so 3 is the largest
        // value expected.
        r.pos[1] = 3;
        auto bytes = Chunk({r}, 1);
        QfFrameList list{};
        ASSERT_EQ(Read(bytes, &list), &list);
        EXPECT_EQ(list.frames[0]->modelling.flags, k.flags);
        QfFrameDestroy(list.frames[0]);
        QfFrameListDeinit(&list);
    }
}

// Each root read is queued on the dirty list once; versions below the
// supported range are refused like those above it.
TEST_F(FrameListTest, RootsAreQueuedOnceAndOldVersionsRefused) {
    Record child = kIdentity;
    child.parent = 0;
    // Frames 0 and 2 are roots and frame 1 is a child of frame 0.
    auto bytes = Chunk({kIdentity, child, kIdentity}, 3);
    QfFrameList list{};
    ASSERT_EQ(Read(bytes, &list), &list);
    int queued = 0;
    const QfLink* head = &QfEngine->dirtyFrameList;
    for (const QfLink* l = head->next; l != head; l = l->next) ++queued;
    // Two roots give two queue entries; the child is not queued on its own.
    EXPECT_EQ(queued, 2);
    EXPECT_NE(QfFrameIsDirty(list.frames[2]), 0);
    QfFrameSyncDirty();
    QfFrameDestroyHierarchy(list.frames[0]);
    QfFrameDestroy(list.frames[2]);
    QfFrameListDeinit(&list);

    auto old = Chunk({kIdentity}, 1, 0x34000);
    EXPECT_EQ(Read(old, &list), nullptr);
    // A version below the range must give this exact error, not just any error.
    EXPECT_EQ(TakeError(), qfERRCHUNKVERSION);
    EXPECT_EQ(LiveFrames(), 0);
}

} // namespace
