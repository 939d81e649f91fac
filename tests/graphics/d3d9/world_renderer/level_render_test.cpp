// The generated arena drawn by the world renderer from fixed cameras, as the
// game loads it (textures included): pixel probes of what must be where,
// and small golden pictures compared within a tolerance. Set
// QF_UPDATE_GOLDEN=1 to write the pictures again after a deliberate change
// (and look at them before committing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/world/world_plugin.h"
#include "platform/d3d9/present/image.h"
#include "platform/d3d9/present/present.h"
#include "platform/d3d9/diagnostics/test_hooks.h"
#include "tests/graphics/d3d9/draw_fixture.h"
#include "tests/graphics/d3d9/level_view_fixture.h"
#include "tests/support/source_tree/source_tree.h"
#include "tests/tools/level_generator/level_fixture.h"
#include "tools/level_generator/level_file.h"
#include "tools/level_view/level_view.h"

namespace qfd3d9test {
namespace {

constexpr uint32_t kSky = 0x8CB4DC;
constexpr float kHalfTurn = 3.14159265f;

std::string GoldenPath(const std::string& name) {
    return (qftest::SourceTree() / "tests/graphics/d3d9/golden" / name).string();
}

struct Rgb {
    int r, g, b;
};

class LevelRenderTest : public LevelViewTest {
protected:
    const qfd3d9::Image* Draw(QfVector3 eye, float yaw, float pitch) {
        qfview::LevelViewLook(&view_, eye, yaw, pitch);
        if (!qfview::LevelViewDraw(&view_, kSky)) return nullptr;
        return qfd3d9::PresentedFrame(window_);
    }

    static Rgb At(const qfd3d9::Image* image, int x, int y) {
        const uint32_t p = image->pixels[static_cast<size_t>(y) * image->width + static_cast<size_t>(x)];
        return Rgb{static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF)};
    }
    static bool IsSky(Rgb c) { return c.r == 0x8C && c.g == 0xB4 && c.b == 0xDC; }
    // Concrete: grey, neither very dark nor white.
    static bool IsConcrete(Rgb c) {
        return std::abs(c.r - c.g) < 24 && std::abs(c.g - c.b) < 24 && c.g > 40 && c.g < 230;
    }
    // Brick and mortar: red clearly above blue, or the pale mortar lines.
    static bool IsBrick(Rgb c) { return c.r > c.b + 20 || (c.r > 150 && c.g > 140 && c.b > 120 && c.r >= c.b); }

    // The picture halved in each direction (means of 2 x 2 pixels).
    static qfd3d9::Image Half(const qfd3d9::Image& image) {
        qfd3d9::Image out;
        out.width = image.width / 2;
        out.height = image.height / 2;
        out.pixels.resize(size_t{out.width} * out.height);
        for (UINT y = 0; y < out.height; ++y) {
            for (UINT x = 0; x < out.width; ++x) {
                uint32_t sum[3] = {};
                for (UINT k = 0; k < 4; ++k) {
                    const uint32_t p = image.pixels[(2 * y + k / 2) * image.width + 2 * x + k % 2];
                    for (int c = 0; c < 3; ++c) sum[c] += p >> (8 * c) & 0xFF;
                }
                out.pixels[size_t{y} * out.width + x] = 0xFF000000u | (sum[2] / 4) << 16 | (sum[1] / 4) << 8 | sum[0] / 4;
            }
        }
        return out;
    }

