// Furniture configured with hostile numbers (huge, infinite, not a number,
// negative or zero sizes) is built and runs frames of the world, the
// physics world included, without a fault under the sanitizers, and gives
// everything back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/bumpers/bumper.h"
#include "framework/doors/door.h"
#include "framework/lasers/laser_beam.h"
#include "framework/lifts/lift.h"
#include "framework/switches/switch.h"
#include "framework/teleporters/teleporter.h"
#include "framework/world/game_world.h"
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

}  // namespace furniture_hostile_test
