// The AI's ray services over the game world loaded with the generated arena,
// against a brute-force test of the segment against every solid box of the
// arena's description (walls with their doorways, blocks, the platform,
// the props).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "demo/host/world_rays.h"
#include "framework/world/game_world.h"
#include "tests/framework/world/world_engine.h"
#include "tools/ai_content/level_solids.h"

namespace {

std::string ArenaText() {
    std::ifstream in(std::string(QF_DEMO_DIR) + "/content/arena.level", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class WorldRaysLevelTest : public frameworktest::WorldEngineTest {
protected:
    void SetUp() override {
        WorldEngineTest::SetUp();
        const std::string text = ArenaText();
        std::string error;
        ASSERT_TRUE(qfaicontent::ReadLevelSolids(text, &solids, &error)) << error;
        const std::string level = MakeLevel(text);
        gWorld = new CGameWorld(1.0f);
        ASSERT_TRUE(gWorld->LoadWorldFile(level.c_str(), kWorldDrawNormal));
    }

    qfaicontent::LevelSolids solids;
};

TEST_F(WorldRaysLevelTest, RayCastsAndSegmentTestsAgreeWithTheArenasBoxes) {
    std::mt19937 random(71);
    std::uniform_real_distribution<float> across(-29.0f, 29.0f);
    std::uniform_real_distribution<float> height(0.3f, 2.8f);
    int hits = 0, clear = 0, compared = 0;
    for (int i = 0; i < 600; ++i) {
        const Tavo::CHostPoint from{across(random), height(random), across(random)};
        const Tavo::CHostPoint to{across(random), height(random), across(random)};
        const qfaicontent::Point a{from.x, from.y, from.z}, b{to.x, to.y, to.z};
        const float expected = qfaicontent::SegmentHitFraction(solids, a, b);
        // Segments that start inside a solid or graze an edge within a
        // centimetre are left out: the two models of the level may differ
        // there by rounding.
        if (expected == 0.0f) continue;
        const float length = std::sqrt((to.x - from.x) * (to.x - from.x) + (to.y - from.y) * (to.y - from.y) +
                                       (to.z - from.z) * (to.z - from.z));
        if (expected <= 1.0f && (expected * length < 0.01f || std::fabs(1.0f - expected) * length < 0.01f)) continue;
        ++compared;
        Tavo::CHostPoint normal{0, 0, 0};
        const float distance = GameWorldRayCast(&from, &to, nullptr, 1, length, &normal);
        const int free = GameWorldSegmentClear(&from, &to, nullptr, 1);
        if (expected > 1.0f) {
            ++clear;
            EXPECT_EQ(free, 1) << i;
            EXPECT_FLOAT_EQ(distance, length) << i;
        } else {
            ++hits;
            EXPECT_EQ(free, 0) << i;
            EXPECT_NEAR(distance, expected * length, 0.01f) << i;
            EXPECT_NEAR(std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z), 1.0f, 1e-3f) << i;
        }
    }
    EXPECT_GT(hits, 100);
    EXPECT_GT(clear, 50);
    EXPECT_GT(compared, 500);
}

TEST_F(WorldRaysLevelTest, EqualEndPointsInsideAWallAnswerFreeAndTheFullLength) {
    const Tavo::CHostPoint inWall{0.0f, 1.0f, -29.7f};  // inside the south wall
    EXPECT_EQ(GameWorldRayCast(&inWall, &inWall, nullptr, 2, 12.5f, nullptr), 12.5f);
    EXPECT_EQ(GameWorldSegmentClear(&inWall, &inWall, nullptr, 2), 1);
    EXPECT_EQ(GameWorldThickSegmentClear(&inWall, &inWall, 0.4f, nullptr, 2), 1);
    // Through the wall's thickness itself, the segment is blocked.
    const Tavo::CHostPoint inside{0.0f, 1.0f, -28.0f}, outside{0.0f, 1.0f, -31.0f};
    EXPECT_EQ(GameWorldSegmentClear(&inside, &outside, nullptr, 2), 0);
    EXPECT_EQ(GameWorldThickSegmentClear(&inside, &outside, 0.4f, nullptr, 2), 0);
    // Along the yard in the open: free, also as a soldier's tube.
    const Tavo::CHostPoint p{-26.0f, 1.0f, 0.0f}, q{-26.0f, 1.0f, 8.0f};
    EXPECT_EQ(GameWorldThickSegmentClear(&p, &q, 0.4f, nullptr, 2), 1);
}

}  // namespace
