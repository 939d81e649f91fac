// A tracer: what a shot shows after it was decided. It flies 40 units per
// second along the shot from where it was fired and leaves flight once it
// has passed the distance to what the shot hit.
#pragma once

#include <cstdint>

#include "graphics/core/immediate/im3d.h"
#include "graphics/core/maths/vector.h"

class CBullet {
public:
    static constexpr float kSpeed = 40.0f;          // units per second
    static constexpr float kLength = 0.25f;
    static constexpr float kHalfThickness = 0.02f;
    static constexpr std::uint32_t kColour = 0xb0ffffffu;  // alpha, red, green, blue

    void Init(const QfVector3& position, const QfVector3& at, const QfVector3& direction, const QfVector3& up,
              float range);
    // Moves on; past its range the bullet leaves flight (it still moves in
    // that step).
    void Update(float dt);
    // A thin box from the position along the direction (culling off, no
    // texture, culling back afterwards).
    void Render();

    QfVector3 m_Position = {0, 0, 0};
    QfVector3 m_At = {0, 0, 0};
    QfVector3 m_Direction = {0, 0, 0};
    QfVector3 m_Up = {0, 0, 0};
    float m_Range = 0.0f;  // distance to what the shot hit
    float m_Travelled = 0.0f;
    bool m_InFlight = false;

private:
    QfIm3DVertex m_Vertices[12] = {};
};
