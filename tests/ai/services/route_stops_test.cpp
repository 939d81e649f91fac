// Where a route may stop: the nearest graph point offered to a stop decides
// whether it lies on the graph, and names it when it does not.
#include "ai/services/route_stops.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace Tavo {
namespace {

// These two values make offered points with no usable place; the "after a point with no place"
// case expects them passed over, so (2, 2) is still matched.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(RouteStopTest, TheNearestPointOfferedDecidesAndIsNamed) {
    const std::vector<std::pair<float, float>> square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    struct Case {
        const char* what;
        float x, z, tolerance;
        std::vector<std::pair<float, float>> points;
        bool onPoint;
        const char* text;  // "" when on a point
    };
    // Worked cases: (2.005, 0) lies 0.005 from (2, 0), inside kStopOnPoint. (1, 0) lies 1 from
    // both (0, 0) and (2, 0), and the text names (0, 0), so a tie keeps the point offered first.
    // (2.5, 0) is 0.5 from (2, 0) and passes only with tolerance 1.
    const Case cases[] = {
        {"on a point", 2.0f, 2.0f, kStopOnPoint, square, true, ""},
        {"within a centimetre", 2.005f, 0.0f, kStopOnPoint, square, true, ""},
        {"between points", 1.9f, 0.3f, kStopOnPoint, square, false,
         "route 'r': the stop at (1.9, 0.3) is not a graph point (the nearest is (2, 0)); a patrol leaving it would "
         "circle it"},
        {"halfway: the first offered", 1.0f, 0.0f, kStopOnPoint, square, false,
         "route 'r': the stop at (1, 0) is not a graph point (the nearest is (0, 0)); a patrol leaving it would "
         "circle it"},
        {"within a larger tolerance", 2.5f, 0.0f, 1.0f, square, true, ""},
        {"after a point with no place", 2.0f, 2.0f, kStopOnPoint,
         {{kNaN, 0.0f}, {0.0f, kInf}, {0, 0}, {2, 0}, {2, 2}}, true, ""},
        {"a stop with no place", kNaN, 0.0f, kStopOnPoint, square, false,
         "route 'r': the stop at (nan, 0) is not a graph point (the nearest is (0, 0)); a patrol leaving it would "
         "circle it"},
        {"no point offered", 1.0f, 1.0f, kStopOnPoint, {}, false,
         "route 'r': the stop at (1, 1) is not a graph point; a patrol leaving it would circle it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRouteStop stop(c.x, c.z, c.tolerance);
        // Points are offered in the case's order, which decides ties.
        for (const auto& [x, z] : c.points) stop.Offer(x, z);
        // HasPoints is expected to count any offer, even a point with no place.
        EXPECT_EQ(stop.HasPoints(), !c.points.empty());
        EXPECT_EQ(stop.IsOnPoint(), c.onPoint);
        // Only a stop off the graph is described; 320 bytes hold the longest expected text.
        if (!c.onPoint) {
            char text[320];
            EXPECT_EQ(std::string(stop.Describe("r", text, sizeof text)), c.text);
        }
    }
    // A text longer than its room is cut and terminated.
    CRouteStop stop(1.0f, 1.0f);
    // Ten bytes leave room for nine characters and the terminator, which is exactly "route 'r'".
    char text[10];
    EXPECT_EQ(std::string(stop.Describe("r", text, sizeof text)), "route 'r'");
}

}  // namespace
}  // namespace Tavo
