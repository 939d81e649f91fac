// A model whose clump carries a skinned character: the clump's animation
// hierarchy (found below the root frame, used in place) skins every atomic;
// the animator part plays commands on it and the dynamics part moves the
// model on a physics sphere. Each frame the dynamics moves and turns the
// model frame first, then the animator writes the node matrices the skin
// draws with.
//
// All animated models share one node layout: the shared command pool's
// skeletons are cloned once, from the first model loaded.
#pragma once

#include "framework/animation/animator.h"
#include "framework/animation/skeleton.h"
#include "framework/dynamics/model_dynamics.h"
#include "framework/models/model.h"
#include "graphics/core/maths/matrix.h"

class CAnimatedModel : public CModel, public CSkeleton, public CModelDynamics, public CAnimator {
public:
    CAnimatedModel() = default;
    // Releases nothing: owners call Release first.
    ~CAnimatedModel() override = default;

    // The clump, then its hierarchy found and bound to the skin, then the
    // animator set up on it. 0 when the clump could not be loaded (the
    // model's own message), has no hierarchy or could not be bound; the
    // steps after a failure are skipped.
    int Load(const char* fileName) override;
    // Names the model "Noname" and puts it on a new dynamics sphere at the
    // position. 1.
    virtual int AttachDynamics(const QfVector3* position);
    // Dynamics first, then (when animated) the animator.
    virtual void Update(float dt);
    virtual void Notify(int) {}
    // Unloads the clump, forgets its hierarchy and releases the animator
    // (the dynamics sphere stays with the game world). 1.
    virtual int Release();

    // Node index's matrix in the hierarchy's matrix array (node 17 the head,
    // node 35 the weapon hand); null without a hierarchy or for a node it
    // lacks.
    QfMatrix* GetBoneMatrix(int index);
    CSkeleton* ModelSkeleton() { return this; }

    bool m_Animated = true;  // false: the update skips the animator

protected:
    // The bones of a world-space hierarchy (the skin is drawn from them)
    // move with the frame.
    void MoveDrawnParts(const QfVector3& offset) override;
};
