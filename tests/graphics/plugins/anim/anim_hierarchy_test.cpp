// Hierarchies: matrix updates under each flag combination against matrices
// composed directly, scheme-1 arithmetic, frame copies and the frame
// extension's stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/plugins/anim/anim_hierarchy_internal.h"
#include "tests/graphics/plugins/anim_engine.h"
#include "tools/scene_writer/scene_writers.h"

namespace {

using qfscene::Bytes;
using qfscene::ChunkWriter;

// Compares the right, up, at and pos rows component by component within the tolerance, and labels
// each failure with what and the row index. A tolerance of 0 demands exact equality.
void ExpectMatrixNear(const QfMatrix& a, const QfMatrix& b, const char* what, float tolerance = 2e-5f) {
    const QfVector3* ra[4] = {&a.right, &a.up, &a.at, &a.pos};
    const QfVector3* rb[4] = {&b.right, &b.up, &b.at, &b.pos};
    for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(ra[r]->x, rb[r]->x, tolerance) << what << " row " << r;
        EXPECT_NEAR(ra[r]->y, rb[r]->y, tolerance) << what << " row " << r;
        EXPECT_NEAR(ra[r]->z, rb[r]->z, tolerance) << what << " row " << r;
    }
}

// A root frame (node 10) with children A (11, with child B 12) and D (13),
// under a parent frame that is turned and moved. Node list root, A, B, D.
class AnimHierarchyTest : public qftest::AnimEngine {
protected:
    // top_ is turned about y and then moved, so root_ has a parent whose world matrix is not the
    // identity. The node ids 10 to 13 are given in the order root, A, B, D, matching the ids Make
    // passes. SyncDirty brings every world matrix up to date before the animation is built. The
    // animation holds two keys for each of the four nodes.
    void SetUp() override {
        AnimEngine::SetUp();
        top_ = QfFrameCreate();
        const QfVector3 axis{0, 1, 0};
        QfFrameRotate(top_, &axis, 30, qfCOMBINEREPLACE);
        const QfVector3 move{5, 0, -2};
        QfFrameTranslate(top_, &move, qfCOMBINEPOSTCONCAT);
        root_ = QfFrameCreate();
        a_ = QfFrameCreate();
        b_ = QfFrameCreate();
        d_ = QfFrameCreate();
        QfFrameAddChild(top_, root_);
        QfFrameAddChild(root_, a_);
        QfFrameAddChild(a_, b_);
        QfFrameAddChild(root_, d_);
        QfFrame* frames[4] = {root_, a_, b_, d_};
        for (int i = 0; i < 4; ++i) QfFrameSetAnimNodeId(frames[i], 10 + i);
        QfFrameSyncDirty();
        animation_ = MakeAnimation(4,
                                   {{0, 0, AxisAngle(0, 0, 1, 0.2f), {0, 1, 0}},
                                    {0, 1, AxisAngle(0, 0, 1, 0.8f), {0, 2, 0}},
                                    {1, 0, AxisAngle(1, 0, 0, -0.4f), {1, 0, 0}},
                                    {1, 1, AxisAngle(1, 0, 0, 0.6f), {1, 0, 1}},
                                    {2, 0, AxisAngle(0, 1, 0, 0.1f), {0, 0, 2}},
                                    {2, 1, AxisAngle(0, 1, 0, 1.1f), {0, 0, 3}},
                                    {3, 0, kIdentityQuat, {-1, 0, 0}},
                                    {3, 1, AxisAngle(0.6f, 0.8f, 0, 0.5f), {-2, 0, 0}}},
                                   1.0f);
    }
    // Destroying top_'s hierarchy removes all five frames before the animation is freed.
    void TearDown() override {
        QfFrameDestroyHierarchy(top_);
        QfAnimationDestroy(animation_);
        AnimEngine::TearDown();
    }

