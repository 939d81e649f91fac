// The generator over a level description, as the content step runs it on
// the demo level: two rooms joined by a doorway in the wall between them,
// a cover block, and a platform no walker can climb.
#include <gtest/gtest.h>

#include <string>

#include "ai/core/engine/engine.h"
#include "ai/graph/spatial_graph.h"
#include "tests/ai/generator/generator_fixture.h"
#include "tools/graph_generator/level_boxes.h"

namespace gentest {
namespace {

using namespace Tavo;

constexpr float kHeight = 1.8f;

const char kLevel[] =
    "level rooms\n"
    "material stone tiles 9a9a94 6e6e6a 4\n"
    "floor stone 0 0 24 12\n"
    "wall stone -0.5 -0.5 24.5 0 3\n"
    "wall stone -0.5 12 24.5 12.5 3\n"
    "wall stone -0.5 0 0 12 3\n"
    "wall stone 24 0 24.5 12 3\n"
    "# the wall between the rooms, with a doorway in it\n"
    "wall stone 12 0 12.5 12 3\n"
    "doorway 12 4 12.5 8 2.5\n"
    "block stone 4 4 6 6 1.2\n"
    "platform stone 18 8 24 12 2\n"
    "mark player_start 3 0 9\n";

class LevelRunTest : public GeneratorTest {};

bool InsideAnyBox(const CVec3& p) {
    for (const aihost::Box& box : aihost::World().boxes) {
        if (p.x > box.min.x && p.x < box.max.x && p.y > box.min.y && p.y < box.max.y && p.z > box.min.z &&
            p.z < box.max.z) {
            return true;
        }
    }
    return false;
}

TEST_F(LevelRunTest, TheLevelBecomesFloorSlabsAndSolidsWithTheirCutsOpen) {
    qfgraph::LevelBoxes level;
    std::string error;
    ASSERT_TRUE(qfgraph::ReadLevelBoxes(kLevel, 0.9f, &level, &error)) << error;
    EXPECT_FLOAT_EQ(level.start.x, 3.0f);
    EXPECT_FLOAT_EQ(level.start.y, 0.9f);
    EXPECT_FLOAT_EQ(level.start.z, 9.0f);
    aihost::World().boxes = level.boxes;
    ASSERT_TRUE(Start());
    // The floor's top is the ground; the doorway is open, the wall beside it
    // and above it is not.
    const CRayHit ground = RayCast(CVec3(2.0f, 1.0f, 2.0f), CVec3(2.0f, -1.0f, 2.0f), nullptr, 2);
    EXPECT_FLOAT_EQ(ground.point.y, 0.0f);
    EXPECT_TRUE(IsSegmentClear(CVec3(10.0f, 0.9f, 6.0f), CVec3(14.0f, 0.9f, 6.0f), nullptr, 2));
    EXPECT_FALSE(IsSegmentClear(CVec3(10.0f, 0.9f, 2.0f), CVec3(14.0f, 0.9f, 2.0f), nullptr, 2));
    EXPECT_FALSE(IsSegmentClear(CVec3(10.0f, 2.8f, 6.0f), CVec3(14.0f, 2.8f, 6.0f), nullptr, 2));

    EXPECT_FALSE(qfgraph::ReadLevelBoxes("level broken\nfloor nothing 0 0 1 1\n", 0.9f, &level, &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

TEST_F(LevelRunTest, TheGraphOfALevelStandsOnItsFloorAndNoEdgeCrossesASolid) {
    qfgraph::LevelBoxes level;
    std::string error;
    ASSERT_TRUE(qfgraph::ReadLevelBoxes(kLevel, kHeight / 2.0f, &level, &error)) << error;
    aihost::World().boxes = level.boxes;
    RunConfig config;
    config.agent = RoomAttributes();
    ASSERT_TRUE(Begin(config, {level.start}));
    ASSERT_TRUE(RunUntilStep(kStepFinished));
    CSpatialGraph& graph = Graph();
    ASSERT_GT(graph.GetVertexCount(), 4);
    EXPECT_TRUE(IsConnected(graph));
    bool west = false, east = false;
    for (std::int32_t i = 0; i <= graph.GetLastVertexIndex(); ++i) {
        const CGraphVertex* v = graph.GetVertex(i);
        ASSERT_NE(v, nullptr);
        const CVec3 p = v->GetPosition();
        SCOPED_TRACE(testing::Message() << "vertex " << i << " at " << p.x << " " << p.y << " " << p.z);
        // Walkable: standing height over the ground of the floor, in no
        // solid, and off the platform nobody can climb.
        const CRayHit ground = RayCast(p, CVec3(p.x, p.y - kHeight, p.z), nullptr, 2);
        ASSERT_LT(ground.fraction, 1.0f);
        EXPECT_NEAR(ground.point.y, 0.0f, 1e-3f);
        EXPECT_NEAR(p.y, kHeight / 2.0f, 0.05f);
        EXPECT_FALSE(InsideAnyBox(p));
        EXPECT_TRUE(p.x > 0.0f && p.x < 24.0f && p.z > 0.0f && p.z < 12.0f);
        west = west || p.x < 12.0f;
        east = east || p.x > 12.5f;
    }
    EXPECT_TRUE(west && east) << "the walkers found the doorway";
    for (std::int32_t i = 0; i <= graph.GetLastEdgeIndex(); ++i) {
        const CGraphEdge* e = graph.GetEdge(i);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(IsSegmentClear(e->GetFrom()->GetPosition(), e->GetTo()->GetPosition(), nullptr, 2)) << "edge " << i;
    }
}

}  // namespace
}  // namespace gentest
