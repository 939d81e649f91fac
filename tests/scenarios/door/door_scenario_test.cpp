// The swing door in the doorway between the yard and the open ground, met
// in the game: the user's soldier walks into its east leaf from either side;
// the leaf stands closed until he reaches it, swings away from him as he
// pushes through (never past its 90 degrees), the west leaf staying shut,
// and once he is through its spring swings it back through closed in
// ever smaller swings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "demo/application/skirmhold_application.h"
#include "framework/characters/character.h"
#include "framework/doors/door.h"
#include "framework/application/framework_globals.h"
#include "framework/world/game_world.h"
#include "graphics/core/frames/frame.h"
#include "physics/body/body_obj.h"
#include "physics/context/joint.h"
#include "tests/scenarios/scenario_harness.h"

// Its own names: the test files are compiled in batches.
namespace door_push {
namespace {

using scenario::FrameRecord;
using scenario::RunOptions;
using scenario::RunRecord;
using scenario::Script;
namespace scan = scenario::scan;

// The content's door: its leaves line up along x in the wall at z 10.3,
// the east one hinged at x -11.98.
constexpr float kDoorZ = 10.3f;
constexpr float kEastHingeX = -11.98f;
constexpr float kLeafLength = 2.0f;
constexpr float kSoldierRadius = 0.4f;
constexpr float kLimit = 90.0f;  // degrees either way

struct DoorFrame {
    QfVector3 soldier;  // his feet
    float east;         // the east leaf's turn from closed, degrees (positive: opening south)
    float west;
};

// A leaf's turn about its vertical hinge, from its body's frame.
float LeafDegrees(int leaf) {
    const QfpBodyObj* body = gWorld->GetDoorCount() > 0 ? gWorld->GetDoor(0)->GetLeaf(leaf) : nullptr;
    if (body == nullptr) return 0.0f;
    const QfMatrix* m = body->object.parts[0].frame;
    return std::atan2(m->right.z, m->right.x) * 57.29578f;
}

struct Walk {
    const char* name;
    float startZ;     // at x -13, a metre into the east leaf
    unsigned turnKey;  // from his start heading (100 degrees) to along z
    int turnFrames;    // at 200 degrees a second
    float away;        // the sign of the east leaf's turn as he pushes it
};

class DoorScenario : public scenario::ScenarioTest {
protected:
    std::vector<DoorFrame> Play(const Walk& walk, int frames, int walkFrom, int walkFrames) {
        RunOptions options;
        options.configEdits = {{"<Characters number=\"14\"/>",
                                "<Characters number=\"1\"/><InitialPosition x=\"-13\" y=\"0\" z=\"" +
                                    std::to_string(walk.startZ) + "\"/>"},
                               {"<Hud/>", ""},
                               {"farClip=\"3000\"", "farClip=\"0.2\""}};
        options.script.Hold(2, walk.turnFrames, walk.turnKey).Hold(walkFrom, walkFrames, scan::kUp);
        options.frames = frames;
        std::vector<DoorFrame> seen;
        options.onFrame = [&seen](const FrameRecord&, CSkirmholdApplication& game) {
            const CCharacter* c = game.GetCharacter(0);
            if (c == nullptr) return;
            seen.push_back(DoorFrame{c->GetFrame()->modelling.pos, LeafDegrees(0), LeafDegrees(1)});
        };
        const RunRecord run = Run(options);
        EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
        EXPECT_EQ(static_cast<int>(seen.size()), frames);
        return seen;
    }
};

TEST_F(DoorScenario, TheLeafSwingsOpenWhenPushedAndSpringsBackClosed) {
    const Walk walks[] = {
        {"from the yard, walking north", 7.0f, scan::kX, 15, -1.0f},
        {"from the open ground, walking south", 13.6f, scan::kZ, 12, 1.0f},
    };
    constexpr int kWalkFrom = 20;
    constexpr int kWalkFrames = 100;  // 6.6 m
    constexpr int kFrames = 220;
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.name);
        const std::vector<DoorFrame> s = Play(walk, kFrames, kWalkFrom, kWalkFrames);
        ASSERT_EQ(s.size(), static_cast<std::size_t>(kFrames));

        // Through the doorway to the other side.
        const float end = s.back().soldier.z;
        EXPECT_GT((end - kDoorZ) * -walk.away, 2.5f) << "ended at z " << end;