    // The flags {0, push, pop, pop} with ids 10 to 13 give the parents that Expected composes: A
    // under the root, B under A, and D under the root. Attach binds the nodes to frames by id.
    // Advancing 0.3 gives every node an interpolated value between its two keys.
    QfAnimHierarchy* Make(int32_t flags, QfFrame* root) {
        const int32_t pushPop[4] = {0, qfANIMHIERARCHYPUSH, qfANIMHIERARCHYPOP, qfANIMHIERARCHYPOP};
        const int32_t ids[4] = {10, 11, 12, 13};
        QfAnimHierarchy* h = QfAnimHierarchyCreate(4, pushPop, ids, flags, qfANIMKEYFRAMEDECLAREDSIZE);
        EXPECT_NE(h, nullptr);
        QfFrameSetAnimHierarchy(root, h);
        QfAnimHierarchyAttach(h);
        EXPECT_EQ(QfAnimPlayerSetAnimation(h->player, animation_), 1);
        QfAnimPlayerAddTime(h->player, 0.3f);
        QfFrameSyncDirty();  // the attach marked the frames
        return h;
    }
    // Node matrices composed directly: parents root <- A <- B, root <- D.
    void Expected(QfAnimHierarchy* h, const QfMatrix& start, QfMatrix out[4]) {
        // Each node's local matrix comes from its player node. Each result is local times parent,
        // in that order, and a child uses its parent's result, so out[0] must be filled first.
        QfMatrix local[4];
        for (int i = 0; i < 4; ++i) QfAnimKeyFrameToMatrix(&local[i], QfAnimPlayerNode(h->player, i));
        QfMatrixMultiply(&out[0], &local[0], &start);
        QfMatrixMultiply(&out[1], &local[1], &out[0]);
        QfMatrixMultiply(&out[2], &local[2], &out[1]);
        QfMatrixMultiply(&out[3], &local[3], &out[0]);
    }

    // top_ owns root_, a_, b_ and d_ through the frame tree.
    QfFrame* top_ = nullptr;
    QfFrame* root_ = nullptr;
    QfFrame* a_ = nullptr;
    QfFrame* b_ = nullptr;
    QfFrame* d_ = nullptr;
    QfAnimation* animation_ = nullptr;
};

// Each case has one flag value. relativeArray picks the identity or top_'s world as the array's
// starting matrix. modelling says whether root_'s modelling matrix is replaced by its local
// matrix.
TEST_F(AnimHierarchyTest, TheUpdateWritesWhatItsFlagsAsk) {
    const struct {
        const char* what;
        int32_t flags;
        bool relativeArray;   // the array starts from the identity
        bool modelling;       // frames' modelling matrices are the locals
    } cases[] = {
        {"modelling matrices only", 0x1000, false, true},
        {"world matrices only", 0x2000, false, false},
        {"both", 0x3000, false, true},
        {"relative array, world frames", 0x6000, true, false},
        {"relative array only", 0x4000, true, false},
    };
    // Each case makes its own hierarchy on root_, then destroys it and resets the frames at the
    // end.
    for (const auto& c : cases) {
        QfAnimHierarchy* h = Make(c.flags, root_);
        // Snapshots taken before the update, so the checks compare against the state the update
        // started from.
        const QfMatrix topWorld = *QfFrameGetWorldMatrix(top_);
        const QfMatrix rootModellingBefore = root_->modelling;
        ASSERT_EQ(QfAnimHierarchyUpdateMatrices(h), 1) << c.what;
        QfMatrix identity;
        QfMatrixSetIdentity(&identity);
        QfMatrix expected[4];
        // expected is what the array must hold. world is what the frames' world matrices must be
        // whenever they are written, which always starts from top_.
        Expected(h, c.relativeArray ? identity : topWorld, expected);
        QfMatrix world[4];
        Expected(h, topWorld, world);
        QfFrame* frames[4] = {root_, a_, b_, d_};
        // With 0x2000 set, the frames' world matrices are right before any sync. The root's dirty
        // bits must then be exactly the object-synchronisation bit.
        if (c.flags & 0x2000) {
            // Listed for object synchronisation only.
            EXPECT_EQ(root_->root->object.privateFlags & qfFRAMEHIERARCHYDIRTY, qfFRAMEHIERARCHYSYNCOBJECTS) << c.what;
            for (int i = 0; i < 4; ++i) ExpectMatrixNear(frames[i]->world, world[i], c.what);
        }
        // The array is checked in every case.
        for (int i = 0; i < 4; ++i) ExpectMatrixNear(h->matrices[i], expected[i], c.what);
        QfFrameSyncDirty();
        // After SyncDirty, world matrices are checked whenever 0x1000 or 0x2000 is set. That is
        // every case but 0x4000, because 0x6000 & 0x3000 is 0x2000.
        for (int i = 0; i < 4; ++i) {
            if (c.flags & 0x3000) ExpectMatrixNear(frames[i]->world, world[i], c.what);
        }
        if (c.modelling) {
            QfMatrix local;
            QfAnimKeyFrameToMatrix(&local, QfAnimPlayerNode(h->player, 0));
            // Tolerance 0 means root_'s modelling matrix must be exactly the converted local
            // matrix.
            ExpectMatrixNear(root_->modelling, local, c.what, 0);
        } else {
            // Without the modelling bit, root_'s modelling matrix must be exactly as it was.
            ExpectMatrixNear(root_->modelling, rootModellingBefore, c.what, 0);
        }
        // Destroying the hierarchy must also clear root_'s link to it.
        QfAnimHierarchyDestroy(h);
        EXPECT_EQ(QfFrameGetAnimHierarchy(root_), nullptr);
        // Put the frames back for the next case.
        QfFrame* all[4] = {root_, a_, b_, d_};
        // Setting each frame back to the identity makes the next case's rootModellingBefore the
        // identity again, even after a case that overwrote it.
        for (QfFrame* f : all) {
            QfFrameSetIdentity(f);
        }
        QfFrameSyncDirty();
    }
}

