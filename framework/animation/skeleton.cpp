/*
 * Builds CSkeleton on the engine's animation hierarchy and player. FindHierarchy borrows the
 * hierarchy found under a clump's frame, and BindSkin ties the clump's atomics to it. Clone builds
 * an owned hierarchy with the source's node layout, player callbacks, root frame and parent.
 * Release destroys only owned hierarchies. Each pose operation quietly does nothing when the
 * skeleton has no hierarchy or player.
 */
#include "framework/animation/skeleton.h"

#include "framework/animation/shared_animation.h"
#include "framework/application/frame_section.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/skin/skin.h"

namespace {

// Callback for QfFrameForEachChild; data points to the result. It tests a frame itself before its
// children, so the search goes depth first. Once a hierarchy is found, this returns null and later
// frames are skipped.
QfFrame* FindInChildren(QfFrame* frame, void* data) {
    auto** found = static_cast<QfAnimHierarchy**>(data);
    if (*found != nullptr) return nullptr;
    *found = QfFrameGetAnimHierarchy(frame);
    if (*found != nullptr) return nullptr;
    QfFrameForEachChild(frame, FindInChildren, data);
    return *found != nullptr ? nullptr : frame;
}

// ok starts true and is cleared by any atomic whose skin refuses the hierarchy.
struct BindState {
    QfAnimHierarchy* hierarchy;
    bool ok;
};

// A skinned atomic's drawing (its bone palette and the skinning of its
// vertices) is a section of its own in a frame's split.
QfAtomic* RenderSkinned(QfAtomic* atomic) {
    // The section closes when this function returns, so it spans the whole default render call.
    CFrameSection skinning(EFrameSection::Skinning);
    return QfAtomicDefaultRenderCallback(atomic);
}

QfAtomic* BindAtomic(QfAtomic* atomic, void* data) {
    auto* state = static_cast<BindState*>(data);
    // A refusal does not stop the walk: the remaining atomics are still bound, and the failure is
    // reported once at the end.
    if (QfSkinAtomicSetHierarchy(atomic, state->hierarchy) == nullptr) state->ok = false;
    // Only atomics still on the default callback and carrying a skin are switched. A custom
    // callback is kept, and a second BindSkin finds RenderSkinned already in place.
    if (atomic->renderCallBack == QfAtomicDefaultRenderCallback && QfSkinGeometryGetSkin(atomic->geometry) != nullptr) {
        atomic->renderCallBack = RenderSkinned;
    }
    return atomic;
}

QfAnimPlayer* PlayerOf(const CSkeleton* skeleton) {
    return skeleton != nullptr && skeleton->m_Hierarchy != nullptr ? skeleton->m_Hierarchy->player : nullptr;
}

}  // namespace

CSkeleton* CSkeleton::NewClone() {
    auto* clone = new CSkeleton;
    // On failure the half-made clone is deleted and null is returned.
    if (clone->Clone(*this)) return clone;
    delete clone;
    return nullptr;
}

bool CSkeleton::Clone(const CSkeleton& source) {
    const QfAnimHierarchy* from = source.m_Hierarchy;
    // The player is required, because the callbacks and maxInterpolatedKeySize are read from it.
    if (from == nullptr || from->player == nullptr) return false;
    QfAnimHierarchy* hierarchy =
        QfAnimHierarchyCreateFromHierarchy(from, from->flags, from->player->maxInterpolatedKeySize);
    if (hierarchy == nullptr) return false;
    QfAnimPlayer* player = hierarchy->player;
    player->keyToMatrix = from->player->keyToMatrix;
    player->blend = from->player->blend;
    player->interpolate = from->player->interpolate;
    player->add = from->player->add;
    player->reserved[1] = from->player->reserved[1];
    // The clone keeps itself as the owner of its arrays (naming the source
    // there would leave them behind when the clone is destroyed).
    hierarchy->rootFrame = from->rootFrame;
    hierarchy->parentNodeIndex = from->parentNodeIndex;
    // The old hierarchy is released only after the new one exists, so a failed clone leaves this
    // skeleton unchanged.
    Release();
    m_Hierarchy = hierarchy;
    m_OwnsHierarchy = true;
    return true;
}

int CSkeleton::Release() {
    if (m_OwnsHierarchy && m_Hierarchy != nullptr) {
        // The root frame is the model's: the clone must not detach it.
        m_Hierarchy->rootFrame = nullptr;
        QfAnimHierarchyDestroy(m_Hierarchy);
    }
    m_Hierarchy = nullptr;
    m_OwnsHierarchy = false;
    return 1;
}

bool CSkeleton::FindHierarchy(QfClump* clump) {
    QfFrame* root = clump != nullptr ? QfClumpGetFrame(clump) : nullptr;
    if (root == nullptr) return false;
    QfAnimHierarchy* found = nullptr;
    QfFrameForEachChild(root, FindInChildren, &found);
    if (found == nullptr) return false;
    // The found hierarchy is borrowed: m_OwnsHierarchy stays false, so a later Release just
    // forgets it.
    Release();
    m_Hierarchy = found;
    // Assigned, not or-ed: any flags the hierarchy had are replaced.
    m_Hierarchy->flags = qfANIMHIERARCHYUPDATEMODELLINGMATRICES;
    return true;
}

bool CSkeleton::BindSkin(QfClump* clump) {
    if (m_Hierarchy == nullptr || clump == nullptr) return false;
    BindState state{m_Hierarchy, true};
    QfClumpForEachAtomic(clump, BindAtomic, &state);
    // On failure the flags stay untouched and nothing is attached. Atomics visited before the
    // refusal keep the hierarchy and callback they were given.
    if (!state.ok) return false;
    m_Hierarchy->flags |= qfANIMHIERARCHYUPDATEMODELLINGMATRICES | qfANIMHIERARCHYUPDATELTMS;
    QfAnimHierarchyAttach(m_Hierarchy);
    return true;
}

void CSkeleton::SetAnimation(CSharedAnimation* animation) {
    QfAnimPlayer* player = PlayerOf(this);
    if (player != nullptr && animation != nullptr && animation->m_Animation != nullptr) {
        QfAnimPlayerSetAnimation(player, animation->m_Animation);
    }
}

void CSkeleton::AddTime(float dt) {
    QfAnimPlayer* player = PlayerOf(this);
    if (player != nullptr) QfAnimPlayerAddTime(player, dt);
}

float CSkeleton::GetTime() const {
    const QfAnimPlayer* player = PlayerOf(this);
    // Without a player this gives 0, the same value as a player at the start.
    return player != nullptr ? player->currentTime : 0.0f;
}

void CSkeleton::CopyFrom(CSkeleton* other) {
    QfAnimPlayer* player = PlayerOf(this);
    QfAnimPlayer* source = PlayerOf(other);
    if (player != nullptr && source != nullptr) QfAnimPlayerCopy(player, source);
}

void CSkeleton::Blend(CSkeleton* first, CSkeleton* second, float factor) {
    QfAnimPlayer* player = PlayerOf(this);
    QfAnimPlayer* a = PlayerOf(first);
    QfAnimPlayer* b = PlayerOf(second);
    // Nothing is written unless all three skeletons have a player.
    if (player != nullptr && a != nullptr && b != nullptr) QfAnimPlayerBlend(player, a, b, factor);
}

void CSkeleton::UpdateMatrices() {
    if (m_Hierarchy == nullptr || m_Hierarchy->player == nullptr) return;
    // The hierarchy is attached again on every call, just before its matrices are computed.
    QfAnimHierarchyAttach(m_Hierarchy);
    QfAnimHierarchyUpdateMatrices(m_Hierarchy);
}
