// A laser beam: a translucent red beam between two points that switches on
// and off on a timer. It is only seen; it touches nothing. It starts off
// and first lights when its timer, which starts at the configured start
// time, passes the off time.
#pragma once

#include "framework/world/gameplay_object.h"
#include "graphics/core/immediate/im3d.h"
#include "graphics/core/maths/vector.h"

constexpr float kLaserHalfWidth = 0.04f;

class CLaserBeam : public CGameplayObject {
public:
    // "LaserBeam": p1x..p1z, p2x..p2z, pw1x..pw1z, pw2x..pw2z, timeOn,
    // timeOff, startTime by position.
    bool StartElement(const char* name, const char** attributes) override;
    void Update(float timeStep) override;
    // Two crossed red quads (alpha 192) from p1 to p2, only while on.
    void Render() override;
    // The beam's twelve vertices (positions and colour); false for a beam
    // of no length.
    bool BuildVertices(QfIm3DVertex vertices[12]) const;
    bool IsOn() const { return m_On; }

    // Fields, in order.
    QfVector3 m_Pw1 = {0.0f, 0.0f, 0.0f};  // read, not used
    QfVector3 m_Pw2 = {0.0f, 0.0f, 0.0f};
    QfVector3 m_P1 = {0.0f, 0.0f, 0.0f};
    QfVector3 m_P2 = {0.0f, 0.0f, 0.0f};
    float m_TimeOn = 0.0f;   // seconds
    float m_TimeOff = 0.0f;
    float m_Timer = 0.0f;
    bool m_On = false;
};
