// The input's keyboard table, driven by scan codes through the shell's
// window procedure, and its "Input" section.
#include "framework/config/config_source.h"
#include "framework/application/standard_application.h"
#include "tests/framework/config_only_application.h"
#include "tests/framework/input/input_fixture.h"

namespace {

using inputtest::InputTest;

// The pointer to member lets one loop check whichever axis field a key drives.
struct AxisCase {
    unsigned scan;
    float CInput::*axis;
    float value;
};

// Up, Down, Left, Right (extended), Z, X.
const AxisCase kAxes[] = {
    {0xC8, &CInput::m_Forward, 1.0f}, {0xD0, &CInput::m_Forward, -1.0f}, {0xCB, &CInput::m_Side, 1.0f},
    {0xCD, &CInput::m_Side, -1.0f},   {0x2C, &CInput::m_Turn, 1.0f},     {0x2D, &CInput::m_Turn, -1.0f},
};

// Each key is pressed and released in turn. Each case starts from 0 because the previous release
// put its axis back.
TEST_F(InputTest, AxisKeysSetTheirValueWhileHeld) {
    for (const AxisCase& c : kAxes) {
        Key(c.scan, true);
        EXPECT_EQ(input_->*c.axis, c.value) << std::hex << c.scan;
        Key(c.scan, false);
        EXPECT_EQ(input_->*c.axis, 0.0f) << std::hex << c.scan;
    }
}

// The table lists each axis's two keys next to each other, so i and i + 1 are opposites. Up then
// Down leaves m_Forward at -1. Releasing Up must keep that -1, and only releasing Down clears it.
TEST_F(InputTest, ReleasingAKeyWhoseAxisTheOppositeKeyTookLeavesTheAxis) {
    for (std::size_t i = 0; i < std::size(kAxes); i += 2) {
        const AxisCase& first = kAxes[i];
        const AxisCase& second = kAxes[i + 1];
        Key(first.scan, true);
        Key(second.scan, true);
        Key(first.scan, false);
        EXPECT_EQ(input_->*first.axis, second.value) << i;
        Key(second.scan, false);
        EXPECT_EQ(input_->*first.axis, 0.0f) << i;
    }
}

// One flag key, the CInput field it sets, and whether its key-up is handled.
struct FlagCase {
    unsigned scan;
    std::int32_t CInput::*flag;
    bool upClears;  // false: the key's release is not handled and the flag waits for its reader
};

// Extended keys appear as their scan code plus 0x80: 0x9D is 0x1D extended, and 0xC8 in the axis
// table is 0x48 extended. That is why the plain 0x52 is keypad 0, while 0x52 + 0x80 is tested
// elsewhere as a key outside the table.
const FlagCase kFlags[] = {
    {0x39, &CInput::m_Fire, true},          // Space
    {0x52, &CInput::m_Jump, false},         // keypad 0 (not extended)
    {0x2E, &CInput::m_NextCameraMode, false},  // C
    {0x0F, &CInput::m_NextFixedCamera, true},  // Tab
    {0x1D, &CInput::m_Pan, true},           // Left Ctrl
    {0x9D, &CInput::m_Grab, true},          // Right Ctrl
    {0x36, &CInput::m_Run, true},           // Right Shift
    {0x2A, &CInput::m_Aim, true},           // Left Shift
};

// Calls the static handler directly with a record built from the scan and its translated code.
// Keys whose release is not handled keep their flag at 1. Each flag is zeroed at the end of its
// case so the next case starts clean.
TEST_F(InputTest, FlagKeysSetTheirFlagAndOnlyHeldOnesClearOnRelease) {
    for (const FlagCase& c : kFlags) {
        SkelKeyboardRecord record{static_cast<std::int32_t>(c.scan), SkelTranslateScanCode(static_cast<std::int32_t>(c.scan))};
        EXPECT_EQ(CInput::KeyboardHandler(SKEL_EVENT_KEY_DOWN, &record), SKEL_RESULT_SUCCESS) << std::hex << c.scan;
        EXPECT_EQ(input_->*c.flag, 1) << std::hex << c.scan;
        EXPECT_EQ(CInput::KeyboardHandler(SKEL_EVENT_KEY_UP, &record),
                  c.upClears ? SKEL_RESULT_SUCCESS : SKEL_RESULT_NOT_HANDLED)
            << std::hex << c.scan;
        EXPECT_EQ(input_->*c.flag, c.upClears ? 0 : 1) << std::hex << c.scan;
        input_->*c.flag = 0;
    }
}

// These codes are in neither table, 0xD2 being the extended form of keypad 0. A Space record
// delivered with a mouse-move event is refused as well and does not set m_Fire.
TEST_F(InputTest, KeysOutsideTheTableAndOtherEventsAreNotHandled) {
    for (unsigned scan : {0x1Eu, 0x52u + 0x80u, 0x1Cu, 0x01u}) {
        SkelKeyboardRecord record{static_cast<std::int32_t>(scan), SkelTranslateScanCode(static_cast<std::int32_t>(scan))};
        EXPECT_EQ(CInput::KeyboardHandler(SKEL_EVENT_KEY_DOWN, &record), SKEL_RESULT_NOT_HANDLED) << std::hex << scan;
    }
    SkelKeyboardRecord space{0x39, ' '};
    EXPECT_EQ(CInput::KeyboardHandler(SKEL_EVENT_MOUSE_MOVE, &space), SKEL_RESULT_NOT_HANDLED);
    EXPECT_EQ(input_->m_Fire, 0);
}

// Each Shift key has its own flag, so pressing the second does not clear the first's.
TEST_F(InputTest, BothShiftKeysHeldAskForRunAndAim) {
    Key(0x2A, true);
    Key(0x36, true);
    EXPECT_EQ(input_->m_Aim, 1);
    EXPECT_EQ(input_->m_Run, 1);
}

// The reader zeroes m_Jump after the first press. The following repeated key-down must not set it
// again while the key is still held.
TEST_F(InputTest, AutoRepeatedKeysChangeNothingAfterTheReaderConsumedTheFlag) {
    Key(0x52, true);
    input_->m_Jump = 0;  // the soldier jumped
    Send(WM_KEYDOWN, 0, qfwin32::KeyMessageLParam(0x52, false, true));
    EXPECT_EQ(input_->m_Jump, 0);
}

// The element name is matched without regard to case ("mousemode" and "MouseMode"). Only a Value
// attribute sets the mode; a different attribute or none returns false and leaves 1 in place. An
// element outside this set is still accepted and shows no message box.
TEST_F(InputTest, TheMouseModeComesFromItsValueAttribute) {
    const char* value[] = {"Value", "1", nullptr};
    EXPECT_TRUE(input_->StartElement("Input", nullptr));
    EXPECT_TRUE(input_->StartElement("mousemode", value));
    EXPECT_EQ(input_->m_MouseMode, 1);
    const char* other[] = {"Mode", "3", nullptr};
    EXPECT_FALSE(input_->StartElement("MouseMode", other));
    const char* none[] = {nullptr};
    EXPECT_FALSE(input_->StartElement("MouseMode", none));
    EXPECT_EQ(input_->m_MouseMode, 1);
    EXPECT_TRUE(input_->StartElement("Sensitivity", other));
    EXPECT_TRUE(qfwin32::MessageBoxes().empty());
}

// After DestroyInstance the next GetInstance makes a new object, and a second call returns that
// same pointer. A new object starts with no device, mode 0, zeroed pointer and axes, and
// DirectInput active.
TEST_F(InputTest, TheSingletonStartsEmptyWithDirectInputActive) {
    CInput::DestroyInstance();
    input_ = CInput::GetInstance();
    EXPECT_EQ(CInput::GetInstance(), input_);
    EXPECT_TRUE(input_->m_DirectInputActive);
    EXPECT_EQ(input_->m_MouseMode, 0);
    EXPECT_EQ(input_->m_MouseDevice, nullptr);
    EXPECT_EQ(input_->m_PointerX, 0.0f);
    EXPECT_EQ(input_->m_Forward, 0.0f);
}

}  // namespace

namespace {

// sizeof text - 1 leaves out the terminating NUL. The loader must reach the same singleton the
// fixture made, not a second one.
TEST_F(InputTest, TheInputSectionOfTheConfigurationConfiguresTheSingleton) {
    const char text[] = "<Config><Input><MouseMode Value=\"2\"/></Input></Config>";
    CMemoryConfigSource source(text, sizeof text - 1);
    frameworktest::CConfigOnlyApplication application;
    EXPECT_TRUE(application.LoadConfigFrom(source));
    EXPECT_EQ(CInput::GetInstance(), input_);
    EXPECT_EQ(input_->m_MouseMode, 2);
}

}  // namespace
