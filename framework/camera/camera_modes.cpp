// The five camera modes, each moving the camera frame once per frame from
// the mouse, the target model, the path or a fixed viewpoint.
#include <cmath>

#include "framework/camera/camera.h"
#include "framework/input/input.h"
#include "framework/models/model.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/maths/vector_ops.h"

namespace {

constexpr QfVector3 kUp{0.0f, 1.0f, 0.0f};
constexpr QfVector3 kXAxis{1.0f, 0.0f, 0.0f};
constexpr float kFreeTurnRate = 0.2f;       // degrees per mouse unit
constexpr float kFreeMaxPitch = 89.0f;
constexpr float kFreeMoveRate = 0.1f;       // world units per mouse unit (scaled)
constexpr float kFollowZoomRate = 0.04f;
constexpr float kFpsTurnRate = -0.5f;
constexpr float kFpsMaxPitch = 80.0f;
constexpr float kFpsDeadZone = 0.01f;
constexpr float kFpsEyeHeight = 1.6f;
constexpr float kPathLookAhead = 0.02f;
// At 0.5 parameter units per second, going from 0 to kPathEnd takes 1.8 seconds.
constexpr float kPathRate = 0.025f * 20.0f;  // parameter units per second
constexpr float kPathEnd = 0.9f;

QfVector3 Unit(const QfVector3& v) {
    const float length = std::sqrt(QfV3Dot(v, v));
    // A zero vector comes back unchanged instead of being divided by a zero length.
    return length > 0.0f ? QfV3Scale(v, 1.0f / length) : v;
}

// The matrix with its three axes made unit (a model frame carries a scale).
QfMatrix UnitAxes(const QfMatrix& m) {
    QfMatrix out = m;
    out.right = Unit(m.right);
    out.up = Unit(m.up);
    out.at = Unit(m.at);
    QfMatrixMarkGeneral(&out);
    return out;
}

float Clamp(float value, float low, float high) { return value < low ? low : value > high ? high : value; }

// The frame's mouse motion, consumed.
void TakeMotion(CInput* input, float* dx, float* dy) {
    *dx = input->m_DeltaX;
    *dy = input->m_DeltaY;
    // Zeroing the deltas consumes them, so the same motion is not applied twice, not even by a
    // second call in the same frame.
    input->m_DeltaX = 0.0f;
    input->m_DeltaY = 0.0f;
}

}  // namespace

void CCamera::Update(float timeStep) {
    bool done = true;
    switch (m_Mode) {
        case kFree: done = UpdateFree(timeStep); break;
        case kFollow: done = UpdateFollow(timeStep); break;
        case kFps: done = UpdateFps(timeStep); break;
        case kPath: done = UpdatePath(timeStep); break;
        case kFixed: done = UpdateFixed(timeStep); break;
        default: break;
    }
    // A mode that hands over to another sets m_PreviousMode itself and returns false. Skipping the
    // copy keeps m_PreviousMode naming the mode that ended: when Path gives way to FPS, the next
    // UpdateFps sees kPath and runs its first-frame set-up.
    if (done) m_PreviousMode = m_Mode;
}

void CCamera::ShowTarget() {
    // Restores a target that FPS mode hid, but not one that m_TargetWasHidden marks as already
    // hidden.
    if (m_Target != nullptr && !m_TargetWasHidden && !m_Target->IsVisible()) m_Target->SetVisible(true);
}

