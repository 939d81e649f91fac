// The generated soldier: it reads back as a skinned clump whose hierarchy
// the framework finds, its body is closed, its weights are sound, and every
// role's clip plays and wraps without a jump.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/scene/clump.h"
#include "tests/graphics/plugins/skin_engine.h"
#include "tools/scene_writer/scene_writers.h"
#include "tools/scene_writer/soldier.h"

namespace {

using qfscene::Bytes;

class Soldier : public qftest::SkinEngine {
protected:
    static Bytes WriteSoldier(QfClump* clump) {
        qfscene::ChunkWriter out;
        EXPECT_TRUE(qfscene::WriteClump(out, clump, true));
        return out.Take();
    }
    static QfClump* ReadSoldier(const Bytes& bytes) {
        return ReadChunk(bytes, qfCHUNKCLUMP, [](QfStream* s) { return QfClumpStreamRead(s); });
    }
    static QfAtomic* FirstAtomic(QfClump* clump) {
        QfAtomic* found = nullptr;
        QfClumpForEachAtomic(
            clump, [](QfAtomic* a, void* data) -> QfAtomic* { return *static_cast<QfAtomic**>(data) = a, nullptr; },
            &found);
        return found;
    }
    static QfFrame* FindHierarchyFrame(QfFrame* frame) {
        for (QfFrame* child = frame->child; child; child = child->next) {
            if (QfFrameGetAnimHierarchy(child)) return child;
            if (QfFrame* below = FindHierarchyFrame(child)) return below;
        }
        return nullptr;
    }
};

TEST_F(Soldier, ItReadsBackAsASkinnedClumpWithItsHierarchyBelowTheRoot) {
    QfClump* made = qfscene::MakeSoldierClump();
    ASSERT_NE(made, nullptr);
    const Bytes bytes = WriteSoldier(made);
    QfClumpDestroy(made);
    QfClump* clump = ReadSoldier(bytes);
    ASSERT_NE(clump, nullptr);
    EXPECT_EQ(WriteSoldier(clump), bytes);
    QfFrame* top = FindHierarchyFrame(QfClumpGetFrame(clump));
    ASSERT_NE(top, nullptr);
    QfAnimHierarchy* hierarchy = QfFrameGetAnimHierarchy(top);
    ASSERT_EQ(hierarchy->numNodes, qfscene::kSoldierNodes);
    QfAnimHierarchyAttach(hierarchy);
    for (int32_t i = 0; i < hierarchy->numNodes; ++i) {
        ASSERT_NE(hierarchy->nodes[i].frame, nullptr) << i;
        const int32_t parent = qfscene::SoldierNodeParent(i);
        if (parent >= 0) {
            EXPECT_EQ(QfFrameGetParent(hierarchy->nodes[i].frame), hierarchy->nodes[parent].frame) << i;
        }
    }
    QfAtomic* atomic = FirstAtomic(clump);
    ASSERT_NE(atomic, nullptr);
    QfSkin* skin = QfSkinGeometryGetSkin(atomic->geometry);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->numBones, qfscene::kSoldierNodes);
    EXPECT_EQ(skin->maxNumWeightsPerVertex, 4);
    ASSERT_NE(QfSkinAtomicSetHierarchy(atomic, hierarchy), nullptr);
    // The head sits above the weapon hand's shoulder height at rest.
    QfFrameSyncDirty();
    const QfMatrix* head = QfFrameGetWorldMatrix(hierarchy->nodes[qfscene::kSoldierHeadNode].frame);
    const QfMatrix* hand = QfFrameGetWorldMatrix(hierarchy->nodes[qfscene::kSoldierWeaponHandNode].frame);
    EXPECT_GT(head->pos.y, 1.5f);
    EXPECT_LT(head->pos.y, 1.9f);
    EXPECT_LT(hand->pos.x, -0.5f);
    QfClumpDestroy(clump);
}

TEST_F(Soldier, ItsBodyIsClosedAndEveryVertexWeighsOne) {
    QfClump* clump = qfscene::MakeSoldierClump();
    ASSERT_NE(clump, nullptr);
    QfGeometry* g = FirstAtomic(clump)->geometry;
    std::map<std::pair<int, int>, int> edges;  // directed edge -> uses
    for (int32_t t = 0; t < g->numTriangles; ++t) {
        const uint16_t* v = g->triangles[t].vertIndex;
        for (int k = 0; k < 3; ++k) ++edges[{v[k], v[(k + 1) % 3]}];
    }
    for (const auto& [edge, uses] : edges) {
        EXPECT_EQ(uses, 1) << edge.first << "-" << edge.second;
        EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << "open edge " << edge.first << "-" << edge.second;
    }
    const QfSkin* skin = QfSkinGeometryGetSkin(g);
    for (int32_t v = 0; v < g->numVertices; ++v) {
        const float* w = skin->vertexBoneWeights + 4 * v;
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-6f) << v;
    }
    EXPECT_LT(g->numTriangles, 1000);
    QfClumpDestroy(clump);
}

