// Furniture configured with hostile numbers (huge, infinite, not a number,
// negative or zero sizes) or names (a lift's switch that is not there) is
// built and runs frames of the world, the physics world included, without a
// fault under the sanitizers, and gives everything back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/bumpers/bumper.h"
#include "framework/doors/door.h"
#include "framework/lasers/laser_beam.h"
#include "framework/lifts/lift.h"
#include "framework/models/model.h"
#include "framework/switches/switch.h"
#include "framework/teleporters/teleporter.h"
#include "framework/physics/body_model.h"
#include "framework/physics/physics_bridge.h"
#include "framework/world/game_world.h"
#include "graphics/core/frames/frame.h"
#include "physics/body/body_def.h"
#include "physics/body/body_obj.h"
#include "physics/context/mgr.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/message_box.h"
#include "tests/framework/config_only_application.h"
#include "tests/framework/world/furniture_level.h"

namespace furniture_hostile_test {

using frameworktest::FurnitureLevelTest;

class FurnitureHostileNumbersTest : public FurnitureLevelTest {};

const char* const kHostile[] = {"1e30", "-1e30", "3.4e38", "inf", "-inf", "nan", "0", "-1"};

// The names, each with the value given.
std::vector<std::string> Pairs(const std::vector<std::string>& names, const std::string& value) {
    std::vector<std::string> pairs;
    for (const std::string& n : names) {
        pairs.push_back(n);
        pairs.push_back(value);
    }
    return pairs;
}

const std::vector<std::string> kPoints = {"p1x", "p1y", "p1z", "p2x", "p2y", "p2z"};
const std::vector<std::string> kFourPoints = {"p1x",  "p1y",  "p1z",  "p2x",  "p2y",  "p2z",
                                              "pw1x", "pw1y", "pw1z", "pw2x", "pw2y", "pw2z"};

TEST_F(FurnitureHostileNumbersTest, LiftsRunWithEveryPointOrOnlyTheTopHostile) {
    for (const char* v : kHostile) {
        SCOPED_TRACE(v);
        std::vector<std::string> top = Pairs(kFourPoints, "0");
        top[9] = v;  // p2y
        for (const std::vector<std::string>& pairs : {Pairs(kFourPoints, v), top}) {
            auto* lift = new CLift();
            EXPECT_TRUE(lift->StartElement("Lift", Attributes(pairs)));
            ASSERT_TRUE(gWorld->AddLift(lift));
        }
    }
    Run(60, 0.05f);
}

// A lift naming a switch that is not there runs free: the configuration's
// reading says so as a warning, never in the error box that would stop the
// game's every frame, and the frames move the lift.
TEST_F(FurnitureHostileNumbersTest, ALiftNamingNoSwitchIsWarnedOfAndRunsFree) {
    struct Row {
        const char* what;
        std::string name;
        std::string after;  // configured after the lift
    };
    const Row rows[] = {
        {"a name no switch has", "NoSuchSwitch", ""},
        {"an empty name", "", ""},
        {"a name of a thousand characters", std::string(1000, 's'), ""},
        {"the switch configured after the lift", "Late",
         "<Switch name=\"Late\" px=\"1\" py=\"1\" pz=\"1\" nx=\"1\" ny=\"0\" nz=\"0\" stringOn=\"on\" "
         "stringOff=\"off\"/>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        qfwin32::MessageBoxReset();
        qfwin32::DebugOutputClear();
        const std::string text =
            "<Config><Lift p1x=\"0\" p1y=\"0\" p1z=\"0\" p2x=\"0\" p2y=\"2\" p2z=\"0\" pw1x=\"0\" pw1y=\"0\" "
            "pw1z=\"0\" pw2x=\"0\" pw2y=\"2\" pw2z=\"0\" switch=\"" +
            row.name + "\"/>" + row.after + "</Config>";
        CMemoryConfigSource source(text.data(), text.size());
        CGameWorld* world = gWorld;  // the application starts with the globals cleared
        frameworktest::CConfigOnlyApplication application("config.xml");
        gWorld = world;
        ASSERT_TRUE(application.LoadConfigFrom(source));
        ASSERT_GE(gWorld->GetLiftCount(), 1);
        CLift* lift = gWorld->GetLift(gWorld->GetLiftCount() - 1);
        EXPECT_EQ(lift->m_Switch, nullptr);
        EXPECT_TRUE(Messages().empty());
        EXPECT_FALSE(gErrorShown);
        EXPECT_EQ(qfwin32::DebugOutputLog(), "Warning: '" + row.name.substr(0, 64) +
                                                 "' is no switch named before this lift.\nPlease update your XML "
                                                 "file\n");
        const float platformFrom = QfFrameGetMatrix(lift->m_Platform->GetFrame())->pos.y;
        Run(10, 0.05f);
        // Half a second up at 2 units a second, the platform close behind.
        EXPECT_NEAR(lift->m_Position.y, 1.0f, 1e-4);
        EXPECT_GT(QfFrameGetMatrix(lift->m_Platform->GetFrame())->pos.y, platformFrom + 0.8f);
    }
}

TEST_F(FurnitureHostileNumbersTest, DoorsBuildAndSwingWithAnyOneSizeOrPlaceHostile) {
    const std::vector<std::string> names = {"px", "py", "pz", "width", "height", "depth"};
    std::vector<std::string> pairs = Pairs(names, "1");
    pairs.insert(pairs.end(), {"axis", "1"});
    const std::vector<std::string> unused = Pairs({"pw1x", "pw1y", "pw1z", "pw2x", "pw2y", "pw2z"}, "0");
    pairs.insert(pairs.end(), unused.begin(), unused.end());
    for (std::size_t field = 0; field < names.size(); ++field) {
        for (const char* v : kHostile) {
            SCOPED_TRACE(::testing::Message() << names[field] << " " << v);
            std::vector<std::string> hostile = pairs;
            hostile[2 * field + 1] = v;
            CDoor door;
            EXPECT_TRUE(door.StartElement("Door", Attributes(hostile)));
            door.Update(0.05f);
            ASSERT_TRUE(door.IsBuilt());
            Run(5, 0.05f);
            door.Release();
        }
    }
}

// A physics world full before the doors are built is told once in all: by
// the first leaf it has no room for, or by a crate refused before it. Such a
// leaf keeps no body (nor atomic, nor hinge), its door still runs and is
// released with the world; room for one more body takes the first leaf.
TEST_F(FurnitureHostileNumbersTest, DoorsInAFullPhysicsWorldSayItOnceAndKeepNoLeafOutsideIt) {
    struct Full {
        const char* what;
        const char* maxRegistered;
        int crates;    // tried before the doors
        int leavesIn;  // of the doors', in the world
    };
    const Full rows[] = {{"full with two crates", "2", 2, 0},
                         {"a third crate refused first", "2", 3, 0},
                         {"room for one leaf", "3", 2, 1}};
    const std::string full =
        "Too many physics objects.\nPlease increase 'maxRegistered' in the 'PhysicsGlobalSettings' section of your XML "
        "file";
    const std::string level = MakeLevel(frameworktest::TwoWallLevel());
    for (const Full& row : rows) {
        SCOPED_TRACE(row.what);
        gWorld->ReleaseAll();
        gWorld->StartElement("PhysicsGlobalSettings", nullptr);
        ASSERT_TRUE(gWorld->StartElement(
            "Bodies", Attributes({"maxRegistered", row.maxRegistered, "maxActive", row.maxRegistered})));
        gWorld->EndElement("PhysicsGlobalSettings");
        ASSERT_TRUE(gWorld->LoadWorldFile(level.c_str(), kWorldDrawNormal));
        qfwin32::MessageBoxReset();
        for (int i = 0; i < row.crates; ++i) {
            QfpBodyDef* def = CreateBoxBodyDefSimple(0.5f, 0.5f, 0.5f, 0.0f);
            ASSERT_NE(def, nullptr);
            QfpBodyObj* body = QfpBodyObjCreate(def);
            QfpBodyDefRelease(def);
            ASSERT_NE(body, nullptr);
            const std::string name = "crate" + std::to_string(i);
            EXPECT_EQ(CreateBodyModel(name.c_str(), "models/crate.qfm", body, false) != nullptr, i < 2) << i;
        }
        const int objects = ObjectCount();
        // Three doors, six leaves: all but leavesIn of them find no room.
        for (int i = 0; i < 3; ++i) {
            auto* door = new CDoor();
            const std::string px = std::to_string(-6 + 3 * i);
            EXPECT_TRUE(door->StartElement(
                "Door", Attributes({"px", px, "py", "0.75", "pz", "-6", "width", "1", "height", "1.4", "depth", "0.1",
                                    "axis", "1", "pw1x", "0", "pw1y", "0", "pw1z", "0", "pw2x", "0", "pw2y", "0",
                                    "pw2z", "1"})));
            ASSERT_TRUE(gWorld->AddDoor(door));
        }
        Run(5, 0.02f);
        int leaves = 0;
        for (int d = 0; d < gWorld->GetDoorCount(); ++d) {
            const CDoor* door = gWorld->GetDoor(d);
            EXPECT_TRUE(door->IsBuilt());
            for (int i = 0; i < 2; ++i) {
                const CDoor::SLeaf& leaf = door->m_Leaves[i];
                if (leaf.body == nullptr) {
                    EXPECT_EQ(leaf.atomic, nullptr) << d << " " << i;
                    EXPECT_EQ(leaf.joint, nullptr) << d << " " << i;
                    continue;
                }
                ++leaves;
                EXPECT_EQ(leaf.body->object.manager, Manager()) << "a leaf body outside the physics world " << d;
                EXPECT_NE(leaf.joint, nullptr) << d << " " << i;
            }
        }
        EXPECT_EQ(leaves, row.leavesIn);
        EXPECT_EQ(ObjectCount(), objects + row.leavesIn);
        EXPECT_EQ(Messages(), std::vector<std::string>{full});
        Run(5, 0.02f);
        EXPECT_EQ(Messages().size(), 1u);
    }
    gWorld->ReleaseAll();
}

TEST_F(FurnitureHostileNumbersTest, TeleportersBumpersLasersAndSwitchesRunAndDraw) {
    std::vector<std::string> laser = kFourPoints;
    laser.insert(laser.end(), {"timeOn", "timeOff", "startTime"});
    for (const char* v : kHostile) {
        SCOPED_TRACE(v);
        auto* teleporter = new CTeleporter();
        teleporter->Setup();
        EXPECT_TRUE(teleporter->StartElement("Teleporter", Attributes(Pairs(kPoints, v))));
        ASSERT_TRUE(gWorld->AddTeleporter(teleporter));
        auto* bumper = new CBumper();
        EXPECT_TRUE(bumper->StartElement("Bumper", Attributes(Pairs(kPoints, v))));
        ASSERT_TRUE(gWorld->AddBumper(bumper));
        auto* beam = new CLaserBeam();
        EXPECT_TRUE(beam->StartElement("LaserBeam", Attributes(Pairs(laser, v))));
        ASSERT_TRUE(gWorld->AddLaserBeam(beam));
        std::vector<std::string> button = {"name", "s"};
        const std::vector<std::string> place = Pairs({"px", "py", "pz", "nx", "ny", "nz"}, v);
        button.insert(button.end(), place.begin(), place.end());
        button.insert(button.end(), {"stringOn", "on", "stringOff", "off"});
        auto* s = new CSwitch();
        s->LoadModels();
        EXPECT_TRUE(s->StartElement("Switch", Attributes(button)));
        ASSERT_TRUE(gWorld->AddSwitch(s));
    }
    for (int frame = 0; frame < 30; ++frame) {
        Run(1, 0.05f);
        for (int i = 0; i < gWorld->GetLaserBeamCount(); ++i) gWorld->GetLaserBeam(i)->Render();
        for (int i = 0; i < gWorld->GetTeleporterCount(); ++i) gWorld->GetTeleporter(i)->Render();
    }
}

// A thousand elements of one kind through the configuration reader: the
// table keeps sixteen, the seventeenth is refused with the world's message,
// and the rest are neither built (no models loaded) nor told again; lifts
// and doors past the physics world's joints say so.
TEST_F(FurnitureHostileNumbersTest, AThousandOfAKindKeepSixteenAndSayItOnceWithoutBuildingTheRest) {
    struct Kind {
        const char* element;
        const char* attributes;
        const char* message;
        int (CGameWorld::*count)() const;
    };
    const Kind kinds[] = {
        {"Switch", "name=\"s\" px=\"1\" py=\"1\" pz=\"1\" nx=\"1\" ny=\"0\" nz=\"0\"",
         "Too much switches.\nPlease increase MAX_SWITCHES value", &CGameWorld::GetSwitchCount},
        {"Bumper", "p1x=\"0\" p1y=\"0\" p1z=\"0\" p2x=\"1\" p2y=\"1\" p2z=\"1\"",
         "Too much bumpers.\nPlease increase MAX_BUMPERS value", &CGameWorld::GetBumperCount},
        {"Lift",
         "p1x=\"0\" p1y=\"0\" p1z=\"0\" p2x=\"0\" p2y=\"2\" p2z=\"0\" pw1x=\"0\" pw1y=\"0\" pw1z=\"0\" "
         "pw2x=\"0\" pw2y=\"2\" pw2z=\"0\"",
         "Too much lifts.\nPlease increase MAX_LIFTS value", &CGameWorld::GetLiftCount},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.element);
        qfwin32::MessageBoxReset();
        std::string text = "<Config>";
        for (int i = 0; i < 1000; ++i) text += std::string("<") + kind.element + " " + kind.attributes + "/>";
        text += "</Config>";
        CMemoryConfigSource source(text.data(), text.size());
        CGameWorld* world = gWorld;  // the application starts with the globals cleared
        frameworktest::CConfigOnlyApplication application("config.xml");
        gWorld = world;
        const int64_t allocations = QfCountingAllocator::allocations;
        ASSERT_TRUE(application.LoadConfigFrom(source));
        EXPECT_EQ((gWorld->*kind.count)(), 16);
        int told = 0;
        int joints = 0;
        for (const std::string& m : Messages()) {
            told += m == kind.message ? 1 : 0;
            joints += m.rfind("Too many physics joints.", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(told, 1);
        // The default twenty joints hold the sixteen lifts.
        EXPECT_EQ(joints, 0);
        // Seventeen objects' worth of work: the other 983 made nothing.
        EXPECT_LT(QfCountingAllocator::allocations - allocations, 17 * 2000);
    }
    // Past the physics world's joints each piece that finds none says so: a
    // door takes one a leaf (two), a lift one.
    struct Jointed {
        const char* what;
        const char* joints;  // the 'Joints' section's max
        int doors;
        int lifts;
        int told;
    };
    const Jointed jointed[] = {
        {"twelve doors on twenty joints: four leaves", "20", 12, 0, 4},
        {"three lifts on two joints: the third", "2", 0, 3, 1},
    };
    const std::string level = MakeLevel(frameworktest::TwoWallLevel());
    for (const Jointed& j : jointed) {
        SCOPED_TRACE(j.what);
        // A physics world of its own: the sixteen lifts above hold sixteen
        // joints.
        gWorld->ReleaseAll();
        gWorld->StartElement("PhysicsGlobalSettings", nullptr);
        ASSERT_TRUE(gWorld->StartElement("Joints", Attributes({"max", j.joints})));
        gWorld->EndElement("PhysicsGlobalSettings");
        ASSERT_TRUE(gWorld->LoadWorldFile(level.c_str(), kWorldDrawNormal));
        qfwin32::MessageBoxReset();
        std::string text = "<Config>";
        for (int i = 0; i < j.doors; ++i) {
            text += "<Door px=\"" + std::to_string(-6 + i) +
                    "\" py=\"0.75\" pz=\"-6\" width=\"1\" height=\"1.4\" depth=\"0.1\" axis=\"1\" pw1x=\"0\" "
                    "pw1y=\"0\" pw1z=\"0\" pw2x=\"0\" pw2y=\"0\" pw2z=\"1\"/>";
        }
        // kinds[2]: the lift above.
        for (int i = 0; i < j.lifts; ++i) text += std::string("<Lift ") + kinds[2].attributes + "/>";
        text += "</Config>";
        CMemoryConfigSource source(text.data(), text.size());
        CGameWorld* world = gWorld;
        frameworktest::CConfigOnlyApplication application("config.xml");
        gWorld = world;
        ASSERT_TRUE(application.LoadConfigFrom(source));
        Run(2, 0.02f);
        int joints = 0;
        for (const std::string& m : Messages()) {
            joints +=
                m == "Too many physics joints.\nPlease increase 'max' in the 'Joints' section of your XML file" ? 1 : 0;
        }
        EXPECT_EQ(joints, j.told);
        EXPECT_EQ(gWorld->GetLiftCount(), j.lifts);
    }
}

}  // namespace furniture_hostile_test