bool CCamera::UpdateFree(float) {
    ShowTarget();
    QfFrame* frame = GetFrame();
    CInput* input = CInput::GetInstance();
    // With no button held, the motion is left unconsumed.
    if (frame == nullptr || (input->m_LeftButton == 0 && input->m_RightButton == 0)) return true;
    float dx = 0.0f;
    float dy = 0.0f;
    TakeMotion(input, &dx, &dy);
    if (dx == 0.0f && dy == 0.0f) return true;
    const QfMatrix& m = *QfFrameGetMatrix(frame);
    if (input->m_LeftButton != 0 && input->m_Pan != 0) {
        const float step = m_WorldScale * kFreeMoveRate;
        const QfVector3 move = QfV3Add(QfV3Scale(Unit(m.right), dx * step), QfV3Scale(Unit(m.up), dy * step));
        QfFrameTranslate(frame, &move, qfCOMBINEPOSTCONCAT);
    } else if (input->m_LeftButton != 0) {
        float pitch = dy * kFreeTurnRate;
        const float yaw = dx * kFreeTurnRate;
        // The total pitch stays within 89 degrees: m_FreePitch 88 with dy 10 gives a pitch of 2,
        // which is cut to 1 and ends at 89.
        if (m_FreePitch + pitch > kFreeMaxPitch) pitch = kFreeMaxPitch - m_FreePitch;
        if (m_FreePitch + pitch < -kFreeMaxPitch) pitch = -kFreeMaxPitch - m_FreePitch;
        m_FreePitch += pitch;
        const QfVector3 position = m.pos;
        // Moving to the origin, rotating about the camera's own right axis and the world up axis,
        // then moving back turns the camera in place rather than around the world origin.
        const QfVector3 back = QfV3Negate(position);
        QfFrameTranslate(frame, &back, qfCOMBINEPOSTCONCAT);
        const QfVector3 right = Unit(QfFrameGetMatrix(frame)->right);
        QfFrameRotate(frame, &right, -pitch, qfCOMBINEPOSTCONCAT);
        QfFrameRotate(frame, &kUp, yaw, qfCOMBINEPOSTCONCAT);
        QfFrameTranslate(frame, &position, qfCOMBINEPOSTCONCAT);
    }
    // With both buttons held, the local dy still dollies along the view axis after the turn or
    // pan.
    if (input->m_RightButton != 0) {
        const QfVector3 move = QfV3Scale(Unit(QfFrameGetMatrix(frame)->at), dy * m_WorldScale * -kFreeMoveRate);
        QfFrameTranslate(frame, &move, qfCOMBINEPOSTCONCAT);
    }
    return true;
}

bool CCamera::UpdateFollow(float) {
    QfFrame* frame = GetFrame();
    QfFrame* target = m_Target != nullptr ? m_Target->GetFrame() : nullptr;
    // Without a target the camera stays where it is.
    if (frame == nullptr || target == nullptr) return true;
    ShowTarget();
    CInput* input = CInput::GetInstance();
    if (input->m_LeftButton != 0) {
        float dx = 0.0f;
        float dy = 0.0f;
        // When both buttons are held, this call consumes the motion, so the right-button zoom
        // below sees zero.
        TakeMotion(input, &dx, &dy);
        if (dx != 0.0f) m_FollowYaw -= dx;
        if (dy != 0.0f) m_FollowPitch = Clamp(m_FollowPitch + dy, m_FollowMinAngle, m_FollowMaxAngle);
    }
    if (input->m_RightButton != 0) {
        float dx = 0.0f;
        float dy = 0.0f;
        TakeMotion(input, &dx, &dy);
        if (dy != 0.0f) {
            m_FollowDistance = Clamp(m_FollowDistance + dy * m_WorldScale * kFollowZoomRate,
                                     m_FollowMinDistance, m_FollowMaxDistance);
        }
    }
    const QfMatrix placed = UnitAxes(*QfFrameGetMatrix(target));
    // The camera starts from the target's placement with unit axes. The preconcatenated yaw and
    // pitch then turn it in the target's local space, and the move below backs it off by
    // m_FollowDistance along its view axis and raises it by one world-scale unit.
    QfFrameTransform(frame, &placed, qfCOMBINEREPLACE);
    QfFrameRotate(frame, &kUp, m_FollowYaw, qfCOMBINEPRECONCAT);
    QfFrameRotate(frame, &kXAxis, m_FollowPitch, qfCOMBINEPRECONCAT);
    const QfMatrix& m = *QfFrameGetMatrix(frame);
    const QfVector3 move =
        QfV3Add(QfV3Scale(Unit(m.at), -m_FollowDistance), QfV3Scale(Unit(m.up), m_WorldScale));
    QfFrameTranslate(frame, &move, qfCOMBINEPOSTCONCAT);
    QfFrameMarkDirty(frame);
    return true;
}