// lone has no parent, so with flags 0 the array's root entry must be its local matrix alone. Only
// that entry is compared, because the other ids name no frame under lone.
TEST_F(AnimHierarchyTest, ARootWithoutAParentStartsFromTheIdentity) {
    QfFrame* lone = QfFrameCreate();
    QfFrameSetAnimNodeId(lone, 10);
    QfAnimHierarchy* h = Make(0, lone);
    QfAnimHierarchyUpdateMatrices(h);
    QfMatrix identity;
    QfMatrixSetIdentity(&identity);
    QfMatrix expected[4];
    Expected(h, identity, expected);
    ExpectMatrixNear(h->matrices[0], expected[0], "root");
    // Destroying lone also frees the hierarchy attached to it.
    QfFrameDestroy(lone);
}

// After the move, top_ is dirty and its world matrix stale. The update must leave it that way and
// compose from top_'s modelling matrix instead. Node D is checked through root_.
TEST_F(AnimHierarchyTest, ADirtyRootParentIsComposedWithoutSynchronising) {
    QfAnimHierarchy* h = Make(0, root_);
    const QfVector3 move{0, 7, 0};
    QfFrameTranslate(top_, &move, qfCOMBINEPOSTCONCAT);
    const QfMatrix staleWorld = top_->world;
    QfAnimHierarchyUpdateMatrices(h);
    EXPECT_NE(QfFrameIsDirty(top_), 0);
    EXPECT_EQ(top_->world.pos.y, staleWorld.pos.y);
    QfMatrix expected[4];
    Expected(h, top_->modelling, expected);
    ExpectMatrixNear(h->matrices[3], expected[3], "D");
    QfAnimHierarchyDestroy(h);
}

// With no matrix array, matrices stays null, yet the world bit still brings B and D to the
// composed world matrices.
TEST_F(AnimHierarchyTest, WithoutAMatrixArrayFramesStillGetWorldMatrices) {
    QfAnimHierarchy* h = Make(qfANIMHIERARCHYNOMATRICES | 0x2000, root_);
    EXPECT_EQ(h->matrices, nullptr);
    QfAnimHierarchyUpdateMatrices(h);
    QfMatrix world[4];
    Expected(h, *QfFrameGetWorldMatrix(top_), world);
    ExpectMatrixNear(b_->world, world[2], "B");
    ExpectMatrixNear(d_->world, world[3], "D");
    QfAnimHierarchyDestroy(h);
}

// STACKDEPTH + 2 pushes are refused with the plug-in's id and the tree error, while exactly
// STACKDEPTH pushes are accepted. A pop on node 1 with nothing pushed is refused with the same
// error.
TEST_F(AnimHierarchyTest, PushPopFlagsThatBreakTheStackAreRefused) {
    std::vector<int32_t> deep(qfANIMHIERARCHYSTACKDEPTH + 2, qfANIMHIERARCHYPUSH);
    EXPECT_EQ(QfAnimHierarchyCreate(static_cast<int32_t>(deep.size()), deep.data(), nullptr, 0, 36), nullptr);
    QfError error = TakeFullError();
    EXPECT_EQ(error.pluginId, qfANIMHIERARCHYPLUGINID);
    EXPECT_EQ(error.code, qfERRANIMHIERARCHYTREE);
    deep.pop_back();
    deep.pop_back();
    QfAnimHierarchy* fits = QfAnimHierarchyCreate(static_cast<int32_t>(deep.size()), deep.data(), nullptr, 0, 36);
    EXPECT_NE(fits, nullptr);
    QfAnimHierarchyDestroy(fits);
    const int32_t underflow[3] = {0, qfANIMHIERARCHYPOP, 0};
    EXPECT_EQ(QfAnimHierarchyCreate(3, underflow, nullptr, 0, 36), nullptr);
    error = TakeFullError();
    EXPECT_EQ(error.code, qfERRANIMHIERARCHYTREE);
}

