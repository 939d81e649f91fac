// The generated soldier: it reads back as a skinned clump whose hierarchy
// the framework finds, its body is closed, its weights are sound, and every
// role's clip plays and wraps without a jump, its arms hanging or both hands
// on the rifle, as are those of every aiming blend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/scene/clump.h"
#include "tests/graphics/plugins/skin/soldier_arms.h"
#include "tests/graphics/plugins/skin_engine.h"
#include "tools/scene_writer/scene_writers.h"
#include "tools/scene_writer/soldier.h"

namespace {

using qfscene::Bytes;

// Fixture helpers that write the soldier clump to bytes, read it back, and find its first atomic
// and the frame that carries its animation hierarchy.
class Soldier : public qftest::SkinEngine {
protected:
    // Uses EXPECT rather than ASSERT, so a failed write is reported but the writer's bytes are
    // still returned to the caller.
    static Bytes WriteSoldier(QfClump* clump) {
        qfscene::ChunkWriter out;
        EXPECT_TRUE(qfscene::WriteClump(out, clump, true));
        return out.Take();
    }
    static QfClump* ReadSoldier(const Bytes& bytes) {
        // Reads one clump chunk from the bytes, with QfClumpStreamRead as the reader.
        return ReadChunk(bytes, qfCHUNKCLUMP, [](QfStream* s) { return QfClumpStreamRead(s); });
    }
    static QfAtomic* FirstAtomic(QfClump* clump) {
        QfAtomic* found = nullptr;
        // The callback writes each atomic it is handed into found through the data pointer and
        // returns null.
        QfClumpForEachAtomic(
            clump, [](QfAtomic* a, void* data) -> QfAtomic* { return *static_cast<QfAtomic**>(data) = a, nullptr; },
            &found);
        return found;
    }
    // Searches depth first, each child's subtree before its next sibling, and returns the first
    // frame with a hierarchy. The frame passed in is never tested itself, only what lies below it.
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
    // Writing the read-back clump again must give the same bytes, so the round trip through the
    // stream loses nothing.
    EXPECT_EQ(WriteSoldier(clump), bytes);
    QfFrame* top = FindHierarchyFrame(QfClumpGetFrame(clump));
    ASSERT_NE(top, nullptr);
    QfAnimHierarchy* hierarchy = QfFrameGetAnimHierarchy(top);
    ASSERT_EQ(hierarchy->numNodes, qfscene::kSoldierNodes);
    // Binds the hierarchy's nodes to frames. The loop then requires every node to have a frame,
    // and each node's frame to sit under its parent node's frame, as the generator's parent table
    // says.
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
    // The skin is tied to the hierarchy before the rest-pose matrices are read.
    ASSERT_NE(QfSkinAtomicSetHierarchy(atomic, hierarchy), nullptr);
    // The head sits above the weapon hand's shoulder height at rest.
    QfFrameSyncDirty();
    const QfMatrix* head = QfFrameGetWorldMatrix(hierarchy->nodes[qfscene::kSoldierHeadNode].frame);
    const QfMatrix* hand = QfFrameGetWorldMatrix(hierarchy->nodes[qfscene::kSoldierWeaponHandNode].frame);
    EXPECT_GT(head->pos.y, 1.5f);
    EXPECT_LT(head->pos.y, 1.9f);
    // In the rest pose the arms are spread out, so the weapon hand sits more than half a metre out
    // towards -x.
    EXPECT_LT(hand->pos.x, -0.5f);
    QfClumpDestroy(clump);
}

TEST_F(Soldier, ItsBodyIsClosedAndEveryVertexWeighsOne) {
    QfClump* clump = qfscene::MakeSoldierClump();
    ASSERT_NE(clump, nullptr);
    QfGeometry* g = FirstAtomic(clump)->geometry;
    // Every directed edge is counted. A closed body with consistent winding uses each directed
    // edge once and its reverse once, so each edge is shared by exactly two triangles that wind
    // opposite ways.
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
        // Weights are stored four per vertex, so vertex v's weights start at index 4 * v and must
        // sum to one within 1e-6.
        const float* w = skin->vertexBoneWeights + 4 * v;
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-6f) << v;
    }
    // Keeps the body under 1000 triangles.
    EXPECT_LT(g->numTriangles, 1000);
    QfClumpDestroy(clump);
}

