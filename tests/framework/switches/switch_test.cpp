// Switches: the element and its messages, the buttons shown for each state,
// the toggle timing with the button held, reach, and long names and texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/models/model.h"
#include "framework/switches/switch.h"
#include "framework/world/game_world.h"
#include "tests/framework/world/furniture_level.h"

namespace switch_test {

using frameworktest::FurnitureLevelTest;

const std::vector<std::string> kSwitch = {"name",  "LiftSwitch", "px", "1", "py", "1.5", "pz", "2", "nx", "-1",
                                          "ny",    "0",          "nz", "0", "stringOn", "stop the lift",
                                          "stringOff", "start the lift"};

class SwitchTest : public FurnitureLevelTest {
protected:
    // A switch made as the configuration makes it: buttons loaded, then its
    // element read.
    CSwitch* NewSwitch(const std::vector<std::string>& pairs, bool* read = nullptr) {
        auto* s = new CSwitch();
        s->LoadModels();
        const bool ok = s->StartElement("Switch", Attributes(pairs));
        if (read != nullptr) *read = ok;
        EXPECT_TRUE(gWorld->AddSwitch(s));
        return s;
    }
    // Which buttons are shown: green, red, lit green, lit red.
    static std::vector<bool> Shown(const CSwitch* s) {
        std::vector<bool> shown;
        for (int i = 0; i < CSwitch::kButtonCount; ++i) shown.push_back(s->GetButton(i)->IsVisible());
        return shown;
    }
};

TEST_F(SwitchTest, ElementPlacesTheButtonsInTheWorldShowingTheOnState) {
    bool read = false;
    CSwitch* s = NewSwitch(kSwitch, &read);
    ASSERT_TRUE(read);
    EXPECT_TRUE(Messages().empty());
    EXPECT_STREQ(s->GetName(), "LiftSwitch");
    EXPECT_TRUE(s->IsOn());
    EXPECT_STREQ(s->GetActionText(), "stop the lift");
    EXPECT_EQ(Shown(s), (std::vector<bool>{false, true, true, false}));
    EXPECT_FLOAT_EQ(s->m_Normal.x, -1.0f);
    // Green buttons at the position, red ones half a metre below.
    const float ys[] = {1.5f, 1.0f, 1.5f, 1.0f};
    for (int i = 0; i < CSwitch::kButtonCount; ++i) {
        SCOPED_TRACE(i);
        const QfVector3& at = QfFrameGetMatrix(s->GetButton(i)->GetFrame())->pos;
        EXPECT_FLOAT_EQ(at.x, 1.0f);
        EXPECT_FLOAT_EQ(at.y, ys[i]);
        EXPECT_FLOAT_EQ(at.z, 2.0f);
    }
    // The shown buttons are in the graphics world, the hidden ones not.
    EXPECT_EQ(s->GetButton(CSwitch::kGreenLit)->m_InWorld, 1);
    EXPECT_EQ(s->GetButton(CSwitch::kGreen)->m_InWorld, 0);
}

TEST_F(SwitchTest, EachMissingAttributeHasItsMessageTheThirdCoordinateItsOwnSpelling) {
    const std::vector<std::string> expected = {"name", "px", "py", "pz", "nx", "ny", "nz", "stringOn", "stringOff"};
    for (std::size_t drop = 0; drop < expected.size(); ++drop) {
        SCOPED_TRACE(expected[drop]);
        qfwin32::MessageBoxReset();
        bool read = true;
        NewSwitch(Without(kSwitch, drop), &read);
        EXPECT_FALSE(read);
        const std::string section = expected[drop] == "pz" ? "Swicth" : "Switch";
        EXPECT_EQ(Messages(), std::vector<std::string>{"'" + expected[drop] + "' attribute not found in '" + section +
                                                       "' section.\nPlease update your XML file"});
    }
}

TEST_F(SwitchTest, HeldButtonTogglesAtMostEveryQuarterSecond) {
    CSwitch* s = NewSwitch(kSwitch);
    // The world calls Toggle on every frame the button is held over the
    // switch; frames of 0.1 s, held from the start.
    struct Frame {
        float time;
        bool on;
    };
    const Frame frames[] = {{0.1f, true},  {0.2f, true},  {0.3f, false}, {0.4f, false}, {0.5f, false},
                            {0.6f, true},  {0.7f, true},  {0.8f, true},  {0.9f, false}, {1.0f, false}};
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.time);
        s->Update(0.1f);
        s->Toggle();
        EXPECT_EQ(s->IsOn(), f.on);
    }
    // Off: green over the lit red, and the other text.
    EXPECT_EQ(Shown(s), (std::vector<bool>{true, false, false, true}));
    EXPECT_STREQ(s->GetActionText(), "start the lift");
}

TEST_F(SwitchTest, ReachIsLessThanOneUnitFromThePosition) {
    CSwitch* s = NewSwitch(kSwitch);
    struct Case {
        QfVector3 point;
        bool hit;
    };
    const Case cases[] = {{{1, 1.5f, 2}, true}, {{1.99f, 1.5f, 2}, true}, {{2, 1.5f, 2}, false},
                          {{1, 0.6f, 2}, true}, {{1, 1.5f, 3.01f}, false}};
    for (const Case& c : cases) EXPECT_EQ(s->HitTest(&c.point), c.hit) << c.point.x << " " << c.point.y;
}

TEST_F(SwitchTest, LongNamesAndTextsAreCutToTheirFields) {
    std::vector<std::string> pairs = kSwitch;
    pairs[1] = std::string(300, 'n');
    pairs[15] = std::string(600, 'a');
    pairs[17] = std::string(256, 'b');
    CSwitch* s = NewSwitch(pairs);
    EXPECT_EQ(std::string(s->GetName()), std::string(127, 'n'));
    EXPECT_EQ(std::string(s->m_OnText), std::string(255, 'a'));
    EXPECT_EQ(std::string(s->m_OffText), std::string(255, 'b'));
}

// A switch whose element failed never gave its buttons to the world: its
// release frees them (the teardown counts every engine block).
TEST_F(SwitchTest, ButtonsOfAnUnreadSwitchAreFreedByItsRelease) {
    auto* s = new CSwitch();
    s->LoadModels();
    EXPECT_FALSE(s->StartElement("Switch", Attributes({"name", "x"})));
    EXPECT_EQ(gWorld->GetModelCount(), 1);  // the level's prop only
    s->Release();
    delete s;
}

}  // namespace switch_test