// Two pops in a row climb two levels: root -> A -> B -> C, A -> E, root ->
// F as the flags {0, push, push, pop, pop, pop} list them. C pops back to A
// for E, E pops back to the root for F.
TEST_F(AnimHierarchyTest, TwoPopsInARowLeaveTheParentTwoLevelsUp) {
    // Six frames with ids 20 to 25 are linked as parentOf lists them.
    QfFrame* frames[6];
    for (int i = 0; i < 6; ++i) {
        frames[i] = QfFrameCreate();
        QfFrameSetAnimNodeId(frames[i], 20 + i);
    }
    const int parentOf[6] = {-1, 0, 1, 2, 1, 0};
    for (int i = 1; i < 6; ++i) QfFrameAddChild(frames[parentOf[i]], frames[i]);
    std::vector<Key> keys;
    // The keys depend on the node index, so every local matrix differs and a wrong parent would
    // change the result.
    for (int32_t node = 0; node < 6; ++node) {
        const float n = static_cast<float>(node);
        keys.push_back({node, 0, AxisAngle(0, 0, 1, 0.1f * n), {n, 1, 0}});
        keys.push_back({node, 1, AxisAngle(1, 0, 0, 0.2f + 0.1f * n), {0, n, 1}});
    }
    QfAnimation* animation = MakeAnimation(6, keys, 1.0f);
    const int32_t pushPop[6] = {0, qfANIMHIERARCHYPUSH, qfANIMHIERARCHYPUSH, qfANIMHIERARCHYPOP, qfANIMHIERARCHYPOP,
                                qfANIMHIERARCHYPOP};
    const int32_t ids[6] = {20, 21, 22, 23, 24, 25};
    // 0x4000 starts the array from the identity, so the root's expected matrix is just its local
    // matrix.
    QfAnimHierarchy* h = QfAnimHierarchyCreate(6, pushPop, ids, 0x4000, qfANIMKEYFRAMEDECLAREDSIZE);
    ASSERT_NE(h, nullptr);
    QfFrameSetAnimHierarchy(frames[0], h);
    QfAnimHierarchyAttach(h);
    ASSERT_EQ(QfAnimPlayerSetAnimation(h->player, animation), 1);
    QfAnimPlayerAddTime(h->player, 0.4f);
    ASSERT_EQ(QfAnimHierarchyUpdateMatrices(h), 1);
    QfMatrix expected[6];
    // Every parent index is lower than its child's, so expected[parentOf[i]] is filled before it
    // is used.
    for (int i = 0; i < 6; ++i) {
        QfMatrix local;
        QfAnimKeyFrameToMatrix(&local, QfAnimPlayerNode(h->player, i));
        if (parentOf[i] < 0) {
            expected[i] = local;
        } else {
            QfMatrixMultiply(&expected[i], &local, &expected[parentOf[i]]);
        }
        ExpectMatrixNear(h->matrices[i], expected[i], ("node " + std::to_string(i)).c_str());
    }
    // Destroying frames[0]'s tree also frees the hierarchy rooted there.
    QfFrameDestroyHierarchy(frames[0]);
    QfAnimationDestroy(animation);
}

// The copy gets a new hierarchy rooted at the copy, with the same flags, node ids and node flags.
// Its nodes are bound to no frame, and the frame's anim node id is copied too.
TEST_F(AnimHierarchyTest, FrameCopiesCloneAHierarchyButNotASubHierarchy) {
    QfAnimHierarchy* h = Make(0x3000, root_);
    QfFrame* copy = QfFrameCreate();
    ASSERT_NE(QfPluginRegistryCopyObject(&QfFrameRegistry, copy, root_), nullptr);
    QfAnimHierarchy* clone = QfFrameGetAnimHierarchy(copy);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, h);
    EXPECT_EQ(clone->rootFrame, copy);
    EXPECT_EQ(clone->flags, 0x3000);
    EXPECT_EQ(QfFrameGetAnimNodeId(copy), 10);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(clone->nodes[i].nodeId, h->nodes[i].nodeId);
        EXPECT_EQ(clone->nodes[i].flags, h->nodes[i].flags);
        EXPECT_EQ(clone->nodes[i].frame, nullptr);
    }
    QfFrameDestroy(copy);  // takes its hierarchy along

    // Once the source is marked as a sub-hierarchy, a copy of its frame gets no hierarchy at all.
    h->flags |= qfANIMHIERARCHYSUBHIERARCHY;
    QfFrame* second = QfFrameCreate();
    QfPluginRegistryCopyObject(&QfFrameRegistry, second, root_);
    EXPECT_EQ(QfFrameGetAnimHierarchy(second), nullptr);
    QfFrameDestroy(second);
    QfAnimHierarchyDestroy(h);
}