        int widest = -1;  // the frame of the leaf's widest swing while he pushes
        int clear = -1;   // the first frame he is past the leaf's reach
        for (int i = 0; i < kFrames; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const DoorFrame& now = s[static_cast<std::size_t>(i)];
            const float ahead = (now.soldier.z - kDoorZ) * walk.away;  // > 0 before the door
            // Shut until he comes within a leaf's thickness of it.
            if (ahead > kSoldierRadius + 0.3f) {
                EXPECT_LT(std::fabs(now.east), 1.0f);
            }
            EXPECT_LT(std::fabs(now.east), kLimit + 1.0f);
            EXPECT_LT(std::fabs(now.west), 5.0f);
            const float fromHinge = std::hypot(now.soldier.x - kEastHingeX, now.soldier.z - kDoorZ);
            if (clear < 0 && ahead < 0.0f && fromHinge > kLeafLength + kSoldierRadius + 0.1f) clear = i;
            if (clear < 0 && (widest < 0 || now.east * walk.away > s[static_cast<std::size_t>(widest)].east * walk.away)) {
                widest = i;
            }
        }
        ASSERT_GE(clear, 0) << "never got past the leaf";
        const float widestDegrees = s[static_cast<std::size_t>(widest)].east * walk.away;
        EXPECT_GT(widestDegrees, 45.0f) << "pushed open only so far";

        // Let go, the spring swings the leaf back through closed within a
        // second, and each swing after is smaller than the one before.
        std::vector<float> swings;  // the widest turn of each swing, either way
        float widestOfSwing = widestDegrees;
        int crossed = -1;
        for (int i = widest + 1; i < kFrames; ++i) {
            const float before = s[static_cast<std::size_t>(i) - 1].east;
            const float now = s[static_cast<std::size_t>(i)].east;
            if ((before > 0.0f) != (now > 0.0f)) {
                if (crossed < 0) crossed = i;
                swings.push_back(widestOfSwing);
                widestOfSwing = 0.0f;
            }
            widestOfSwing = std::max(widestOfSwing, std::fabs(now));
        }
        ASSERT_GE(crossed, 0) << "the leaf never came back";
        EXPECT_LE(crossed - widest, 30) << "came back after frame " << crossed;
        ASSERT_GE(swings.size(), 3u) << "swung back fewer than three times";
        for (std::size_t k = 1; k < swings.size(); ++k) {
            EXPECT_LT(swings[k], swings[k - 1]) << "swing " << k;
        }
    }
}

// What swings the leaves back: each hinge's soft limit at closed is a
// spring of stiffness 200 and damping 0.1, its hard limit the quarter turn.
// (The damping is too weak to tell in the swings themselves: without it the
// first swing back reaches 75.4 degrees instead of 75.3; the solver's own
// losses make the rest.)
TEST_F(DoorScenario, EachHingeSpringsBackWithItsStiffnessAndDamping) {
    RunOptions options;
    options.configEdits = {{"<Characters number=\"14\"/>", "<Characters number=\"1\"/>"},
                           {"<Hud/>", ""},
                           {"farClip=\"3000\"", "farClip=\"0.2\""}};
    options.frames = 2;
    std::vector<QfpJointDef> hinges;
    options.onFrame = [&hinges](const FrameRecord&, CSkirmholdApplication&) {
        hinges.clear();
        const CDoor* door = gWorld->GetDoorCount() > 0 ? gWorld->GetDoor(0) : nullptr;
        if (door == nullptr) return;
        for (const CDoor::SLeaf& leaf : door->m_Leaves) {
            if (leaf.joint != nullptr) hinges.push_back(*QfpJointGetDef(leaf.joint));
        }
    };
    const RunRecord run = Run(options);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
    ASSERT_EQ(hinges.size(), 2u);
    for (const QfpJointDef& hinge : hinges) {
        EXPECT_EQ(hinge.lockedAxes, static_cast<std::uint32_t>(qfpJOINTHINGE));
        EXPECT_EQ(hinge.limitA.axes, static_cast<std::uint32_t>(qfpJOINTTWIST));
        EXPECT_NEAR(hinge.limitA.twistCosine, std::cos(kLimit / 2.0f / 57.29578f), 1e-6f);
        EXPECT_EQ(hinge.limitB.axes, static_cast<std::uint32_t>(qfpJOINTTWIST));
        EXPECT_EQ(hinge.limitB.twistCosine, 1.0f);
        EXPECT_EQ(hinge.twistLimitSpring.stiffness, 200.0f);
        EXPECT_EQ(hinge.twistLimitSpring.damping, 0.1f);
    }
}

}  // namespace
}  // namespace door_push
