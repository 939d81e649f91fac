// A switch: a pair of push buttons in the level that the user clicks. Its
// on state shows the lit green button over the red one, its off state the
// green one over the lit red one; a text for each state is the hint the
// game world prints while the pointer is over the switch ("Click here to
// %s"). A lift may be bound to a switch by name and then runs only while
// the switch is on.
//
// The four button models are loaded right after construction
// (LoadModels); the "Switch" element places them and hands them to the
// game world, which releases them with its models. A switch whose element
// never registered its models releases them itself.
#pragma once

#include <cstdint>

#include "framework/world/gameplay_object.h"
#include "graphics/core/maths/vector.h"

class CModel;

constexpr int kSwitchNameLength = 128;  // with the terminator
constexpr int kSwitchTextLength = 256;
// The least time between two toggles (the button is held, not clicked).
constexpr float kSwitchToggleDelay = 0.25f;
// How near the picked point must be to the switch's position.
constexpr float kSwitchReach = 1.0f;
// The red buttons stand this far below the green ones.
constexpr float kSwitchRedDrop = 0.5f;

class CSwitch : public CGameplayObject {
public:
    enum EButton { kGreen = 0, kRed = 1, kGreenLit = 2, kRedLit = 3, kButtonCount = 4 };

    CSwitch();
    CSwitch(const CSwitch&) = delete;
    CSwitch& operator=(const CSwitch&) = delete;

    // Four new models from "models\BoutonVert.qfm", "models\BoutonRouge.qfm",
    // "models\BoutonVertOn.qfm" and "models\BoutonRougeOn.qfm", each at the
    // origin. A file that does not load shows the model's message.
    void LoadModels();
    // "Switch": name, px, py, pz, nx, ny, nz, stringOn, stringOff by
    // position. The name is cut to 127 characters, the texts to 255.
    bool StartElement(const char* name, const char** attributes) override;
    void Update(float timeStep) override;
    // Whether the point lies less than kSwitchReach from the switch.
    bool HitTest(const QfVector3* point) const;
    // Flips the state, unless it flipped less than kSwitchToggleDelay ago.
    void Toggle();
    // Releases the models the game world never took.
    int Release() override;

    bool IsOn() const { return m_On; }
    const char* GetName() const { return m_Name; }
    // The text of the current state (the action a click takes).
    const char* GetActionText() const { return m_On ? m_OnText : m_OffText; }
    CModel* GetButton(int which) const { return which >= 0 && which < kButtonCount ? m_Buttons[which] : nullptr; }

    // Fields, in order.
    CModel* m_Buttons[kButtonCount] = {};  // green, red, lit green, lit red
    QfVector3 m_Position = {0.0f, 0.0f, 0.0f};
    QfVector3 m_Normal = {0.0f, 0.0f, 0.0f};  // read, not used
    bool m_On = true;
    float m_SinceToggle = 0.0f;  // seconds
    char m_Name[kSwitchNameLength] = {};
    char m_OnText[kSwitchTextLength] = {};
    char m_OffText[kSwitchTextLength] = {};

    // Bookkeeping past the fields above: whether the game world holds the
    // buttons.
    bool m_ButtonsInWorld = false;

private:
    void ShowState();
};
