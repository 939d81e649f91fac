// The wrapper through which all animation code of the framework reaches one
// animation hierarchy and its player: the model's own skeleton (borrowing
// the clump's hierarchy), the animator's track skeletons and the skeletons
// of the shared command pool (clones that own their hierarchies).
//
// The pose operations are virtual so that a skeleton of another kind (a
// test's recording skeleton) can stand in for the engine's; clones are made
// through NewClone so they are of the model skeleton's kind.
#pragma once

#include <cstdint>

struct QfAnimHierarchy;
struct QfClump;
struct CSharedAnimation;

class CSkeleton {
public:
    CSkeleton() = default;
    virtual ~CSkeleton() = default;
    CSkeleton(const CSkeleton&) = delete;
    CSkeleton& operator=(const CSkeleton&) = delete;

    // A new skeleton of this kind, cloned from this one (Clone); null when
    // the clone could not be made.
    virtual CSkeleton* NewClone();
    // A hierarchy of the source's node layout that this skeleton owns, able
    // to copy and blend poses before any animation is set on it (the
    // source's player callbacks, root frame and parent are copied). False
    // when the source has none or the engine refuses.
    bool Clone(const CSkeleton& source);
    // Destroys an owned hierarchy; forgets a borrowed one. Answers 1.
    int Release();
    // The first hierarchy found depth first below the clump's frame (its
    // children; the root frame itself is not searched); flags := 0x1000.
    bool FindHierarchy(QfClump* clump);
    // Every atomic of the clump skinned by this hierarchy; flags |= 0x3000.
    // False without a hierarchy or when the skin refuses it.
    bool BindSkin(QfClump* clump);

    // Pose operations (no effect without a hierarchy and player).
    virtual void SetAnimation(CSharedAnimation* animation);  // from time 0
    virtual void AddTime(float dt);
    virtual float GetTime() const;
    virtual void CopyFrom(CSkeleton* other);
    // Factor 0 gives the first pose, 1 the second.
    virtual void Blend(CSkeleton* first, CSkeleton* second, float factor);
    virtual void UpdateMatrices();

    QfAnimHierarchy* m_Hierarchy = nullptr;
    bool m_OwnsHierarchy = false;
};
