// Jump helpers: the two markers (a white one at p1, a black one at p2, each
// a thin vertical cross one unit tall) and the element's messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/jump_helpers/jump_helper.h"
#include "tests/framework/world/furniture_level.h"

namespace jump_helper_test {

using frameworktest::FurnitureLevelTest;

// Adds nothing to FurnitureLevelTest, whose Attributes, Without and Messages helpers the tests
// use.
class JumpHelperTest : public FurnitureLevelTest {};

TEST_F(JumpHelperTest, MarkersAreWhiteAtTheFirstPointAndBlackAtTheSecond) {
    CJumpHelper helper;
    ASSERT_TRUE(helper.StartElement("JumpHelper", Attributes({"p1x", "1", "p1y", "0", "p1z", "2", "p2x", "3", "p2y",
                                                              "2", "p2z", "4"})));
    // Twelve vertices per marker: the first marker fills 0 to 11 and the second 12 to 23, which is
    // how the loop below reads them.
    QfIm3DVertex v[24] = {};
    helper.BuildMarkers(v);
    const QfVector3 points[2] = {{1, 0, 2}, {3, 2, 4}};
    const std::uint32_t colours[2] = {0xC0FFFFFFu, 0xC0000000u};
    for (int marker = 0; marker < 2; ++marker) {
        SCOPED_TRACE(marker);
        // The starting values lie outside any expected height or width, so the first vertex sets
        // them.
        float low = 100, high = -100, widest = 0;
        for (int i = 12 * marker; i < 12 * marker + 12; ++i) {
            EXPECT_EQ(v[i].colour, colours[marker]);
            low = std::fmin(low, v[i].y);
            high = std::fmax(high, v[i].y);
            // Distance in the x-z plane only. Marker 0 at (1,0,2) must span y from 0 to 1 and
            // reach 0.04 sideways.
            widest = std::fmax(widest, std::hypot(v[i].x - points[marker].x, v[i].z - points[marker].z));
        }
        EXPECT_NEAR(low, points[marker].y, 1e-5);
        EXPECT_NEAR(high, points[marker].y + 1, 1e-5);
        EXPECT_NEAR(widest, 0.04f, 1e-5);
    }
}

TEST_F(JumpHelperTest, EachMissingAttributeHasItsMessage) {
    const std::vector<std::string> pairs = {"p1x", "0", "p1y", "0", "p1z", "0", "p2x", "1", "p2y", "0", "p2z", "0"};
    // Drop counts name-value pairs, so pairs[2 * drop] is the name left out; drop 3 removes p2x.
    for (std::size_t drop = 0; drop < 6; ++drop) {
        SCOPED_TRACE(pairs[2 * drop]);
        // Cleared on each round so that Messages() holds only this round's box.
        qfwin32::MessageBoxReset();
        CJumpHelper helper;
        EXPECT_FALSE(helper.StartElement("JumpHelper", Attributes(Without(pairs, drop))));
        EXPECT_EQ(Messages(), std::vector<std::string>{"'" + pairs[2 * drop] +
                                                       "' attribute not found in 'JumpHelper' section.\nPlease "
                                                       "update your XML file"});
    }
}

}  // namespace jump_helper_test
