// The game world's copies of the framework camera, one per loaded world,
// and the drawing through them.
#include <cstdio>

#include "framework/camera/camera.h"
#include "framework/font/font.h"
#include "framework/application/framework_globals.h"
#include "framework/input/input.h"
#include "framework/models/model.h"
#include "framework/world/game_world.h"
#include "framework/jump_helpers/jump_helper.h"
#include "framework/lasers/laser_beam.h"
#include "framework/lifts/lift.h"
#include "framework/switches/switch.h"
#include "framework/teleporters/teleporter.h"
#include "graphics/plugins/world/world_membership.h"


namespace {

// Text height of every pointer hint that RenderPointerHints prints.
constexpr float kHintHeight = 0.03f;

}  // namespace

bool CGameWorld::SetCamera(CCamera* camera) {
    // Only one camera at a time: a second one is refused until RemoveCamera clears m_Camera. Each
    // loaded world gets its own copy, registered with that world's engine.
    if (m_Camera != nullptr || camera == nullptr) return false;
    m_Camera = camera;
    for (int i = 0; i < m_WorldCount; ++i) {
        m_CameraCopies[i] = new CCamera(*camera);
        if (QfCamera* engineCamera = m_CameraCopies[i]->GetCamera()) QfWorldAddCamera(m_Worlds[i], engineCamera);
    }
    return true;
}

bool CGameWorld::RemoveCamera(CCamera* camera) {
    if (camera == nullptr || camera != m_Camera) return false;
    ReleaseCameraCopies();
    m_Camera = nullptr;
    return true;
}

void CGameWorld::ReleaseCameraCopies() {
    // This walks every slot, not just the counted worlds, so no copy is left behind. A copy is
    // detached from its engine world only while that world is still counted.
    for (int i = 0; i < kMaxWorlds; ++i) {
        CCamera* copy = m_CameraCopies[i];
        if (copy == nullptr) continue;
        if (QfCamera* engineCamera = copy->GetCamera(); engineCamera != nullptr && i < m_WorldCount) {
            QfWorldRemoveCamera(m_Worlds[i], engineCamera);
        }
        copy->Destroy();
        delete copy;
        m_CameraCopies[i] = nullptr;
    }
}

void CGameWorld::DrawWorld(int i, bool wireframe) {
    CCamera* copy = m_CameraCopies[i];
    if (copy == nullptr) return;
    // The copy takes the master camera's state every frame. If BeginUpdate fails, the world is
    // skipped and EndUpdate is not called.
    copy->SyncFrom(m_Camera);
    if (!copy->BeginUpdate()) return;
    QfWorldRender(m_Worlds[i]);
    if (!wireframe) {
        // Hints appear only while the left button is up.
        if (CInput::GetInstance()->m_LeftButton == 0) RenderPointerHints();
        // Beams, teleporters and jump helpers are drawn once per frame, through the first world
        // only, and not in wireframe passes.
        if (i == 0) {
            for (int k = 0; k < m_LaserBeamCount; ++k) m_LaserBeams[k]->Render();
            for (int k = 0; k < m_TeleporterCount; ++k) m_Teleporters[k]->Render();
            for (int k = 0; k < m_JumpHelperCount; ++k) m_JumpHelpers[k]->Render();
        }
    }
    copy->EndUpdate();
}

void CGameWorld::RenderPointerHints() {
    if (gFont == nullptr || m_Camera == nullptr) return;
    CModel* model = nullptr;
    QfVector3 point{};
    // A picked model ends the search after its move hint. Only a pick with no model is tested
    // against switches. Every switch hit prints at the same position.
    if (!m_Camera->PickUnderPointer(&point, nullptr, &model)) return;
    QfVector2 position{0.05f, 0.15f};
    if (model != nullptr) {
        // Lift platforms are moved by their lift, not by the user.
        if (model->m_PhysicsBody != nullptr && !IsLiftPlatform(model)) {
            gFont->Print("RIGHT CTRL + Mouse to move object", &position, kHintHeight);
        }
        return;
    }
    for (int i = 0; i < m_SwitchCount; ++i) {
        if (!m_Switches[i]->HitTest(&point)) continue;
        // "Click here to " is 14 characters, so the buffer leaves room for the action text and the
        // terminator. snprintf truncates anything longer.
        char text[16 + kSwitchTextLength];
        std::snprintf(text, sizeof(text), "Click here to %s", m_Switches[i]->GetActionText());
        gFont->Print(text, &position, kHintHeight);
    }
}

// Linear search over all registered lifts.
bool CGameWorld::IsLiftPlatform(const CModel* model) const {
    for (int i = 0; i < m_LiftCount; ++i) {
        if (m_Lifts[i]->GetPlatformModel() == model) return true;
    }
    return false;
}