    static void Compare(const qfd3d9::Image* frame, const std::string& name) {
        ASSERT_NE(frame, nullptr);
        const qfd3d9::Image small = Half(*frame);
        const std::string path = GoldenPath(name);
        if (std::getenv("QF_UPDATE_GOLDEN") != nullptr) {
            ASSERT_TRUE(qfd3d9::WritePng(small, path));
            return;
        }
        qfd3d9::Image golden;
        ASSERT_TRUE(qfd3d9::ReadPng(path, &golden)) << path;
        ASSERT_EQ(golden.width, small.width);
        ASSERT_EQ(golden.height, small.height);
        int off = 0;
        for (size_t i = 0; i < small.pixels.size(); ++i) {
            for (int shift = 0; shift < 24; shift += 8) {
                if (std::abs(static_cast<int>(small.pixels[i] >> shift & 0xFF) -
                             static_cast<int>(golden.pixels[i] >> shift & 0xFF)) > 6) {
                    ++off;
                    break;
                }
            }
        }
        // Edges may move by a rounding; the scene may not.
        EXPECT_LE(off, static_cast<int>(small.pixels.size() / 50)) << name;
    }

};

TEST_F(LevelRenderTest, TheFloorUnderTheCameraIsTheYardsConcrete) {
    const qfd3d9::Image* image = Draw({0, 1.7f, -20}, 0, -0.7f);
    ASSERT_NE(image, nullptr);
    for (int x : {40, 160, 280}) EXPECT_TRUE(IsConcrete(At(image, x, 220))) << x;
    Compare(image, "level_yard_floor.png");
}

TEST_F(LevelRenderTest, TheSouthWallsTopEdgeIsWhereItsHeightPutsIt) {
    // The wall's face is 9.4 m away and rises 1.3 m above the eye: its top
    // edge lies 1.3 / 9.4 of the view window's half height above the
    // centre row.
    const qfd3d9::Image* image = Draw({0, 1.7f, -20}, kHalfTurn, 0);
    ASSERT_NE(image, nullptr);
    const float halfHeight = 0.375f;
    const int edge = static_cast<int>(std::lround(120.0 - (1.3 / 9.4) / halfHeight * 120.0));
    for (int x : {60, 160, 260}) {
        EXPECT_TRUE(IsSky(At(image, x, edge - 3))) << x;
        EXPECT_TRUE(IsBrick(At(image, x, edge + 3))) << x;
    }
    // Below the wall's foot (9.4 m away, 1.7 m below the eye): the floor.
    const int foot = static_cast<int>(std::lround(120.0 + (1.7 / 9.4) / halfHeight * 120.0));
    EXPECT_TRUE(IsConcrete(At(image, 160, foot + 6)));
    Compare(image, "level_south_wall.png");
}

TEST_F(LevelRenderTest, NothingBehindTheYardWallShowsThroughIt) {
    // From the grass north of the wall between yard and open ground,
    // looking south at it: the yard's crates and floor lie behind it.
    const qfd3d9::Image* image = Draw({-24, 1.7f, 16}, kHalfTurn, 0);
    ASSERT_NE(image, nullptr);
    // The wall's face is 5.4 m away: from 1.7 m below the eye to 1.8 m above.
    const int top = static_cast<int>(std::lround(120.0 - (1.8 / 5.4) / 0.375 * 120.0));
    const int foot = static_cast<int>(std::lround(120.0 + (1.7 / 5.4) / 0.375 * 120.0));
    // The wall's face stands square to the view: every pixel of it has the
    // same depth, and anything behind showing through would be deeper.
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(Device()->GetDepthStencilSurface(&depth), D3D_OK);
    float nearest = 2.0f, farthest = -1.0f;
    int reddish = 0, samples = 0;
    for (int y = top + 3; y < foot - 3; y += 4) {
        for (int x = 4; x < 316; x += 8) {
            const float d = qfd3d9::ReadSurfaceDepth(depth, static_cast<UINT>(x), static_cast<UINT>(y));
            nearest = std::min(nearest, d);
            farthest = std::max(farthest, d);
            const Rgb c = At(image, x, y);
            reddish += c.r >= c.b + 12 ? 1 : 0;
            ++samples;
        }
    }
    depth->Release();
    EXPECT_LT(farthest - nearest, 1e-4f) << "something behind the wall shows through it";
    // And that depth is the wall's, 5.4 m away, not the cleared far plane.
    const float n = 0.1f, f = 200.0f, z = 5.4f;
    EXPECT_NEAR(nearest, f / (f - n) * (1.0f - n / z), 1e-3f);
    EXPECT_EQ(reddish, samples) << "the wall is brick and mortar throughout";
    EXPECT_TRUE(IsSky(At(image, 160, top - 4)));
    Compare(image, "level_yard_wall.png");
}

}  // namespace
}  // namespace qfd3d9test
