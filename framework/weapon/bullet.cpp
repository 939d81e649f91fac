/*
 * Moves and draws one tracer. Init arms it with its start, orientation and the distance it may
 * cover, Update advances it along its direction, and Render rebuilds its vertices from the current
 * position on every call and draws them in immediate mode, so only the fields carry over between
 * frames.
 */
#include "framework/weapon/bullet.h"

#include <cstdint>

#include "framework/geometry/geometry_helpers.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/driver/render_state.h"

namespace {

// Values given to the cull-mode render state: Render switches to the first before drawing and back
// to the second afterwards.
constexpr std::int32_t kCullNone = 1;
constexpr std::int32_t kCullBack = 2;
constexpr std::uint32_t kTransformFlags = 0x18;

// Does nothing when the device block has no render-state function.
void SetRenderState(std::int32_t state, std::intptr_t value) {
    if (QfRenderStateSetFunction set = QfEngine->deviceBlock.renderStateSet) {
        set(state, reinterpret_cast<void*>(value));
    }
}

}  // namespace

void CBullet::Init(const QfVector3& position, const QfVector3& at, const QfVector3& direction, const QfVector3& up,
                   float range) {
    m_Position = position;
    m_At = at;
    m_Direction = direction;
    m_Up = up;
    m_Range = range;
    m_Travelled = 0.0f;
    m_InFlight = true;
}

void CBullet::Update(float dt) {
    const float step = kSpeed * dt;
    m_Travelled += step;
    // Example: dt 0.02 gives a 0.8 step; with range 10 the bullet leaves flight on its 13th
    // update, when 10.4 passes 10.
    if (m_Travelled > m_Range) m_InFlight = false;
    m_Position = QfVector3{m_Position.x + m_Direction.x * step, m_Position.y + m_Direction.y * step,
                           m_Position.z + m_Direction.z * step};
}

void CBullet::Render() {
    BuildCrossedQuads(m_Vertices, &m_Position, &m_Direction, &m_At, &m_Up, kLength, kHalfThickness, 1.0f);
    for (QfIm3DVertex& v : m_Vertices) v.colour = kColour;
    SetRenderState(qfRSCULLMODE, kCullNone);
    SetRenderState(qfRSTEXTURERASTER, 0);
    // The vertices are built in world coordinates, so they go through the identity matrix.
    QfMatrix identity{};
    QfMatrixSetIdentity(&identity);
    // Twelve vertices drawn as a triangle list make four triangles; when the transform fails
    // nothing is drawn, but culling is still restored below.
    if (QfIm3DTransform(m_Vertices, 12, &identity, kTransformFlags) != nullptr) {
        QfIm3DRenderPrimitive(qfIM3DPRIMTRILIST);
        QfIm3DEnd();
    }
    SetRenderState(qfRSCULLMODE, kCullBack);
}