bool CCamera::UpdateFps(float) {
    QfFrame* frame = GetFrame();
    QfFrame* target = m_Target != nullptr ? m_Target->GetFrame() : nullptr;
    if (frame == nullptr || target == nullptr) return true;
    // Entry into FPS is detected through m_PreviousMode, which Update sets after each completed
    // frame.
    const bool first = m_PreviousMode != kFps;
    if (!m_TargetWasHidden && m_Target->IsVisible()) m_Target->SetVisible(false);
    CInput* input = CInput::GetInstance();
    float dx = 0.0f;
    float dy = 0.0f;
    float pitchStep = 0.0f;
    if (first) {
        // Centering first and discarding that motion keeps the jump to the centre from turning the
        // soldier.
        input->CenterCursor();
        TakeMotion(input, &dx, &dy);
    } else {
        TakeMotion(input, &dx, &dy);
        pitchStep = dy;
        if (dx != 0.0f) {
            // The soldier turns with the mouse.
            m_FollowYaw = dx * kFpsTurnRate;
            QfFrameRotate(target, &kUp, m_FollowYaw, qfCOMBINEPRECONCAT);
        }
    }
    QfMatrix m = UnitAxes(*QfFrameGetMatrix(target));
    if (first) {
        // On entry the view axes take a fixed orientation looking down negative z instead of the
        // soldier's axes.
        m.right = QfVector3{-1.0f, 0.0f, 0.0f};
        m.up = QfVector3{0.0f, 1.0f, 0.0f};
        m.at = QfVector3{0.0f, 0.0f, -1.0f};
    }
    const QfVector3 eye = QfV3Scale(Unit(m.up), m_WorldScale * kFpsEyeHeight);
    const QfVector3 position = m.pos;
    // The position is cleared so the pitch rotation below turns about the eye. It is added back
    // with the eye height afterwards: world scale 1 puts the eye 1.6 units along the soldier's up
    // axis.
    m.pos = QfVector3{0.0f, 0.0f, 0.0f};
    QfFrameTransform(frame, &m, qfCOMBINEREPLACE);
    m_FpsPitch = Clamp(m_FpsPitch + pitchStep, -kFpsMaxPitch, kFpsMaxPitch);
    if (m_FpsPitch > kFpsDeadZone || m_FpsPitch < -kFpsDeadZone) {
        const QfVector3 right = Unit(QfFrameGetMatrix(frame)->right);
        QfFrameRotate(frame, &right, m_FpsPitch, qfCOMBINEPOSTCONCAT);
    }
    const QfVector3 back = QfV3Add(position, eye);
    QfFrameTranslate(frame, &back, qfCOMBINEPOSTCONCAT);
    QfMatrix* matrix = QfFrameGetMatrix(frame);
    // Orthonormalising keeps the repeated rotations from skewing the axes.
    QfMatrixOrthonormalize(matrix, matrix);
    QfFrameMarkDirty(frame);
    // Re-centring each frame makes the next delta measure motion from the centre.
    input->CenterCursor();
    return true;
}

bool CCamera::UpdatePath(float timeStep) {
    QfVector3 p1;
    QfVector3 p2;
    QfVector3 direction;
    // An empty path (no spline file) ends at once.
    if (m_Path != nullptr && m_Path->Evaluate(m_PathParameter, &p1, &direction) &&
        m_Path->Evaluate(m_PathParameter + kPathLookAhead, &p2, &direction)) {
        // The camera looks from the point at t to the point 0.02 further on, so it faces along the
        // path.
        LookAt(&p1, &p2);
        m_PathParameter += timeStep * kPathRate;
        if (m_PathParameter < kPathEnd) return true;
    }
    // m_PathParameter is not reset here. Returning false keeps m_PreviousMode at kPath, so FPS
    // takes over with its first-frame set-up.
    m_PreviousMode = kPath;
    m_Mode = kFps;
    return false;
}

bool CCamera::UpdateFixed(float) {
    QfFrame* frame = GetFrame();
    // A fixed index past the configured cameras, or a missing frame, drops the camera to Free
    // mode.
    if (m_FixedIndex >= m_FixedCount || frame == nullptr) {
        m_PreviousMode = kFixed;
        m_Mode = kFree;
        return false;
    }
    QfMatrix m = UnitAxes(*QfFrameGetMatrix(m_Fixed[m_FixedIndex].frame));
    QfMatrixOrthonormalize(&m, &m);
    QfFrameTransform(frame, &m, qfCOMBINEREPLACE);
    QfFrameMarkDirty(frame);
    return true;
}
