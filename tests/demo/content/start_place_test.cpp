// Where a soldier's start lies in the shipped level, by the one test every
// start passes: a place on the floor inside the walls is taken; one that is
// not a number, or infinite, in any coordinate is refused, never taken
// because a comparison with it came out false.
#include <gtest/gtest.h>

#include <limits>

#include "demo/application/skirmhold_application.h"
#include "tests/demo/content/shipped_world_fixture.h"

namespace {

using StartPlaceTest = demotest::ShippedWorldTest;

TEST_F(StartPlaceTest, AStartThatIsNoPlaceIsRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        CSkirmholdApplication::CPosition feet;
        const char* where;  // null: taken
    };
    const char* const walls = "outside the level's walls";
    const char* const floor = "below the level's floor";
    const Row rows[] = {
        {{14.0f, 0.0f, -8.0f}, nullptr},  {{nan, 0.0f, -8.0f}, walls},   {{14.0f, 0.0f, nan}, walls},
        {{-inf, 0.0f, -8.0f}, walls},     {{14.0f, 0.0f, inf}, walls},   {{14.0f, nan, -8.0f}, floor},
        {{14.0f, -nan, -8.0f}, floor},    {{14.0f, inf, -8.0f}, floor},  {{14.0f, -inf, -8.0f}, floor},
        {{14.0f, 1e30f, -8.0f}, floor},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "(" << row.feet.x << ", " << row.feet.y << ", " << row.feet.z << ")");
        const char* where = CSkirmholdApplication::WhereStartLies(row.feet, CSkirmholdApplication::kSoldierHeight);
        EXPECT_STREQ(where, row.where);
    }
}

}  // namespace
