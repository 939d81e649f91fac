// A generated soldier walking in a viewed level.
#include "tools/level_view/level_soldier.h"

#include <cmath>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/streams/stream.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/skin/skin.h"
#include "graphics/plugins/world/world_membership.h"
#include "tools/scene_writer/scene_writers.h"
#include "tools/scene_writer/soldier.h"

namespace qfview {
namespace {

// Searches depth-first below the given frame, never the frame itself: each child is tested, then
// its own descendants, before its next sibling, so the first hierarchy met in that order wins;
// null when no descendant carries one.
QfFrame* HierarchyFrame(QfFrame* frame) {
    for (QfFrame* child = frame->child; child != nullptr; child = child->next) {
        if (QfFrameGetAnimHierarchy(child) != nullptr) return child;
        if (QfFrame* below = HierarchyFrame(child)) return below;
    }
    return nullptr;
}

}  // namespace

// The made clump is destroyed whether or not writing succeeded, and clumpBytes is filled only on
// success. It is already filled when no clip has the role "Walk", yet the answer is then false.
bool LevelSoldierGenerate(std::vector<uint8_t>* clumpBytes, std::vector<uint8_t>* walkBytes) {
    QfClump* made = qfscene::MakeSoldierClump();
    if (made == nullptr) return false;
    qfscene::ChunkWriter out;
    const bool written = qfscene::WriteClump(out, made, true);
    QfClumpDestroy(made);
    if (!written) return false;
    *clumpBytes = out.Take();
    for (const qfscene::SoldierClip& clip : qfscene::MakeSoldierClips()) {
        if (clip.role == "Walk") {
            *walkBytes = clip.bytes;
            return true;
        }
    }
    return false;
}

// The soldier is reset first, so the Close on each failure frees only what this call made.
bool LevelSoldierOpen(LevelSoldier* soldier, QfWorld* world, const std::vector<uint8_t>& clumpBytes,
                      const std::vector<uint8_t>& walkBytes, std::string* error) {
    *soldier = LevelSoldier{};
    soldier->clump = ReadFirstChunk<QfClump>(clumpBytes, qfCHUNKCLUMP,
                                        [](QfStream* s, uint32_t) { return QfClumpStreamRead(s); });
    soldier->walk = ReadFirstChunk<QfAnimation>(walkBytes, qfCHUNKANIMATION,
                                           [](QfStream* s, uint32_t length) { return QfAnimationStreamRead(s, length); });
    if (soldier->clump == nullptr || soldier->walk == nullptr) {
        *error = "the soldier did not read";
        LevelSoldierClose(soldier);
        return false;
    }
    // The skeleton is looked for below the clump's own frame, and only its first hierarchy in
    // depth-first order is used.
    QfFrame* top = HierarchyFrame(QfClumpGetFrame(soldier->clump));
    soldier->hierarchy = top != nullptr ? QfFrameGetAnimHierarchy(top) : nullptr;
    // The callback writes each atomic it is handed into soldier->atomic and answers null; a clump
    // with no atomic leaves it null, which fails below.
    QfClumpForEachAtomic(
        soldier->clump,
        [](QfAtomic* a, void* data) -> QfAtomic* { return *static_cast<QfAtomic**>(data) = a, nullptr; },
        &soldier->atomic);
    // A zero from QfAnimPlayerSetAnimation means the walk clip could not be set on this skeleton.
    if (soldier->hierarchy == nullptr || soldier->atomic == nullptr ||
        QfAnimPlayerSetAnimation(soldier->hierarchy->player, soldier->walk) == 0) {
        *error = "the soldier has no skeleton to walk";
        LevelSoldierClose(soldier);
        return false;
    }
    QfAnimHierarchyAttach(soldier->hierarchy);
    if (QfSkinAtomicSetHierarchy(soldier->atomic, soldier->hierarchy) == nullptr) {
        *error = "the soldier's skin does not fit its skeleton";
        LevelSoldierClose(soldier);
        return false;
    }
    // The world is recorded only once the clump stands in it, so a Close before this point skips
    // the removal.
    QfWorldAddClump(world, soldier->clump);
    soldier->world = world;
    // Advancing by zero seconds poses the skeleton at the clip's start without moving the clock; a
    // false answer means the pose could not be made.
    if (!LevelSoldierAdvance(soldier, 0.0f)) {
        *error = "the soldier's walk does not pose it";
        LevelSoldierClose(soldier);
        return false;
    }
    return true;
}

// The clump leaves the world before it is destroyed; the final reset makes a second Close do
// nothing.
void LevelSoldierClose(LevelSoldier* soldier) {
    if (soldier->world != nullptr) QfWorldRemoveClump(soldier->world, soldier->clump);
    if (soldier->clump != nullptr) QfClumpDestroy(soldier->clump);
    if (soldier->walk != nullptr) QfAnimationDestroy(soldier->walk);
    *soldier = LevelSoldier{};
}

// Heading h gives at = (sin h, 0, cos h) and right = (cos h, 0, -sin h): h = 0 faces +z, and h =
// pi/2 faces +x with right along -z.
void LevelSoldierPlace(LevelSoldier* soldier, const QfVector3& at, float heading) {
    QfMatrix m{};
    QfMatrixSetIdentity(&m);
    const float c = std::cos(heading), s = std::sin(heading);
    m.right = {c, 0.0f, -s};
    m.up = {0.0f, 1.0f, 0.0f};
    m.at = {s, 0.0f, c};
    m.pos = at;
    m.flags = 0;
    QfFrameTransform(QfClumpGetFrame(soldier->clump), &m, qfCOMBINEREPLACE);
    // The skeleton's matrices take the placement in when they are made: a
    // moved soldier is posed again, or he is drawn where he stood before.
    QfAnimHierarchyUpdateMatrices(soldier->hierarchy);
}

// The clip's clock moves by dt before the matrices are rebuilt; false when the rebuild reports 0.
bool LevelSoldierAdvance(LevelSoldier* soldier, float dt) {
    QfAnimPlayerAddTime(soldier->hierarchy->player, dt);
    return QfAnimHierarchyUpdateMatrices(soldier->hierarchy) != 0;
}

}  // namespace qfview