QfAnimPlayer* CountEnd(QfAnimPlayer* player, void* data) {
    ++*static_cast<int*>(data);
    return player;
}

TEST_F(Soldier, EveryRoleHasAClipThatPlaysAndWrapsWithoutAJump) {
    const auto clips = qfscene::MakeSoldierClips();
    ASSERT_EQ(clips.size(), 37u);
    QfAnimPlayer* player = QfAnimPlayerCreate(qfscene::kSoldierNodes, qfANIMKEYFRAMEDECLAREDSIZE);
    for (const auto& clip : clips) {
        QfAnimation* animation = ReadChunk(clip.bytes, qfCHUNKANIMATION, [](QfStream* s) {
            return QfAnimationStreamRead(s, 0xFFFFFFFFu);
        });
        ASSERT_NE(animation, nullptr) << clip.role;
        ASSERT_EQ(QfAnimPlayerSetAnimation(player, animation), 1) << clip.role;
        int wraps = 0;
        player->endCallback = CountEnd;
        player->endCallbackData = &wraps;
        QfAnimPlayerAddTime(player, 0.01f);
        std::vector<QfAnimInterpFrame> start;
        for (int32_t i = 0; i < qfscene::kSoldierNodes; ++i) start.push_back(*Node(player, i));
        QfAnimPlayerAddTime(player, animation->duration);
        EXPECT_EQ(wraps, 1) << clip.role;
        EXPECT_NEAR(player->currentTime, 0.01f, 1e-4f) << clip.role;
        for (int32_t i = 0; i < qfscene::kSoldierNodes; ++i) {
            const QfAnimInterpFrame* now = Node(player, i);
            EXPECT_NEAR(std::fabs(now->q.x * start[i].q.x + now->q.y * start[i].q.y + now->q.z * start[i].q.z +
                                  now->q.w * start[i].q.w),
                        1.0f, 1e-4f)
                << clip.role << " node " << i;
            EXPECT_NEAR(now->t.y, start[i].t.y, 1e-4f) << clip.role << " node " << i;
        }
        QfAnimationDestroy(animation);
    }
    QfAnimPlayerDestroy(player);
}

TEST_F(Soldier, ThePushAndPopFlagsEncodeTheParentTable) {
    QfClump* clump = qfscene::MakeSoldierClump();
    ASSERT_NE(clump, nullptr);
    QfAnimHierarchy* hierarchy = QfFrameGetAnimHierarchy(QfClumpGetFrame(clump)->child);
    ASSERT_NE(hierarchy, nullptr);
    const auto clips = qfscene::MakeSoldierClips();
    QfAnimation* walk = ReadChunk(clips[1].bytes, qfCHUNKANIMATION, [](QfStream* s) {
        return QfAnimationStreamRead(s, 0xFFFFFFFFu);
    });
    ASSERT_NE(walk, nullptr);
    ASSERT_EQ(QfAnimPlayerSetAnimation(hierarchy->player, walk), 1);
    QfAnimPlayerAddTime(hierarchy->player, 0.3f);
    ASSERT_EQ(QfAnimHierarchyUpdateMatrices(hierarchy), 1);
    std::vector<QfMatrix> composed(qfscene::kSoldierNodes);
    for (int32_t i = 0; i < qfscene::kSoldierNodes; ++i) {
        QfMatrix local;
        QfAnimKeyFrameToMatrix(&local, QfAnimPlayerNode(hierarchy->player, i));
        const int32_t parent = qfscene::SoldierNodeParent(i);
        if (parent < 0) {
            composed[i] = local;
        } else {
            QfMatrixMultiply(&composed[i], &local, &composed[parent]);
        }
        EXPECT_NEAR(hierarchy->matrices[i].pos.x, composed[i].pos.x, 1e-5f) << i;
        EXPECT_NEAR(hierarchy->matrices[i].pos.y, composed[i].pos.y, 1e-5f) << i;
        EXPECT_NEAR(hierarchy->matrices[i].pos.z, composed[i].pos.z, 1e-5f) << i;
    }
    QfAnimationDestroy(walk);
    QfClumpDestroy(clump);
}

}  // namespace
