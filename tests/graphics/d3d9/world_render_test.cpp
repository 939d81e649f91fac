// The world renderer end to end on the stand-in rasteriser: hand-made worlds
// and atomics drawn through the default pipelines, read back as pixels.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/d3d9/all_in_one_nodes.h"
#include "graphics/d3d9/instanced_mesh.h"
#include "graphics/d3d9/state_cache.h"
#include "platform/d3d9/call_log.h"
#include "tests/graphics/d3d9/world_fixture.h"

namespace qfd3d9test {
namespace {

constexpr QfRGBA kRed{255, 0, 0, 255};
constexpr QfRGBA kGreen{0, 255, 0, 255};
constexpr QfRGBA kBlue{0, 0, 255, 255};

using WorldRenderTest = WorldDrawTest;

TEST_F(WorldRenderTest, PrelitFloorSectorsDrawTheirColoursAndAWallHidesWhatIsBehindIt) {
    ASSERT_NE(FloorWorld(kRed, kGreen, {Wall(5, -20, 0, -1, 8, kBlue)}), nullptr);
    const qfd3d9::Image* image = Frame();
    ASSERT_NE(image, nullptr);
    // Under the camera: the near sector's floor.
    EXPECT_EQ(Pixel(image, 160, 230), 0xFF0000u);
    // Far away on the left: the far sector's floor, just below the horizon.
    EXPECT_EQ(Pixel(image, 40, 125), 0x00FF00u);
    // On the right (the world's -x side: the camera looks down +z with +x on
    // its left) the wall covers the far floor at the same height.
    EXPECT_EQ(Pixel(image, 280, 125), 0x0000FFu);
    // The wall's edge (x = 0) runs down the middle of the picture.
    EXPECT_EQ(Pixel(image, 155, 60), 0x000000u);
    EXPECT_EQ(Pixel(image, 165, 60), 0x0000FFu);
    // The sky is what was cleared.
    EXPECT_EQ(Pixel(image, 40, 20), 0x000000u);
}

}  // namespace
}  // namespace qfd3d9test
