// What the game world asks of the physics engine: its physics world made
// with the first world file, the static triangle lists of the level and of
// the dynamic collision triangles, one step per frame and the shut-down.
// CWorldPhysics makes these calls on the physics engine; tests hand the
// world a recording double instead.
#pragma once

#include <cstdint>

#include "physics/volume/volume_trilist.h"

struct QfWorld;
struct QfpContext;
struct QfpVolume;

// The settings "PhysicsGlobalSettings" gives, with their defaults.
struct CPhysicsSettings {
    float m_Gravity[3] = {0.0f, -10.0f, 0.0f};
    // The world box: x1, y1, z1 (the upper corner), then x2, y2, z2.
    float m_Box[6] = {1000.0f, 1000.0f, 1000.0f, -1000.0f, -1000.0f, -1000.0f};
    float m_SolidSlide = 10.0f;  // friction of the level's triangles
    std::int32_t m_MaxRegisteredBodies = 200;
    std::int32_t m_MaxActiveBodies = 100;
    std::int32_t m_MaxJoints = 20;
    float m_StickInAir = 5.0f;
    float m_StickOnGround = 0.1f;
    float m_MobileSlide = 1.0f;
    float m_MobileBounce = 0.0f;
};

class IWorldPhysics {
public:
    virtual ~IWorldPhysics() = default;
    // The physics world of the settings' box, gravity and limits (scale
    // 1.0); null when the engine refuses it.
    virtual QfpContext* CreateContext(const CPhysicsSettings& settings) = 0;
    // A triangle list over a graphics world (world null: over the callback's
    // triangles) with the friction, added as a static volume; null (and
    // nothing kept) when it cannot be made or added.
    virtual QfpVolume* AddTriangleList(QfpContext* context, QfWorld* world, QfpTrilistCallback callback,
                                       float friction) = 0;
    // Takes a triangle list of AddTriangleList out and destroys it.
    virtual void RemoveTriangleList(QfpContext* context, QfpVolume* volume) = 0;
    virtual void Step(QfpContext* context, float timeStep) = 0;
    // Destroys the joints, the objects and the static volumes of the physics
    // world, then the world itself.
    virtual void Destroy(QfpContext* context) = 0;
};

class CWorldPhysics : public IWorldPhysics {
public:
    QfpContext* CreateContext(const CPhysicsSettings& settings) override;
    QfpVolume* AddTriangleList(QfpContext* context, QfWorld* world, QfpTrilistCallback callback,
                               float friction) override;
    void RemoveTriangleList(QfpContext* context, QfpVolume* volume) override;
    void Step(QfpContext* context, float timeStep) override;
    void Destroy(QfpContext* context) override;
};
