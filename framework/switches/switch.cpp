/*
 * Builds a clickable two-button switch from four models. LoadModels creates or reuses them at the
 * origin; the Switch element then names the switch, puts the green buttons at its position and the
 * red ones kSwitchRedDrop lower, and offers all four to the game world. ShowState picks from m_On
 * which two are visible, and Update feeds the clock that Toggle checks before flipping. Release
 * frees the models only when the world took none.
 */
#include "framework/switches/switch.h"

#include "framework/application/framework_globals.h"
#include "framework/models/model.h"
#include "framework/world/game_world.h"

namespace {

// Indexed by EButton (green, red, lit green, lit red); the place and visibility tables below rely
// on this order.
constexpr const char* kButtonFiles[CSwitch::kButtonCount] = {
    "models\\BoutonVert.qfm", "models\\BoutonRouge.qfm", "models\\BoutonVertOn.qfm", "models\\BoutonRougeOn.qfm"};

}  // namespace

CSwitch::CSwitch() = default;

void CSwitch::LoadModels() {
    const QfVector3 origin{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < kButtonCount; ++i) {
        // A second call reloads into the models already made instead of making new ones.
        if (m_Buttons[i] == nullptr) m_Buttons[i] = new CModel();
        m_Buttons[i]->SetName(nullptr);
        m_Buttons[i]->Load(kButtonFiles[i]);
        m_Buttons[i]->SetPosition(&origin);
    }
}

bool CSwitch::StartElement(const char*, const char** attributes) {
    const char** pair = AttributePair(attributes, 0);
    if (pair == nullptr || !NameEquals(pair[0], "name") || pair[1] == nullptr) {
        ShowMissingAttribute("name", "Switch");
        return false;
    }
    // These are attributes 1 to 6, right after the name; stringOn and stringOff must then stand at
    // 7 and 8.
    const SFloatAttribute numbers[] = {
        {"px", &m_Position.x}, {"py", &m_Position.y}, {"pz", &m_Position.z, "Swicth"},
        {"nx", &m_Normal.x},   {"ny", &m_Normal.y},   {"nz", &m_Normal.z}};
    if (!ReadFloatAttributes("Switch", attributes, 1, numbers, 6)) return false;
    const char** on = AttributePair(attributes, 7);
    if (on == nullptr || !NameEquals(on[0], "stringOn") || on[1] == nullptr) {
        ShowMissingAttribute("stringOn", "Switch");
        return false;
    }
    const char** off = AttributePair(attributes, 8);
    if (off == nullptr || !NameEquals(off[0], "stringOff") || off[1] == nullptr) {
        ShowMissingAttribute("stringOff", "Switch");
        return false;
    }
    // The name and texts are copied only once every attribute has been found.
    CopyText(m_Name, sizeof(m_Name), pair[1]);
    CopyText(m_OnText, sizeof(m_OnText), on[1]);
    CopyText(m_OffText, sizeof(m_OffText), off[1]);

    // With py 2, the red buttons stand at y 1.5.
    const QfVector3 red{m_Position.x, m_Position.y - kSwitchRedDrop, m_Position.z};
    const QfVector3* places[kButtonCount] = {&m_Position, &red, &m_Position, &red};
    for (int i = 0; i < kButtonCount; ++i) {
        if (m_Buttons[i] == nullptr) continue;
        m_Buttons[i]->SetPosition(places[i]);
        // One model taken by the world is enough for Release to leave all four alone.
        if (gWorld != nullptr && gWorld->AddModel(m_Buttons[i])) m_ButtonsInWorld = true;
    }
    m_On = true;
    ShowState();
    return true;
}

void CSwitch::ShowState() {
    // On: lit green over red; off: green over lit red.
    const bool shown[kButtonCount] = {!m_On, m_On, m_On, !m_On};
    for (int i = 0; i < kButtonCount; ++i) {
        if (m_Buttons[i] != nullptr) m_Buttons[i]->SetVisible(shown[i]);
    }
}

void CSwitch::Update(float timeStep) { m_SinceToggle += timeStep; }

bool CSwitch::HitTest(const QfVector3* point) const {
    if (point == nullptr) return false;
    const float dx = point->x - m_Position.x, dy = point->y - m_Position.y, dz = point->z - m_Position.z;
    // The test is strict: a point at dx 0.6, dy 0.8 lies at exactly 1 and misses.
    return dx * dx + dy * dy + dz * dz < kSwitchReach * kSwitchReach;
}

void CSwitch::Toggle() {
    // The count starts at 0, so toggles in the first quarter second after construction are ignored
    // too.
    if (m_SinceToggle <= kSwitchToggleDelay) return;
    m_On = !m_On;
    ShowState();
    m_SinceToggle = 0.0f;
}

int CSwitch::Release() {
    if (m_ButtonsInWorld) return 1;
    for (CModel*& button : m_Buttons) {
        if (button == nullptr) continue;
        button->Unload();
        delete button;
        button = nullptr;
    }
    return 1;
}
