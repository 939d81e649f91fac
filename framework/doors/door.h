// A door: a double swing door of two physics box leaves, each hinged at its
// outer edge to a fixed anchor by a vertical hinge that lets it swing up to
// 90 degrees either way and springs it back to closed. Characters and
// physics objects push the leaves open through the simulation; the door
// has no logic of its own once built. It is built on its first update,
// when the physics world exists; nothing of it is in the physics world
// while the configuration is read.
#pragma once

#include <cstdint>

#include "framework/world/gameplay_object.h"
#include "graphics/core/maths/vector.h"

struct QfAtomic;
struct QfpBodyObj;
struct QfpJoint;
struct QfpVolume;

// The leaves' orange.
constexpr std::uint8_t kDoorColour[4] = {255, 181, 64, 255};
// The gap between each leaf and the door's centre line.
constexpr float kDoorLeafGap = 0.02f;

class CDoor : public CGameplayObject {
public:
    enum EAxis : std::int32_t { kAlongZ = 0, kAlongX = 1 };

    CDoor() = default;
    CDoor(const CDoor&) = delete;
    CDoor& operator=(const CDoor&) = delete;

    // "Door": px, py, pz, width, height, depth, axis, pw1x..pw1z,
    // pw2x..pw2z by position (a missing "height" is reported as 'heigth').
    bool StartElement(const char* name, const char** attributes) override;
    // Builds the door on the first call (once there is a physics world);
    // later calls do nothing.
    void Update(float timeStep) override;
    // Takes the joints and leaves out of the physics world and frees them,
    // the leaves' atomics and the anchor.
    int Release() override;

    // Where leaf i (0 or 1) stands and its hinge offset, for the
    // configured door (what the build uses).
    void LeafPlacement(int leaf, QfVector3* centre, QfVector3* hingeOffset) const;
    bool IsBuilt() const { return !m_BuildPending; }
    // Leaf i's body; null before the build and for a leaf the physics world
    // had no room for.
    QfpBodyObj* GetLeaf(int i) const { return i == 0 || i == 1 ? m_Leaves[i].body : nullptr; }

    // Fields, in order.
    QfVector3 m_Pw1 = {0.0f, 0.0f, 0.0f};  // read, not used
    QfVector3 m_Pw2 = {0.0f, 0.0f, 0.0f};
    QfVector3 m_Position = {0.0f, 0.0f, 0.0f};
    std::int32_t m_Axis = kAlongZ;
    float m_Width = 1.0f;   // half sizes of one leaf
    float m_Height = 2.0f;
    float m_Depth = 0.1f;
    bool m_BuildPending = true;
    QfpVolume* m_Anchor = nullptr;
    struct SLeaf {
        QfVector3 centre;
        QfVector3 hingeOffset;
        // Bookkeeping: what the build made for the leaf.
        QfpBodyObj* body;
        QfpJoint* joint;
        QfAtomic* atomic;
    } m_Leaves[2] = {};

private:
    // Makes the leaf's body (in the physics world), atomic and hinge. False
    // when one is missing; a leaf the physics world has no room for keeps
    // nothing (said once for the physics world) and gets no hinge.
    bool BuildLeaf(SLeaf* leaf);
    // Takes what the leaf holds out of the physics world and the graphics
    // world and frees it; a leaf holding nothing is left as it is.
    static void ReleaseLeaf(SLeaf* leaf);
};
