// Where a sphere touches the level: the answer of CGameWorld::IntersectSphere.
// A contact on a model is in the model's own coordinates.
#pragma once

#include <cstdint>

#include "graphics/core/maths/vector.h"

struct CSphereContact {
    float m_Distance = 0.0f;  // from the sphere's centre to the contact point
    std::int32_t m_Hit = 0;
    QfVector3 m_Normal{};  // the touched triangle's unit normal
    QfVector3 m_Point{};   // the triangle's point nearest the centre
    QfVector3 m_Vertices[3]{};
};
