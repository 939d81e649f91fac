// A model's debug form: its frame's three axes and its bounding sphere as
// translucent boxes.
#include "framework/geometry/geometry_helpers.h"
#include "framework/models/model.h"
#include "graphics/core/cameras/camera.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/driver/render_state.h"

namespace {

// One colour per axis box, in the order right, up, at.
constexpr std::uint32_t kAxisColours[3] = {0x80ff0000u, 0x8000ff00u, 0x800000ffu};
constexpr std::uint32_t kSphereColour = 0x80ffff00u;
constexpr std::uint32_t kDebugTransformFlags = 0x18;
constexpr std::int32_t kCullNone = 1;
constexpr std::int32_t kCullBack = 2;

// Does nothing when the driver gives no render-state setter.
void SetRenderState(std::int32_t state, void* value) {
    if (QfRenderStateSetFunction set = QfEngine->deviceBlock.renderStateSet) set(state, value);
}

// Each box along one axis, its cross-section across the other two.
void BuildBoxes(QfIm3DVertex (*boxes)[12], const QfVector3& origin, const QfVector3 axes[3], float length,
                float thickness, const std::uint32_t colours[3]) {
    for (int i = 0; i < 3; ++i) {
        // The axes are rotated so that box i runs along axes[i] and its cross-section spans the
        // other two: for i = 2, axes 0 and 1.
        BuildCrossedQuads(boxes[i], &origin, &axes[i], &axes[(i + 1) % 3], &axes[(i + 2) % 3], length, thickness,
                          1.0f);
        for (QfIm3DVertex& v : boxes[i]) v.colour = colours[i];
    }
}

void DrawBoxes(QfIm3DVertex (*boxes)[12]) {
    QfMatrix identity{};
    QfMatrixSetIdentity(&identity);
    // 36 is 3 boxes of 12 vertices, the whole array; the primitive is drawn and ended only when
    // the transform succeeds.
    if (QfIm3DTransform(&boxes[0][0], 36, &identity, kDebugTransformFlags) != nullptr) {
        QfIm3DRenderPrimitive(qfIM3DPRIMTRILIST);
        QfIm3DEnd();
    }
}

}  // namespace

void CModel::RenderDebug() {
    QfFrame* frame = GetFrame();
    if (frame == nullptr) return;
    const QfMatrix* m = QfFrameGetMatrix(frame);
    // Unit axes keep the box sizes tied to m_Scale alone, not to the scaling held in the frame
    // matrix.
    const QfVector3 axes[3] = {UnitVector(m->right), UnitVector(m->up), UnitVector(m->at)};
    // Culling is off so the thin boxes show from both sides, and a null raster draws them without
    // a texture.
    SetRenderState(qfRSCULLMODE, reinterpret_cast<void*>(static_cast<std::intptr_t>(kCullNone)));
    SetRenderState(qfRSTEXTURERASTER, nullptr);
    // Axis boxes are 0.5 x scale long and 0.01 x scale thick, starting at the frame position.
    BuildBoxes(m_DebugVertices, m->pos, axes, 0.5f * m_Scale, 0.01f * m_Scale, kAxisColours);
    DrawBoxes(m_DebugVertices);
    if (const QfSphere* sphere = GetBoundingSphere()) {
        const std::uint32_t colours[3] = {kSphereColour, kSphereColour, kSphereColour};
        // The same vertex array is reused, which is why the axis boxes are drawn before it is
        // overwritten; the sphere's boxes are radius x scale long along the frame axes, set at the
        // sphere centre.
        BuildBoxes(m_DebugVertices, sphere->center, axes, sphere->radius * m_Scale, 0.01f * m_Scale, colours);
        DrawBoxes(m_DebugVertices);
    }
    // Back-face culling is restored after the debug drawing.
    SetRenderState(qfRSCULLMODE, reinterpret_cast<void*>(static_cast<std::intptr_t>(kCullBack)));
}
