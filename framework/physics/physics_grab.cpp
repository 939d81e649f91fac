// The mouse grab: while the grab key is held, the physics model under the
// pointer is pulled toward the point under the pointer, and a green arrow
// shows the pull.
#include <cmath>

#include "framework/application/frame_section.h"
#include "framework/camera/camera.h"
#include "framework/application/framework_globals.h"
#include "framework/geometry/geometry_helpers.h"
#include "framework/input/input.h"
#include "framework/models/model.h"
#include "framework/physics/physics_manager.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/immediate/im3d.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/driver/render_state.h"
#include "graphics/core/maths/vector_ops.h"
#include "physics/body/body_obj.h"
#include "physics/context/dyn.h"
#include "physics/context/mgr.h"

namespace {

// Shown when the grabbed body still has no rigid body after activation; Update then skips the pull
// for that frame and tries again on the next one.
constexpr char kNoDynamics[] = "Dynamics not allocated";
constexpr std::uint32_t kArrowColour = 0xe040ff40u;
constexpr float kShaftHalfWidth = 0.04f;
constexpr float kHeadLength = 0.3f;
constexpr float kHeadHalfWidth = 0.2f;
constexpr std::uint32_t kDebugTransformFlags = 0x18;
constexpr std::int32_t kCullNone = 1;
constexpr std::int32_t kCullBack = 2;

// Calls the engine's device-block setter, and does nothing when the driver gives none.
void SetRenderState(std::int32_t state, std::intptr_t value) {
    if (QfRenderStateSetFunction set = QfEngine->deviceBlock.renderStateSet) {
        set(state, reinterpret_cast<void*>(value));
    }
}

// A vector whose length is zero or NaN comes back unchanged, so RenderDebug's perpendiculars never
// divide by zero.
QfVector3 Unit(const QfVector3& v) {
    const float length = std::sqrt(QfV3Dot(v, v));
    return length > 0.0f ? QfV3Scale(v, 1.0f / length) : v;
}

// The part's rigid body, or null while the object is inactive.
QfpDyn* BodyDyn(QfpObj* body) { return body->partCount > 0 ? body->parts[0].dyn : nullptr; }

}  // namespace

// Worked numbers: an offset of 3 along x gives length 600, under the cap, so the force is (600, 0,
// 0). An offset of 10 gives length 2000, so k = 200 * 1000 / 2000 = 100 and the force is (1000, 0,
// 0).
QfVector3 GrabForce(const QfVector3& target, const QfVector3& grabPoint) {
    // In double, so that an offset whose 200-fold length passes the float
    // range still gives its direction.
    const double dx = static_cast<double>(target.x) - grabPoint.x;
    const double dy = static_cast<double>(target.y) - grabPoint.y;
    const double dz = static_cast<double>(target.z) - grabPoint.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz) * CPhysicsManager::kGrabStiffness;
    // A NaN or infinite coordinate makes the length non-finite, and the pull is then zero rather
    // than NaN.
    if (!std::isfinite(length)) return QfVector3{0.0f, 0.0f, 0.0f};
    double k = CPhysicsManager::kGrabStiffness;
    if (length > CPhysicsManager::kMaxGrabForce) k *= CPhysicsManager::kMaxGrabForce / length;
    return QfVector3{static_cast<float>(dx * k), static_cast<float>(dy * k), static_cast<float>(dz * k)};
}

// The injected picker wins; without one gCamera picks, and with neither nothing is picked. The
// surface normal is never asked for.
bool CPhysicsManager::Pick(QfVector3* point, CModel** model) {
    if (m_Picker != nullptr) return m_Picker->PickUnderPointer(point, nullptr, model);
    return gCamera != nullptr && gCamera->PickUnderPointer(point, nullptr, model);
}