TEST_F(AnimHierarchyTest, DestroyingTheRootFrameDestroysItsHierarchy) {
    QfFrame* lone = QfFrameCreate();
    QfAnimHierarchy* h = Make(0, lone);
    (void)h;
    QfFrameDestroy(lone);  // the teardown finds no leftover block
}

class AnimHierarchyStream : public AnimHierarchyTest {
protected:
    // The byte size of the frame extension's sub-chunk body for this frame.
    static int32_t SubChunkSize(QfFrame* frame) {
        return QfAnimHierarchyFrameStreamGetSize(frame, QfAnimHierarchyFrameOffset, 0);
    }
    // Writes the frame list from root with the scene writer and returns the bytes. frames receives
    // the written frames.
    static Bytes WriteFrames(QfFrame* root) {
        ChunkWriter out;
        std::vector<QfFrame*> frames;
        EXPECT_TRUE(qfscene::WriteFrameList(out, root, &frames));
        return out.Take();
    }
    // Where the body of a four-node root's sub-chunk (type 0x11E, length
    // 68) starts; 0 when there is none.
    static size_t RootSubChunkBody(const Bytes& bytes) {
        // Matches the low bytes of type 0x11E and the length byte 68, which is 20 + 12 * 4 for
        // four nodes. The body starts 12 bytes past the header start, and the first match wins.
        for (size_t at = 0; at + 8 <= bytes.size(); ++at) {
            if (bytes[at] == 0x1E && bytes[at + 1] == 0x01 && bytes[at + 4] == 68) return at + 12;
        }
        return 0;
    }
    // Only the root is kept once the list is deinitialised. Callers destroy what was read through
    // that root's hierarchy.
    static QfFrame* ReadFrames(QfStream* stream) {
        QfFrameList list{};
        if (!QfFrameListStreamRead(stream, &list)) return nullptr;
        QfFrame* root = list.frames[0];
        QfFrameListDeinit(&list);
        return root;
    }
};

// The read keeps the flags, node count, root link, player size and each node's flags and id.
// Writing the read frames gives the same bytes back.
TEST_F(AnimHierarchyStream, TheExtensionRoundTripsByteForByte) {
    QfAnimHierarchy* h = Make(0x3000, root_);
    const Bytes bytes = WriteFrames(root_);
    QfFrame* read = ReadChunk(bytes, qfCHUNKFRAMELIST, ReadFrames);
    ASSERT_NE(read, nullptr);
    QfAnimHierarchy* got = QfFrameGetAnimHierarchy(read);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->flags, 0x3000);
    EXPECT_EQ(got->numNodes, 4);
    EXPECT_EQ(got->rootFrame, read);
    EXPECT_EQ(got->player->maxInterpolatedKeySize, qfANIMKEYFRAMEDECLAREDSIZE);
    EXPECT_EQ(got->nodes[1].flags, qfANIMHIERARCHYPUSH);
    EXPECT_EQ(got->nodes[3].nodeId, 13);
    EXPECT_EQ(WriteFrames(read), bytes);
    // Binding the read frames finds each node's frame.
    QfAnimHierarchyAttach(got);
    // Each node must be bound to the read frame whose id is 10 + i.
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(got->nodes[i].frame, nullptr);
        EXPECT_EQ(QfFrameGetAnimNodeId(got->nodes[i].frame), 10 + i);
    }
    QfFrameDestroyHierarchy(read);
    QfAnimHierarchyDestroy(h);
}

// A frame with neither id nor hierarchy writes nothing, and an id alone takes 12 bytes. A
// four-node hierarchy takes 20 + 12 * 4 = 68. Once it is marked as a sub-hierarchy it is no longer
// written, leaving 12.
TEST_F(AnimHierarchyStream, SubChunkSizesFollowWhatTheFrameHolds) {
    QfFrame* plain = QfFrameCreate();
    EXPECT_EQ(SubChunkSize(plain), 0);
    QfFrameSetAnimNodeId(plain, 4);
    EXPECT_EQ(SubChunkSize(plain), 12);
    QfAnimHierarchy* h = Make(0, plain);
    EXPECT_EQ(SubChunkSize(plain), 20 + 12 * 4);
    h->flags |= qfANIMHIERARCHYSUBHIERARCHY;
    EXPECT_EQ(SubChunkSize(plain), 12);
    h->flags &= ~qfANIMHIERARCHYSUBHIERARCHY;
    QfFrameDestroy(plain);
}

