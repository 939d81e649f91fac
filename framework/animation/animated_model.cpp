#include "framework/animation/animated_model.h"

#include "graphics/plugins/anim/anim_hierarchy.h"

int CAnimatedModel::Load(const char* fileName) {
    // A clump loaded before takes its hierarchy with it when the new load
    // unloads it: the skeleton must not keep pointing there.
    CSkeleton::Release();
    if (!CModel::Load(fileName)) return 0;
    if (!FindHierarchy(GetClump())) return 0;
    if (!BindSkin(GetClump())) return 0;
    return CAnimator::Setup(ModelSkeleton()) ? 1 : 0;
}

int CAnimatedModel::AttachDynamics(const QfVector3* position) {
    SetName(nullptr);
    CModelDynamics::Attach(this, position);
    return 1;
}

void CAnimatedModel::Update(float dt) {
    CModelDynamics::Update(dt);
    if (m_Animated) CAnimator::Update(dt);
}

int CAnimatedModel::Release() {
    // The clump takes its hierarchy with it; the skeleton only forgets it.
    CModel::Unload();
    CSkeleton::Release();
    CAnimator::Release();
    return 1;
}

QfMatrix* CAnimatedModel::GetBoneMatrix(int index) {
    QfAnimHierarchy* hierarchy = CSkeleton::m_Hierarchy;
    if (hierarchy == nullptr || hierarchy->matrices == nullptr || index < 0 || index >= hierarchy->numNodes) {
        return nullptr;
    }
    return &QfAnimHierarchyGetMatrixArray(hierarchy)[index];
}

void CAnimatedModel::MoveDrawnParts(const QfVector3& offset) {
    QfAnimHierarchy* hierarchy = CSkeleton::m_Hierarchy;
    if (hierarchy == nullptr || hierarchy->matrices == nullptr) return;
    if (hierarchy->flags & (qfANIMHIERARCHYLOCALSPACEMATRICES | qfANIMHIERARCHYNOMATRICES)) return;
    QfMatrix* matrices = QfAnimHierarchyGetMatrixArray(hierarchy);
    for (int i = 0; i < hierarchy->numNodes; ++i) {
        matrices[i].pos.x += offset.x;
        matrices[i].pos.y += offset.y;
        matrices[i].pos.z += offset.z;
    }
}