// There are three phases per frame. A released key clears the grab. The first held frame only
// picks and records the grab spot, with no force yet. Later frames apply the pull. The time step
// is unused, and the CFrameSection guard charges the whole call to the Physics section.
void CPhysicsManager::Update(float) {
    CFrameSection physics(EFrameSection::Physics);
    CInput* input = CInput::GetInstance();
    if (input->m_Grab == 0) {
        m_GrabbedModel = nullptr;
        m_Grabbing = false;
        m_GrabbedBody = nullptr;
        return;
    }
    if (!m_Grabbing) {
        QfVector3 point;
        CModel* model = nullptr;
        // A miss, or a hit on a model without a physics body or frame, leaves m_Grabbing false, so
        // the next frame with the key held picks again.
        if (!Pick(&point, &model) || model == nullptr || model->m_PhysicsBody == nullptr) return;
        QfFrame* frame = model->GetFrame();
        if (frame == nullptr) return;
        m_Grabbing = true;
        m_GrabbedModel = model;
        m_GrabbedBody = reinterpret_cast<QfpBodyObj*>(model->m_PhysicsBody);
        m_WorldGrabPoint = point;
        m_PullTarget = point;
        m_GrabPointerX = input->m_PointerX;
        m_GrabPointerY = input->m_PointerY;
        // The grab spot is kept in the model's local space so that it rides along as the body
        // moves and turns; each later frame maps it back to world space.
        QfMatrix inverse;
        QfMatrixInvert(&inverse, QfFrameGetMatrix(frame));
        QfVector3TransformPoint(&m_LocalGrabPoint, &point, &inverse);
        return;
    }
    QfpObj* body = &m_GrabbedBody->object;
    // A part with no rigid body is activated and woken first. A body with no manager cannot be, so
    // it reports kNoDynamics every frame.
    if (BodyDyn(body) == nullptr && body->manager != nullptr) {
        QfpMgrActivateObject(body->manager, body);
        QfpMgrSetObjectAwake(body->manager, body, 1);
    }
    QfpDyn* dyn = BodyDyn(body);
    if (dyn == nullptr) {
        ShowErrorMessage(kNoDynamics);
        return;
    }
    QfVector3 target;
    // With nothing under the pointer this frame there is no pull.
    if (!Pick(&target, nullptr)) return;
    // The spot is recomputed from the model's current frame, so the force acts where the body was
    // grabbed even after it moved.
    QfVector3TransformPoint(&m_WorldGrabPoint, &m_LocalGrabPoint, QfFrameGetMatrix(m_GrabbedModel->GetFrame()));
    const QfVector3 force = GrabForce(target, m_WorldGrabPoint);
    QfpDynAddForceAtPoint(dyn, &force, &m_WorldGrabPoint);
    // The target changes only on a successful pick; otherwise RenderDebug keeps drawing the last
    // one.
    m_PullTarget = target;
}

void CPhysicsManager::RenderDebug() {
    if (!m_Grabbing) return;
    QfVector3 v = QfV3Sub(m_PullTarget, m_WorldGrabPoint);
    const float length = std::sqrt(QfV3Dot(v, v));
    // Nothing is drawn when the target coincides with the grab spot or the length is NaN.
    if (!(length > 0.0f)) return;
    v = QfV3Scale(v, 1.0f / length);
    // s and t span the plane across the arrow, built against world up. For a vertical pull the
    // cross product is zero and Unit leaves it so.
    const QfVector3 s = Unit(QfV3Cross(QfVector3{0.0f, 1.0f, 0.0f}, v));
    const QfVector3 t = Unit(QfV3Cross(v, s));
    QfIm3DVertex vertices[24] = {};
    BuildCrossedQuads(&vertices[0], &m_WorldGrabPoint, &v, &s, &t, length - kHeadLength, kShaftHalfWidth, 1.0f);
    const QfVector3 back = QfV3Negate(v);
    BuildCrossedQuads(&vertices[12], &m_PullTarget, &back, &s, &t, kHeadLength, kHeadHalfWidth, 1.0f);
    for (QfIm3DVertex& vertex : vertices) vertex.colour = kArrowColour;
    // Culling is off so both faces of the flat quads show, and no texture is bound; back-face
    // culling is restored after.
    SetRenderState(qfRSCULLMODE, kCullNone);
    SetRenderState(qfRSTEXTURERASTER, 0);
    QfMatrix identity;
    QfMatrixSetIdentity(&identity);
    // Rendering and QfIm3DEnd run only when the transform accepted the vertices.
    if (QfIm3DTransform(vertices, 24, &identity, kDebugTransformFlags) != nullptr) {
        QfIm3DRenderPrimitive(qfIM3DPRIMTRILIST);
        QfIm3DEnd();
    }
    SetRenderState(qfRSCULLMODE, kCullBack);
}