TEST_F(AnimHierarchyStream, AStreamedHierarchyIsNeverASubHierarchy) {
    QfAnimHierarchy* h = Make(0x3000, root_);
    Bytes bytes = WriteFrames(root_);
    // The root frame's sub-chunk body: version, id, count, then the flags.
    const size_t body = RootSubChunkBody(bytes);
    ASSERT_NE(body, 0u);
    // Patches the flags word to 0x3001. The read must still hold 0x3000, and rewriting must give
    // the unpatched bytes.
    bytes = Patched(bytes, body + 12, 0x3001);
    QfFrame* read = ReadChunk(bytes, qfCHUNKFRAMELIST, ReadFrames);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(QfFrameGetAnimHierarchy(read)->flags, 0x3000);
    EXPECT_EQ(WriteFrames(read), WriteFrames(root_));
    QfFrameDestroyHierarchy(read);
    QfAnimHierarchyDestroy(h);
}

// Every truncation of the bytes must give null and leak nothing, and so must every failed
// allocation during the read. The sweep's final read, with no failure, must succeed with a
// hierarchy.
TEST_F(AnimHierarchyStream, EveryCutAndEveryFailedAllocationGivesNullAndNoLeak) {
    QfAnimHierarchy* h = Make(0x3000, root_);
    const Bytes bytes = WriteFrames(root_);
    SweepTruncations(bytes, qfCHUNKFRAMELIST, ReadFrames, [](QfFrame* f) { QfFrameDestroyHierarchy(f); });
    QfFrame* read = SweepReadFailures(bytes, qfCHUNKFRAMELIST, ReadFrames);
    ASSERT_NE(read, nullptr);
    EXPECT_NE(QfFrameGetAnimHierarchy(read), nullptr);
    QfFrameDestroyHierarchy(read);
    QfAnimHierarchyDestroy(h);
}

