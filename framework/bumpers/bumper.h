// A bumper: every character within kBumperRadius of its point is thrown up
// and sideways, on every frame it is there.
#pragma once

#include "framework/world/gameplay_object.h"
#include "graphics/core/maths/vector.h"

constexpr float kBumperRadius = 2.0f;
// The velocity a bumper gives (units per second).
constexpr QfVector3 kBumperPush = {-6.0f, 12.0f, 0.0f};

class CBumper : public CGameplayObject {
public:
    // "Bumper": p1x..p1z, p2x..p2z by position (p2 plays no part).
    bool StartElement(const char* name, const char** attributes) override;
    // Pushes each character near p1 (CModelDynamics::Push) and sets its
    // jump request, so that it leaves the ground with that velocity.
    void Update(float timeStep) override;

    // Fields, in order.
    QfVector3 m_P1 = {0.0f, 0.0f, 0.0f};
    QfVector3 m_P2 = {0.0f, 0.0f, 0.0f};
};
