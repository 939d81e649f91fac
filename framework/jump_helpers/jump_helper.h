// A jump helper: a pair of points with no behaviour of its own, drawn as
// two thin vertical markers (white at p1, black at p2) from debug level 2.
#pragma once

#include "framework/world/gameplay_object.h"
#include "graphics/core/immediate/im3d.h"
#include "graphics/core/maths/vector.h"

class CJumpHelper : public CGameplayObject {
public:
    // "JumpHelper": p1x..p1z, p2x..p2z by position.
    bool StartElement(const char* name, const char** attributes) override;
    // The world's drawing of the gameplay objects draws the markers.
    void Render() override { RenderDebug(); }
    // Only when gDebugLevel is 2 or more.
    void RenderDebug();
    // The 24 vertices of the two markers.
    void BuildMarkers(QfIm3DVertex vertices[24]) const;

    // Fields, in order.
    QfVector3 m_P1 = {0.0f, 0.0f, 0.0f};
    QfVector3 m_P2 = {0.0f, 0.0f, 0.0f};
};
