// Lifts on the generated level with the real physics world: the state
// machine's timing (2 units/s, 3 s waits), the platform following its
// anchor, the velocity given to riders, a switch that freezes the lift,
// switch names that match nothing or several, and the element's messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/dynamics/lift_platform.h"
#include "framework/lifts/lift.h"
#include "framework/models/model.h"
#include "framework/switches/switch.h"
#include "framework/world/game_world.h"
#include "physics/context/joint.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/message_box.h"
#include "tests/framework/world/furniture_level.h"

namespace lift_test {

using frameworktest::FurnitureLevelTest;

constexpr float kStep = 0.05f;

std::vector<std::string> LiftPairs(const std::string& switchName = "") {
    std::vector<std::string> pairs = {"p1x",  "-6",  "p1y",  "0.1", "p1z",  "6",   "p2x",  "-6",  "p2y",
                                      "2.9",  "p2z", "6",    "pw1x", "-6",  "pw1y", "0.1", "pw1z", "6",
                                      "pw2x", "-6",  "pw2y", "2.9",  "pw2z", "6"};
    if (!switchName.empty()) {
        pairs.push_back("switch");
        pairs.push_back(switchName);
    }
    return pairs;
}

class LiftTest : public FurnitureLevelTest {
protected:
    CLift* NewLift(const std::vector<std::string>& pairs) {
        auto* lift = new CLift();
        EXPECT_TRUE(lift->StartElement("Lift", Attributes(pairs)));
        EXPECT_TRUE(gWorld->AddLift(lift));
        return lift;
    }
    CSwitch* NewSwitch(const std::string& name) {
        auto* s = new CSwitch();
        s->LoadModels();
        EXPECT_TRUE(s->StartElement("Switch", Attributes({"name", name, "px", "0", "py", "1", "pz", "0", "nx", "1",
                                                          "ny", "0", "nz", "0", "stringOn", "stop",
                                                          "stringOff", "start"})));
        EXPECT_TRUE(gWorld->AddSwitch(s));
        return s;
    }
    static float AnchorY(const CLift* lift) { return QfpJointGetDef(lift->m_Joint)->attachments[1].position.y; }
    static float PlatformY(const CLift* lift) { return QfFrameGetMatrix(lift->m_Platform->GetFrame())->pos.y; }
};

TEST_F(LiftTest, CyclesUpWaitsDownWaitsAtTwoUnitsPerSecond) {
    CLift* lift = NewLift(LiftPairs());
    ASSERT_NE(lift->m_Joint, nullptr);
    ASSERT_NE(lift->m_Platform, nullptr);
    EXPECT_EQ(lift->m_State, CLift::kMovingUp);
    EXPECT_NEAR(lift->m_Height, 2.8f, 1e-5);
    EXPECT_EQ(lift->m_Platform->m_RayTestTarget, 1);
    // How long each state lasts: up 1.4 s, 3 s at the top, down 1.4 s, 3 s
    // at the bottom; each within a frame. The second cycle waits at the top
    // as long as the first.
    struct Change {
        std::int32_t from;
        float at;
    };
    const Change changes[] = {{CLift::kMovingUp, 1.4f},   {CLift::kWaitTop, 3.0f},  {CLift::kMovingDown, 1.4f},
                              {CLift::kWaitBottom, 3.0f}, {CLift::kMovingUp, 1.4f}, {CLift::kWaitTop, 3.0f},
                              {CLift::kMovingDown, 1.4f}};
    float widest = 0.0f;  // how far the platform strays from its anchor
    for (const Change& change : changes) {
        SCOPED_TRACE(change.from);
        float time = 0.0f;
        while (lift->m_State == change.from && time < 20.0f) {
            Run(1, kStep);
            time += kStep;
            widest = std::fmax(widest, std::fabs(PlatformY(lift) - AnchorY(lift)));
            // Velocities: the unit direction while moving, else none; riders
            // move with the platform at its 2 units/s.
            QfVector3 v{};
            lift->GetVelocity(&v);
            const float want = lift->m_State == CLift::kMovingUp ? 1.0f : lift->m_State == CLift::kMovingDown ? -1.0f : 0.0f;
            ASSERT_EQ(v.y, want);
            QfVector3 rider{};
            ASSERT_TRUE(LiftVelocityOf(lift->m_Platform, &rider));
            ASSERT_EQ(rider.y, 2.0f * want);
        }
        EXPECT_NEAR(time, change.at, kStep * 1.01f);
        if (change.from == CLift::kMovingUp) {
            EXPECT_NEAR(AnchorY(lift), 2.9f, kStep * 2.0f * 1.01f);
        }
        if (change.from == CLift::kMovingDown) {
            EXPECT_NEAR(AnchorY(lift), 0.1f, kStep * 2.0f * 1.01f);
        }
    }
    // The platform trails its anchor by about one step's travel (0.1).
    EXPECT_LT(widest, 0.15f) << "the platform follows its anchor";
}

TEST_F(LiftTest, SwitchTurnedOffFreezesTheLiftMidTravelAndOnResumesIt) {
    CSwitch* s = NewSwitch("LiftSwitch");
    CLift* lift = NewLift(LiftPairs("liftswitch"));  // names match ignoring case
    ASSERT_EQ(lift->m_Switch, s);
    Run(10, kStep);  // half a second up: 1 unit
    EXPECT_NEAR(AnchorY(lift), 1.1f, 1e-4);
    s->Toggle();
    ASSERT_FALSE(s->IsOn());
    Run(20, kStep);
    EXPECT_NEAR(AnchorY(lift), 1.1f, 1e-4) << "frozen";
    EXPECT_EQ(lift->m_State, CLift::kMovingUp);
    EXPECT_NEAR(PlatformY(lift), 1.1f, 0.05f);
    QfVector3 rider{1, 1, 1};
    ASSERT_TRUE(LiftVelocityOf(lift->m_Platform, &rider));
    EXPECT_EQ(rider.y, 0.0f) << "riders of a frozen lift stand still";
    s->Toggle();
    ASSERT_TRUE(s->IsOn());
    Run(5, kStep);
    EXPECT_NEAR(AnchorY(lift), 1.6f, 1e-4) << "resumed from where it stopped";
}

TEST_F(LiftTest, SwitchNamesMatchingNothingLeaveTheLiftFreeAndTheLastOfSeveralWins) {
    NewSwitch("Gate");
    CSwitch* second = NewSwitch("GATE");
    qfwin32::DebugOutputClear();
    CLift* free = NewLift(LiftPairs("NoSuchSwitch"));
    // A name that matches nothing is a warning, not an error box that would
    // stop the game: the lift runs on its own.
    EXPECT_EQ(qfwin32::DebugOutputLog(),
              "Warning: 'NoSuchSwitch' is no switch named before this lift.\nPlease update your XML file\n");
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(gErrorShown);
    CLift* bound = NewLift(LiftPairs("gate"));
    EXPECT_EQ(free->m_Switch, nullptr);
    EXPECT_EQ(bound->m_Switch, second);
    EXPECT_TRUE(Messages().empty());
    second->Update(1.0f);
    second->Toggle();
    Run(10, kStep);
    EXPECT_NEAR(AnchorY(free), 1.1f, 1e-4) << "runs without a switch";
    EXPECT_NEAR(AnchorY(bound), 0.1f, 1e-4) << "held by the last switch of that name";
}

TEST_F(LiftTest, EachMissingPointAttributeHasItsMessageAndMakesNoPlatform) {
    const std::vector<std::string> pairs = LiftPairs();
    for (std::size_t drop = 0; drop < 12; ++drop) {
        const std::string name = pairs[2 * drop];
        SCOPED_TRACE(name);
        qfwin32::MessageBoxReset();
        auto* lift = new CLift();
        EXPECT_FALSE(lift->StartElement("Lift", Attributes(Without(pairs, drop))));
        EXPECT_EQ(Messages(), std::vector<std::string>{"'" + name +
                                                       "' attribute not found in 'Lift' section.\nPlease update your XML file"});
        EXPECT_EQ(lift->m_Platform, nullptr);
        lift->Release();
        delete lift;
    }
    EXPECT_EQ(LiftPlatformCount(), 0);
}

// A lift the world refuses (its table full) is released by its maker: its
// joint, body, anchor and model leave both worlds (the teardown counts the
// engine blocks), and the rider seam forgets it.
TEST_F(LiftTest, ReleaseTakesEverythingOutOfBothWorlds) {
    const int objects = ObjectCount();
    const int models = gWorld->GetModelCount();
    auto* lift = new CLift();
    ASSERT_TRUE(lift->StartElement("Lift", Attributes(LiftPairs())));
    EXPECT_EQ(ObjectCount(), objects + 1);
    EXPECT_EQ(LiftPlatformCount(), 1);
    lift->Release();
    delete lift;
    EXPECT_EQ(ObjectCount(), objects);
    EXPECT_EQ(LiftPlatformCount(), 0);
    for (int i = 0; i < gWorld->GetModelCount(); ++i) EXPECT_EQ(gWorld->GetModel(i) != nullptr, i < models);
    Run(3, kStep);
}

}  // namespace lift_test
