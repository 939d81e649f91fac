// Doors: the element and its messages, where the leaves stand for both
// axes, nothing built before the first update, and, with the real physics,
// a leaf pushed open stops at 90 degrees and springs back closed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/doors/door.h"
#include "framework/world/game_world.h"
#include "physics/body/body_obj.h"
#include "physics/context/dyn.h"
#include "tests/framework/world/furniture_level.h"

namespace door_test {

using frameworktest::FurnitureLevelTest;

const std::vector<std::string> kDoor = {"px",   "-4", "py",   "1.05", "pz",   "-6", "width", "1",  "height",
                                        "2",    "depth", "0.1", "axis", "1",  "pw1x", "0",    "pw1y", "0",
                                        "pw1z", "0",  "pw2x", "0",    "pw2y", "0",  "pw2z",  "0"};

class DoorTest : public FurnitureLevelTest {};

TEST_F(DoorTest, LeavesStandBesideThePositionAlongTheirAxis) {
    struct Case {
        std::int32_t axis;
        QfVector3 centre[2], offset[2];
    };
    // Default sizes (half 1 x 2 x 0.1) at (10, 1, -3).
    const Case cases[] = {
        {CDoor::kAlongZ, {{10, 2, -1.98f}, {10, 2, -4.02f}}, {{0, 0, 1}, {0, 0, -1}}},
        {CDoor::kAlongX, {{11.02f, 2, -3}, {8.98f, 2, -3}}, {{1, 0, 0}, {-1, 0, 0}}},
    };
    for (const Case& c : cases) {
        CDoor door;
        door.m_Position = {10, 1, -3};
        door.m_Axis = c.axis;
        for (int leaf = 0; leaf < 2; ++leaf) {
            SCOPED_TRACE(::testing::Message() << "axis " << c.axis << " leaf " << leaf);
            QfVector3 centre{}, offset{};
            door.LeafPlacement(leaf, &centre, &offset);
            EXPECT_NEAR(centre.x, c.centre[leaf].x, 1e-5);
            EXPECT_NEAR(centre.y, c.centre[leaf].y, 1e-5);
            EXPECT_NEAR(centre.z, c.centre[leaf].z, 1e-5);
            EXPECT_EQ(offset.x, c.offset[leaf].x);
            EXPECT_EQ(offset.z, c.offset[leaf].z);
        }
    }
}

TEST_F(DoorTest, EachMissingAttributeHasItsMessageHeightSpelledAsTheGameSpellsIt) {
    for (std::size_t drop = 0; drop < kDoor.size() / 2; ++drop) {
        const std::string name = kDoor[2 * drop];
        SCOPED_TRACE(name);
        qfwin32::MessageBoxReset();
        CDoor door;
        EXPECT_FALSE(door.StartElement("Door", Attributes(Without(kDoor, drop))));
        const std::string shown = name == "height" ? "heigth" : name;
        EXPECT_EQ(Messages(), std::vector<std::string>{"'" + shown +
                                                       "' attribute not found in 'Door' section.\nPlease update your XML file"});
    }
}

// The door's leaves, pushed at their free edge by a force across the leaf,
// turn to their stop at 90 degrees and no further, and once let go swing
// back to within 5 degrees of closed; the hinges stay put.
TEST_F(DoorTest, PushedLeafStopsAtNinetyDegreesAndSpringsBackClosed) {
    auto* door = new CDoor();
    ASSERT_TRUE(door->StartElement("Door", Attributes(kDoor)));
    ASSERT_TRUE(gWorld->AddDoor(door));
    const int objects = ObjectCount();
    EXPECT_FALSE(door->IsBuilt()) << "nothing in the physics world before the first update";
    Run(1, 1.0f / 60);
    ASSERT_TRUE(door->IsBuilt());
    EXPECT_EQ(ObjectCount(), objects + 2);
    QfpBodyObj* leaf = door->GetLeaf(0);
    ASSERT_NE(leaf, nullptr);
    const QfMatrix* frame = leaf->object.parts[0].frame;
    const QfVector3 hinge{-4 + 1.02f + 1, 1.05f, -6};
    // The leaf's turn from closed: the angle of its local x axis from x.
    auto angle = [&] { return std::atan2(std::fabs(frame->right.z), frame->right.x); };
    constexpr float kDegree = 3.14159265f / 180;
    float widest = 0, drift = 0;
    for (int i = 0; i < 120; ++i) {
        QfpDyn* dyn = leaf->object.parts[0].dyn;
        ASSERT_NE(dyn, nullptr) << "a leaf never falls asleep";
        // 35 N across the leaf at its free edge, 2 from the hinge: 70 N m,
        // more than the spring gives at the stop.
        const QfVector3 edge{frame->pos.x - frame->right.x, frame->pos.y, frame->pos.z - frame->right.z};
        const QfVector3 push{35 * frame->at.x, 0, 35 * frame->at.z};
        QfpDynAddForceAtPoint(dyn, &push, &edge);
        Run(1, 1.0f / 60);
        widest = std::fmax(widest, angle());
        const QfVector3 at{frame->pos.x + frame->right.x, frame->pos.y, frame->pos.z + frame->right.z};
        drift = std::fmax(drift, std::hypot(at.x - hinge.x, at.z - hinge.z));
    }
    EXPECT_GT(widest, 85 * kDegree) << "pushed open to its stop";
    EXPECT_LT(widest, 95 * kDegree) << "and no further";
    float back = -1;
    for (int i = 1; i <= 300 && back < 0; ++i) {
        Run(1, 1.0f / 60);
        if (angle() < 5 * kDegree) back = static_cast<float>(i) / 60;
    }
    EXPECT_GE(back, 0.0f) << "sprang back within 5 s";
    EXPECT_LT(drift, 0.05f) << "the hinge stays in place";
    // The other leaf was never touched.
    const QfMatrix* other = door->GetLeaf(1)->object.parts[0].frame;
    EXPECT_LT(std::fabs(other->right.z), std::sin(5 * kDegree));
}

}  // namespace door_test