// The body words are version at 0, id at 4, count at 8, flags at 12 and player size at 16. The
// nodes follow from 20, 12 bytes each, with a node's flags at its +8. Each case patches one word,
// and the read must fail and leave an error.
TEST_F(AnimHierarchyStream, BadSubChunksFailTheRead) {
    QfAnimHierarchy* h = Make(0, root_);
    const Bytes bytes = WriteFrames(root_);
    // The root frame's sub-chunk: type 0x11E, length 68, then the body.
    const size_t body = RootSubChunkBody(bytes);
    ASSERT_NE(body, 0u);
    const struct {
        const char* what;
        size_t offset;
        int32_t value;
    } cases[] = {
        {"version", 0, 0x101},
        {"negative node count", 8, -1},
        {"more nodes than the sub-chunk holds", 8, 5},
        {"a pop of an empty stack", 20 + 12 * 0 + 8, qfANIMHIERARCHYPOP},
        {"a player size out of range", 16, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        QfFrame* read = ReadChunk(Patched(bytes, body + c.offset, c.value), qfCHUNKFRAMELIST, ReadFrames);
        EXPECT_EQ(read, nullptr) << c.what;
        if (read) QfFrameDestroyHierarchy(read);
        EXPECT_NE(TakeError(), 0u) << c.what;
    }
    QfAnimHierarchyDestroy(h);
}

TEST_F(AnimHierarchyStream, APlayerSizeBeyondEveryRegisteredSchemeIsCutToWhatTheyNeed) {
    QfAnimHierarchy* h = Make(0, root_);
    const Bytes bytes = WriteFrames(root_);
    const size_t body = RootSubChunkBody(bytes);
    ASSERT_NE(body, 0u);
    // 64 KiB per node from 12 bytes each, were it kept.
    const int64_t first = QfCountingAllocator::allocations;
    // The player size is set to the largest node size. It is accepted, but the biggest allocation
    // during the read must stay under 16 KiB.
    QfFrame* read = ReadChunk(Patched(bytes, body + 16, qfANIMMAXNODESIZE), qfCHUNKFRAMELIST, ReadFrames);
    ASSERT_NE(read, nullptr);
    EXPECT_LT(QfCountingAllocator::LargestSince(first), 16 * 1024);
    QfAnimPlayer* player = QfFrameGetAnimHierarchy(read)->player;
    // The room the only registered scheme, the keyframes, needs.
    EXPECT_EQ(QfAnimPlayerNodeRoom(player->maxInterpolatedKeySize), QfAnimPlayerNodeRoom(qfANIMKEYFRAMEDECLAREDSIZE));
    // The player cut to size still takes the fixture's keyframe animation.
    EXPECT_EQ(QfAnimPlayerSetAnimation(player, animation_), 1);
    QfFrameDestroyHierarchy(read);
    QfAnimHierarchyDestroy(h);
}

// A frame's extension naming a hierarchy twice keeps the last one; the
// first is not left behind pointing at the frame.
TEST_F(AnimHierarchyStream, ASecondHierarchySubChunkReplacesTheFirst) {
    QfAnimHierarchy* h = Make(0, root_);
    ChunkWriter out;
    // The sub-chunk is built by hand: version, root id 7 and two nodes. Then come flags 0x3000,
    // the keyframe size, and node records of id, index and flags for ids 7 and 8.
    out.Begin(qfANIMHIERARCHYPLUGINID).I32(qfANIMHIERARCHYSTREAMVERSION).I32(7).I32(2);
    out.I32(0x3000).I32(qfANIMKEYFRAMEDECLAREDSIZE).I32(7).I32(0).I32(0).I32(8).I32(1).I32(0);
    out.End();
    const Bytes one = out.Take();
    Bytes twice = one;
    twice.insert(twice.end(), one.begin(), one.end());
    // The live count is taken before the frame exists, so destroying the frame must return to it.
    // That can only happen if the first hierarchy read was freed.
    const int64_t live = QfCountingAllocator::live;
    QfFrame* frame = QfFrameCreate();
    // The body length excludes the 12-byte chunk header.
    const int32_t length = static_cast<int32_t>(one.size() - 12);
    QfStream* result = ReadThrough(twice, [&](QfStream* s) -> QfStream* {
        for (int k = 0; k < 2; ++k) {
            if (!QfStreamFindChunk(s, qfANIMHIERARCHYPLUGINID, nullptr, nullptr)) return nullptr;
            if (!QfAnimHierarchyFrameStreamRead(s, length, frame, QfAnimHierarchyFrameOffset, 0)) return nullptr;
        }
        return s;
    });
    ASSERT_NE(result, nullptr);
    ASSERT_NE(QfFrameGetAnimHierarchy(frame), nullptr);
    EXPECT_EQ(QfFrameGetAnimHierarchy(frame)->rootFrame, frame);
    QfFrameDestroy(frame);
    EXPECT_EQ(QfCountingAllocator::live, live);
    QfAnimHierarchyDestroy(h);
}

class KeyFrameScheme : public qftest::AnimEngine {
protected:
    // Builds a keyframe whose first field is null, from a time, a rotation and a translation.
    static QfAnimKeyFrame Key(float time, QfQuat q, QfVector3 t) { return QfAnimKeyFrame{nullptr, time, q, t}; }
};

// b holds the negated quarter turn about z, the same rotation on the far side of the identity.
// Halfway, the result must be the positive eighth turn with x at 1, and b must be unchanged byte
// for byte.
TEST_F(KeyFrameScheme, TheFarSideIsTakenWithItsSignFlippedAndTheKeyLeftAlone) {
    const QfQuat turned = AxisAngle(0, 0, 1, 3.14159265f / 2);
    QfAnimKeyFrame a = Key(0, kIdentityQuat, {0, 0, 0});
    QfAnimKeyFrame b = Key(1, QfQuat{-turned.x, -turned.y, -turned.z, -turned.w}, {2, 0, 0});
    const QfAnimKeyFrame stored = b;
    QfAnimInterpFrame out{};
    QfAnimKeyFrameInterpolate(&out, &a, &b, 0.5f, nullptr);
    EXPECT_EQ(std::memcmp(&b, &stored, sizeof b), 0);
    const QfQuat half = AxisAngle(0, 0, 1, 3.14159265f / 4);
    EXPECT_NEAR(out.q.z, half.z, 1e-5f);
    EXPECT_NEAR(out.q.w, half.w, 1e-5f);
    EXPECT_NEAR(out.t.x, 1.0f, 1e-6f);
}

// Blending two players' nodes takes the far side's sign flipped, and the
// flip stays in node B's own record (a player's, not the shared keys).
TEST_F(KeyFrameScheme, BlendFlipsTheFarSideInNodeBsRecord) {
    const QfQuat turned = AxisAngle(0, 0, 1, 3.14159265f / 2);
    QfAnimInterpFrame a{nullptr, nullptr, kIdentityQuat, {0, 0, 0}};
    QfAnimInterpFrame b{nullptr, nullptr, QfQuat{-turned.x, -turned.y, -turned.z, -turned.w}, {4, 0, 0}};
    QfAnimInterpFrame out{};
    QfAnimKeyFrameBlend(&out, &a, &b, 0.5f);
    const QfQuat half = AxisAngle(0, 0, 1, 3.14159265f / 4);
    EXPECT_NEAR(out.q.z, half.z, 1e-5f);
    EXPECT_NEAR(out.q.w, half.w, 1e-5f);
    EXPECT_NEAR(out.t.x, 2.0f, 1e-6f);
    EXPECT_EQ(b.q.z, turned.z);
    EXPECT_EQ(b.q.w, turned.w);
    // On the near side nothing is flipped.
    QfAnimKeyFrameBlend(&out, &a, &b, 0.5f);
    EXPECT_EQ(b.q.w, turned.w);
}

// A turn of 0.08 radians is above the limit, so the mix must equal 0.75 a + 0.25 b exactly. A turn
// of 1.5 radians is below it. A linear mix there at 0.25 would have a squared length near 0.90, so
// the unit-length check shows the mix is spherical.
TEST_F(KeyFrameScheme, NearlyEqualRotationsAreMixedLinearly) {
    const QfQuat a = AxisAngle(0, 0, 1, 0.0f);
    const QfQuat b = AxisAngle(0, 0, 1, 0.08f);  // cosine of the half angle 0.9992
    QfAnimKeyFrame ka = Key(0, a, {0, 0, 0});
    QfAnimKeyFrame kb = Key(1, b, {0, 0, 0});
    QfAnimInterpFrame out{};
    QfAnimKeyFrameInterpolate(&out, &ka, &kb, 0.25f, nullptr);
    EXPECT_EQ(out.q.z, 0.75f * a.z + 0.25f * b.z);
    EXPECT_EQ(out.q.w, 0.75f * a.w + 0.25f * b.w);
    // Below the limit the mix is spherical: unit length at every point.
    const QfQuat c = AxisAngle(0, 0, 1, 1.5f);
    QfAnimKeyFrame kc = Key(1, c, {0, 0, 0});
    QfAnimKeyFrameInterpolate(&out, &ka, &kc, 0.25f, nullptr);
    EXPECT_NEAR(out.q.z * out.q.z + out.q.w * out.q.w, 1.0f, 1e-5f);
}

// Adding a onto b and then subtracting b gives a back within 1e-6. Adding onto the identity copies
// a exactly.
TEST_F(KeyFrameScheme, SubtractUndoesAdd) {
    QfAnimInterpFrame a{nullptr, nullptr, AxisAngle(0.6f, 0, 0.8f, 0.7f), {1, 2, 3}};
    QfAnimInterpFrame b{nullptr, nullptr, AxisAngle(0, 1, 0, -1.2f), {-4, 0.5f, 2}};
    QfAnimInterpFrame sum{};
    QfAnimKeyFrameAdd(&sum, &b, &a);
    QfAnimKeyFrameSubtract(&sum, &b);
    EXPECT_NEAR(sum.q.x, a.q.x, 1e-6f);
    EXPECT_NEAR(sum.q.y, a.q.y, 1e-6f);
    EXPECT_NEAR(sum.q.z, a.q.z, 1e-6f);
    EXPECT_NEAR(sum.q.w, a.q.w, 1e-6f);
    EXPECT_NEAR(sum.t.x, a.t.x, 1e-6f);
    // The identity rotation adds nothing; the sum's matrix is the product.
    QfAnimInterpFrame identity{nullptr, nullptr, kIdentityQuat, {0, 0, 0}};
    QfAnimKeyFrameAdd(&sum, &identity, &a);
    EXPECT_EQ(sum.q.x, a.q.x);
    EXPECT_EQ(sum.q.w, a.q.w);
    // With the translations zeroed, only the rotations are compared. The matrix of the sum of a
    // and b must be b's matrix times a's.
    QfAnimKeyFrameAdd(&sum, &a, &b);
    QfMatrix ma, mb, ms, product;
    sum.t = QfVector3{0, 0, 0};
    a.t = b.t = QfVector3{0, 0, 0};
    QfAnimKeyFrameToMatrix(&ma, &a);
    QfAnimKeyFrameToMatrix(&mb, &b);
    QfAnimKeyFrameToMatrix(&ms, &sum);
    QfMatrixMultiply(&product, &mb, &ma);
    ExpectMatrixNear(ms, product, "B applied first, then A");
    // A zero rotation has no inverse: only the translation is removed.
    QfAnimInterpFrame zero{nullptr, nullptr, {0, 0, 0, 0}, {1, 1, 1}};
    // a's translation was zeroed above, so subtracting a zero rotation with translation 1 leaves x
    // at 0 - 1 = -1 and the rotation unchanged.
    QfAnimInterpFrame n = a;
    QfAnimKeyFrameSubtract(&n, &zero);
    EXPECT_EQ(n.q.w, a.q.w);
    EXPECT_EQ(n.t.x, -1.0f);
}

}  // namespace