// End callback that increments the int behind data each time the player reaches the end of its
// clip and wraps. It hands the player back unchanged.
QfAnimPlayer* CountEnd(QfAnimPlayer* player, void* data) {
    ++*static_cast<int*>(data);
    return player;
}

TEST_F(Soldier, EveryRoleHasAClipThatPlaysAndWrapsWithoutAJump) {
    const auto clips = qfscene::MakeSoldierClips();
    // The generator must yield 37 clips, one per role; the later tests that count clips depend on
    // this number.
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
        // Records every node's interpolated frame at 0.01 s so the frames can be compared after a
        // whole cycle.
        for (int32_t i = 0; i < qfscene::kSoldierNodes; ++i) start.push_back(*Node(player, i));
        // Adding exactly one duration must wrap once and land back at 0.01 s. For example, a 1.2 s
        // clip goes from 0.01 to 1.21 and wraps to 0.01.
        QfAnimPlayerAddTime(player, animation->duration);
        EXPECT_EQ(wraps, 1) << clip.role;
        EXPECT_NEAR(player->currentTime, 0.01f, 1e-4f) << clip.role;
        for (int32_t i = 0; i < qfscene::kSoldierNodes; ++i) {
            const QfAnimInterpFrame* now = Node(player, i);
            // A quaternion and its negation give the same rotation, so the absolute dot product
            // near 1 means the rotation did not jump. Only the y translation is compared as well.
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
    // In a freshly made clump the hierarchy is on the root's first child directly, so no search is
    // needed here.
    QfAnimHierarchy* hierarchy = QfFrameGetAnimHierarchy(QfClumpGetFrame(clump)->child);
    ASSERT_NE(hierarchy, nullptr);
    const auto clips = qfscene::MakeSoldierClips();
    // Uses the clip at index 1, named walk here, sampled 0.3 s in.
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
        // Rebuilds each node's matrix from its local keyframe and its parent's composed matrix.
        // composed[parent] must already be filled, so this relies on SoldierNodeParent(i) being
        // less than i. The hierarchy's own matrices, built by its update, must then agree within
        // 1e-5.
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

// The rest-pose body vertices whose first bone and weight are these.
std::vector<QfVector3> BoxCorners(const QfGeometry* g, uint8_t bone, float weight) {
    // Collects the rest-pose vertices of the first morph target whose first bone index and first
    // weight match exactly. Float equality works here only because the weights are stored as exact
    // values such as 1, 0.75 and 0.5.
    const QfSkin* skin = QfSkinGeometryGetSkin(g);
    std::vector<QfVector3> out;
    for (int32_t v = 0; v < g->numVertices; ++v) {
        // The low byte of vertexBoneIndices is the first bone, matched with the first of the
        // vertex's four weights.
        if ((skin->vertexBoneIndices[v] & 0xFF) == bone && skin->vertexBoneWeights[4 * v] == weight) {
            out.push_back(g->morphTarget[0].verts[v]);
        }
    }
    return out;
}

struct Extent {
    // The bounds start inverted, so the first point sets both min and max. An empty list leaves
    // them at 1e9 and -1e9.
    QfVector3 min{1e9f, 1e9f, 1e9f};
    QfVector3 max{-1e9f, -1e9f, -1e9f};
};

Extent ExtentOf(const std::vector<QfVector3>& points) {
    Extent e;
    for (const QfVector3& p : points) {
        e.min = QfVector3{std::min(e.min.x, p.x), std::min(e.min.y, p.y), std::min(e.min.z, p.z)};
        e.max = QfVector3{std::max(e.max.x, p.x), std::max(e.max.y, p.y), std::max(e.max.z, p.z)};
    }
    return e;
}

TEST_F(Soldier, ThePelvisBlockRunsLevelFromTheHipLineUpToTheSpine) {
    QfClump* clump = qfscene::MakeSoldierClump();
    ASSERT_NE(clump, nullptr);
    const QfGeometry* g = FirstAtomic(clump)->geometry;
    // Bottom corners: the pelvis alone; top corners: half pelvis, half spine.
    const Extent bottom = ExtentOf(BoxCorners(g, 1, 1.0f));
    const Extent top = ExtentOf(BoxCorners(g, 1, 0.5f));
    // Each box end has exactly four corners. The weight picks the end: 1.0 for the bottom, which
    // follows the pelvis alone, and 0.5 for the top, shared with a second bone.
    ASSERT_EQ(BoxCorners(g, 1, 1.0f).size(), 4u);
    ASSERT_EQ(BoxCorners(g, 1, 0.5f).size(), 4u);
    // Level at the hip joints' height, centred, 0.30 wide and 0.18 deep.
    EXPECT_NEAR(bottom.min.y, 0.90f, 1e-5f);
    EXPECT_NEAR(bottom.max.y, 0.90f, 1e-5f);
    EXPECT_NEAR(top.min.y, 1.05f, 1e-5f);
    EXPECT_NEAR(top.max.y, 1.05f, 1e-5f);
    EXPECT_NEAR(bottom.min.x, -0.15f, 1e-5f);
    EXPECT_NEAR(bottom.max.x, 0.15f, 1e-5f);
    EXPECT_NEAR(bottom.max.z - bottom.min.z, 0.18f, 1e-5f);
    const QfSkin* skin = QfSkinGeometryGetSkin(g);
    for (int32_t v = 0; v < g->numVertices; ++v) {
        if ((skin->vertexBoneIndices[v] & 0xFF) == 1 && skin->vertexBoneWeights[4 * v] == 0.5f) {
            // The second byte holds the second bone index; at the top corners it must be bone 10.
            EXPECT_EQ((skin->vertexBoneIndices[v] >> 8) & 0xFF, 10u) << "the top follows the spine";
        }
    }
    QfClumpDestroy(clump);
}

TEST_F(Soldier, VerticalBoxesAreWideSideToSideAndDeepFrontToBack) {
    QfClump* clump = qfscene::MakeSoldierClump();
    ASSERT_NE(clump, nullptr);
    const QfGeometry* g = FirstAtomic(clump)->geometry;
    const struct {
        uint8_t bone;
        float width, depth;
    } boxes[] = {{13, 0.40f, 0.22f}, {12, 0.36f, 0.20f}, {11, 0.32f, 0.19f}, {17, 0.20f, 0.22f}};
    for (const auto& box : boxes) {
        const std::vector<QfVector3> corners = BoxCorners(g, box.bone, 0.75f);
        ASSERT_EQ(corners.size(), 4u) << int{box.bone};
        const Extent e = ExtentOf(corners);
        EXPECT_NEAR(e.max.x - e.min.x, box.width, 1e-5f) << int{box.bone};
        EXPECT_NEAR(e.max.z - e.min.z, box.depth, 1e-5f) << int{box.bone};
    }
    QfClumpDestroy(clump);
}

TEST_F(Soldier, EveryWrittenInverseMatrixUndoesItsNodesRestPose) {
    QfClump* made = qfscene::MakeSoldierClump();
    ASSERT_NE(made, nullptr);
    const Bytes bytes = WriteSoldier(made);
    QfClumpDestroy(made);
    QfClump* clump = ReadSoldier(bytes);
    ASSERT_NE(clump, nullptr);
    QfAnimHierarchy* hierarchy = QfFrameGetAnimHierarchy(FindHierarchyFrame(QfClumpGetFrame(clump)));
    ASSERT_NE(hierarchy, nullptr);
    QfAnimHierarchyAttach(hierarchy);
    QfFrameSyncDirty();
    const QfSkin* skin = QfSkinGeometryGetSkin(FirstAtomic(clump)->geometry);
    for (int32_t i = 0; i < skin->numBones; ++i) {
        QfMatrix product;
        // The inverse bind matrix times the node's rest world matrix must be the identity: the
        // rows right, up and at are unit axes and pos is zero, each within 1e-5.
        QfMatrixMultiply(&product, &skin->inverseMatrices[i], QfFrameGetWorldMatrix(hierarchy->nodes[i].frame));
        const QfVector3 want[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
        const QfVector3* got[4] = {&product.right, &product.up, &product.at, &product.pos};
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(got[r]->x, want[r].x, 1e-5f) << "bone " << i << " row " << r;
            EXPECT_NEAR(got[r]->y, want[r].y, 1e-5f) << "bone " << i << " row " << r;
            EXPECT_NEAR(got[r]->z, want[r].z, 1e-5f) << "bone " << i << " row " << r;
        }
    }
    QfClumpDestroy(clump);
}

TEST_F(Soldier, AFailedAllocationAnywhereInMakingTheClumpLeavesNothingBehind) {
    // The lambda reports whether the clump was made, and destroys it when it was.
    SweepAllocationFailures([](int64_t) {
        QfClump* clump = qfscene::MakeSoldierClump();
        if (clump == nullptr) return false;
        QfClumpDestroy(clump);
        return true;
    });
}

// Where the weapon hand's barrel (node 35's x axis) must point in a clip:
// the aiming poses 45 degrees off the facing (+z) towards +x for Left and
// up for Up; the alert clips (firing while moving) along the facing. The
// weapon refuses a shot more than about 25.8 degrees off the barrel.
bool ExpectedBarrel(const std::string& role, QfVector3* direction) {
    // rfind(prefix, 0) == 0 tests whether the role starts with the prefix. Roles that are neither
    // aim nor alert get no barrel direction, and direction is left untouched.
    const bool aim = role.rfind("IdleAim", 0) == 0 || role.rfind("CrouchAim", 0) == 0;
    if (!aim && role.rfind("Alert", 0) != 0) return false;
    float yaw = 0.0f;
    float pitch = 0.0f;
    if (aim) {
        // A quarter is pi/4, or 45 degrees. A role naming Left gets positive yaw towards +x, and
        // Up gets positive pitch.
        const float quarter = 0.78539816f;
        if (role.find("Left") != std::string::npos) yaw = quarter;
        if (role.find("Right") != std::string::npos) yaw = -quarter;
        if (role.find("Up") != std::string::npos) pitch = quarter;
        if (role.find("Down") != std::string::npos) pitch = -quarter;
    }
    *direction = QfVector3{std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    return true;
}

TEST_F(Soldier, TheAimingAndAlertClipsPointTheBarrelWhereTheWeaponExpectsIt) {
    QfClump* clump = qfscene::MakeSoldierClump(qfscene::kGameUnitsPerMetre);
    ASSERT_NE(clump, nullptr);
    QfAnimHierarchy* hierarchy = QfFrameGetAnimHierarchy(QfClumpGetFrame(clump)->child);
    ASSERT_NE(hierarchy, nullptr);
    int checked = 0;
    for (const auto& clip : qfscene::MakeSoldierClips(qfscene::kGameUnitsPerMetre)) {
        QfVector3 want;
        if (!ExpectedBarrel(clip.role, &want)) continue;
        QfAnimation* animation = ReadChunk(clip.bytes, qfCHUNKANIMATION, [](QfStream* s) {
            return QfAnimationStreamRead(s, 0xFFFFFFFFu);
        });
        ASSERT_NE(animation, nullptr) << clip.role;
        ASSERT_EQ(QfAnimPlayerSetAnimation(hierarchy->player, animation), 1);
        // Through the whole cycle of a moving clip.
        for (float t = 0.0f; t < animation->duration; t += animation->duration / 5) {
            QfAnimPlayerAddTime(hierarchy->player, t == 0.0f ? 0.001f : animation->duration / 5);
            ASSERT_EQ(QfAnimHierarchyUpdateMatrices(hierarchy), 1);
            const QfMatrix& hand = hierarchy->matrices[qfscene::kSoldierWeaponHandNode];
            // The barrel axis is divided by its length because it may not be unit. The wanted
            // direction already is.
            const float length = std::sqrt(hand.right.x * hand.right.x + hand.right.y * hand.right.y +
                                           hand.right.z * hand.right.z);
            const float cosine = (hand.right.x * want.x + hand.right.y * want.y + hand.right.z * want.z) / length;
            // A cosine above 0.995 keeps the barrel within about 5.7 degrees of the wanted
            // direction, well inside the weapon's 25.8 degree limit.
            EXPECT_GT(cosine, 0.995f) << clip.role << " at " << t << ": barrel " << hand.right.x << " "
                                      << hand.right.y << " " << hand.right.z;
            // The muzzle (0.6 m along the barrel) is in front of the chest.
            const float muzzleZ = hand.pos.z + 0.6f * qfscene::kGameUnitsPerMetre * hand.right.z / length;
            EXPECT_GT(muzzleZ, 0.2f * qfscene::kGameUnitsPerMetre) << clip.role;
        }
        QfAnimationDestroy(animation);
        ++checked;
    }
    // 27 roles must be matched by ExpectedBarrel; a role renamed out of its prefixes makes this
    // count fail.
    EXPECT_EQ(checked, 9 + 18);
    QfClumpDestroy(clump);
}

// The AI's sight cone turns round the head node's up axis: in every clip,
// through its whole cycle, that axis points where the soldier looks:
// forward and about level when he walks, runs or stands, forward as his
// torso turns and tilts when he aims. The head keeps its place and shape.
TEST_F(Soldier, TheHeadsUpAxisLooksForwardInEveryClip) {
    QfClump* clump = qfscene::MakeSoldierClump(qfscene::kGameUnitsPerMetre);
    ASSERT_NE(clump, nullptr);
    QfAnimHierarchy* hierarchy = QfFrameGetAnimHierarchy(QfClumpGetFrame(clump)->child);
    ASSERT_NE(hierarchy, nullptr);
    int checked = 0;
    for (const auto& clip : qfscene::MakeSoldierClips(qfscene::kGameUnitsPerMetre)) {
        QfAnimation* animation = ReadChunk(clip.bytes, qfCHUNKANIMATION, [](QfStream* s) {
            return QfAnimationStreamRead(s, 0xFFFFFFFFu);
        });
        ASSERT_NE(animation, nullptr) << clip.role;
        ASSERT_EQ(QfAnimPlayerSetAnimation(hierarchy->player, animation), 1);
        // Aiming roles turn and tilt the torso, so their head axis is only held within 60 degrees
        // of +z (cosine 0.5). Other roles are held within about 14 degrees (cosine 0.97).
        const bool aiming = clip.role.find("Aim") != std::string::npos;
        for (float t = 0.0f; t < animation->duration; t += animation->duration / 8) {
            // Eight samples per cycle, stepping as in the barrel test.
            QfAnimPlayerAddTime(hierarchy->player, t == 0.0f ? 0.001f : animation->duration / 8);
            ASSERT_EQ(QfAnimHierarchyUpdateMatrices(hierarchy), 1);
            const QfMatrix& head = hierarchy->matrices[qfscene::kSoldierHeadNode];
            const QfVector3& up = head.up;
            const float length = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
            EXPECT_GT(up.z / length, aiming ? 0.5f : 0.97f)
                << clip.role << " at " << t << ": looks " << up.x << " " << up.y << " " << up.z;
            // The head top stays above the head, not in front of it.
            const QfMatrix& top = hierarchy->matrices[qfscene::kSoldierHeadNode + 1];
            const QfVector3 rise{top.pos.x - head.pos.x, top.pos.y - head.pos.y, top.pos.z - head.pos.z};
            const float riseLength = std::sqrt(rise.x * rise.x + rise.y * rise.y + rise.z * rise.z);
            EXPECT_NEAR(riseLength, 0.12f * qfscene::kGameUnitsPerMetre, 0.5f) << clip.role;
            if (!aiming) {
                // Outside aiming, the head top must be within about 18 degrees of straight up
                // (cosine 0.95).
                EXPECT_GT(rise.y / riseLength, 0.95f) << clip.role << " at " << t;
            }
        }
        QfAnimationDestroy(animation);
        ++checked;
    }
    EXPECT_EQ(checked, 37);
    QfClumpDestroy(clump);
}

// The arms as the clip or blend poses them: never both level and spread
// apart (the skeleton's rest pose); with the rifle up both hands on it,
// otherwise both hanging.
void ExpectNaturalArms(const QfMatrix* nodes, bool rifle, const std::string& what) {
    // ArmPoseOf divides positions by units per metre, so every threshold below is in metres.
    const qftest::ArmPose pose = qftest::ArmPoseOf(nodes, qfscene::kGameUnitsPerMetre);
    EXPECT_FALSE(qftest::ArmsHeldOut(pose)) << what << ": arms " << pose.left.x << " " << pose.left.y << " "
                                            << pose.left.z << " and " << pose.right.x << " " << pose.right.y << " "
                                            << pose.right.z;
    if (rifle) {
        EXPECT_LT(qftest::FromBarrel(pose, pose.leftHand), qftest::kHandOnRifle) << what << ": left hand";
        EXPECT_LT(qftest::FromBarrel(pose, pose.rightHand), qftest::kHandOnRifle) << what << ": right hand";
    } else {
        // The arm directions are unit vectors, so y below -0.5 means each arm points more than 30
        // degrees below level.
        EXPECT_LT(pose.left.y, -0.5f) << what << ": the left arm hangs";
        EXPECT_LT(pose.right.y, -0.5f) << what << ": the right arm hangs";
    }
}

TEST_F(Soldier, NoClipHoldsTheArmsOutAndTheRifleClipsHoldTheRifleInBothHands) {
    QfClump* clump = qfscene::MakeSoldierClump(qfscene::kGameUnitsPerMetre);
    ASSERT_NE(clump, nullptr);
    QfAnimHierarchy* hierarchy = QfFrameGetAnimHierarchy(QfClumpGetFrame(clump)->child);
    ASSERT_NE(hierarchy, nullptr);
    int rifles = 0;
    for (const auto& clip : qfscene::MakeSoldierClips(qfscene::kGameUnitsPerMetre)) {
        QfAnimation* animation = ReadChunk(clip.bytes, qfCHUNKANIMATION, [](QfStream* s) {
            return QfAnimationStreamRead(s, 0xFFFFFFFFu);
        });
        ASSERT_NE(animation, nullptr) << clip.role;
        ASSERT_EQ(QfAnimPlayerSetAnimation(hierarchy->player, animation), 1);
        QfVector3 barrel;
        const bool rifle = ExpectedBarrel(clip.role, &barrel);
        rifles += rifle ? 1 : 0;
        for (float t = 0.0f; t < animation->duration; t += animation->duration / 8) {
            QfAnimPlayerAddTime(hierarchy->player, t == 0.0f ? 0.001f : animation->duration / 8);
            ASSERT_EQ(QfAnimHierarchyUpdateMatrices(hierarchy), 1);
            // Each sample is checked. Rifle roles are those ExpectedBarrel accepts, so both tests
            // stay in step.
            ExpectNaturalArms(hierarchy->matrices, rifle, clip.role + " at " + std::to_string(t));
        }
        QfAnimationDestroy(animation);
    }
    // The count must match the 27 rifle roles of the barrel test.
    EXPECT_EQ(rifles, 9 + 18);
    QfClumpDestroy(clump);
}

// The character aims with a blend of four poses of a set: the middle row's
// pose on the aim's side and its front pose, and the front and side poses
// of the row above or below, weighted by x (the share of the side) and y
// (of the row), each in [0.01, 0.99], and blended in pairs as the animator
// does. At the corners of that range and in its middle, on every side and
// row, both hands stay on the rifle.
TEST_F(Soldier, EveryAimingBlendHoldsTheRifleInBothHands) {
    QfClump* clump = qfscene::MakeSoldierClump(qfscene::kGameUnitsPerMetre);
    ASSERT_NE(clump, nullptr);
    QfAnimHierarchy* hierarchy = QfFrameGetAnimHierarchy(QfClumpGetFrame(clump)->child);
    ASSERT_NE(hierarchy, nullptr);
    // Every clip's animation, keyed by role. Each is destroyed at the end of the test.
    std::map<std::string, QfAnimation*> poses;
    for (const auto& clip : qfscene::MakeSoldierClips(qfscene::kGameUnitsPerMetre)) {
        poses[clip.role] = ReadChunk(clip.bytes, qfCHUNKANIMATION, [](QfStream* s) {
            return QfAnimationStreamRead(s, 0xFFFFFFFFu);
        });
        ASSERT_NE(poses[clip.role], nullptr) << clip.role;
    }
    // Players 0 to 3 each hold one of the four poses, 4 and 5 receive the two pair blends, and the
    // hierarchy's player gets the final blend.
    QfAnimPlayer* players[6];
    for (QfAnimPlayer*& player : players) player = QfAnimPlayerCreate(qfscene::kSoldierNodes, qfANIMKEYFRAMEDECLAREDSIZE);
    // The four entries (role within the set, weight) for a side and a row.
    struct Entry {
        const char* pose;
        float weight;
    };
    const auto entries = [](bool right, bool up, float x, float y) -> std::vector<Entry> {
        // The four weights always sum to one, since (1-x)y + xy + (1-x)(1-y) + x(1-y) = 1. So the
        // middle pair weighs y and the other pair 1 - y.
        std::vector<Entry> e = {{right ? "MiddleRight" : "MiddleLeft", (1 - x) * y}, {"MiddleFront", x * y}};
        const float side = (1 - x) * (1 - y);
        const float front = x * (1 - y);
        // Only the up-right case lists the front pose before the side pose. Each player i takes
        // e[i]'s pose, so the ratio passed for the second pair is x there and 1 - x otherwise.
        if (up && right) {
            e.insert(e.end(), {{"UpFront", front}, {"UpRight", side}});
        } else if (right) {
            e.insert(e.end(), {{"DownRight", side}, {"DownFront", front}});
        } else {
            e.insert(e.end(), {{up ? "UpLeft" : "DownLeft", side}, {up ? "UpFront" : "DownFront", front}});
        }
        return e;
    };
    int blends = 0;
    for (const char* set : {"IdleAim", "CrouchAim"}) {
        for (const bool right : {false, true}) {
            for (const bool up : {false, true}) {
                for (const float x : {0.01f, 0.5f, 0.99f}) {
                    for (const float y : {0.01f, 0.5f, 0.99f}) {
                        const std::vector<Entry> e = entries(right, up, x, y);
                        for (int i = 0; i < 4; ++i) {
                            ASSERT_EQ(QfAnimPlayerSetAnimation(players[i], poses[std::string(set) + e[i].pose]), 1);
                            // Advancing 0.001 s makes each player compute its pose.
                            QfAnimPlayerAddTime(players[i], 0.001f);
                        }
                        for (QfAnimPlayer* player : {players[4], players[5], hierarchy->player}) {
                            // The blend targets are given the set's front pose first, so each has
                            // an animation set before QfAnimPlayerBlend writes into it.
                            ASSERT_EQ(QfAnimPlayerSetAnimation(player, poses[std::string(set) + "MiddleFront"]), 1);
                        }
                        // For example, x = 0.5 and y = 0.5 give each entry 0.25, so each pair
                        // ratio is 0.25 / 0.5 = 0.5, and the last blend gets w12 = 0.5.
                        const float w12 = e[0].weight + e[1].weight;
                        const float w34 = e[2].weight + e[3].weight;
                        ASSERT_EQ(QfAnimPlayerBlend(players[4], players[0], players[1], e[0].weight / w12), 1);
                        ASSERT_EQ(QfAnimPlayerBlend(players[5], players[2], players[3], e[2].weight / w34), 1);
                        ASSERT_EQ(QfAnimPlayerBlend(hierarchy->player, players[4], players[5], w12), 1);
                        // The hierarchy's matrices are rebuilt from the blended player before the
                        // arms are checked.
                        ASSERT_EQ(QfAnimHierarchyUpdateMatrices(hierarchy), 1);
                        ExpectNaturalArms(hierarchy->matrices, true,
                                          std::string(set) + (right ? " right" : " left") + (up ? " up" : " down") +
                                              " x " + std::to_string(x) + " y " + std::to_string(y));
                        ++blends;
                    }
                }
            }
        }
    }
    // Two sets, four side and row choices, and nine x, y pairs give 72 blends.
    EXPECT_EQ(blends, 2 * 4 * 9);
    for (QfAnimPlayer* player : players) QfAnimPlayerDestroy(player);
    for (auto& [role, animation] : poses) QfAnimationDestroy(animation);
    QfClumpDestroy(clump);
}

}  // namespace
