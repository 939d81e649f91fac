// The level viewer's soldier: read from the generator's bytes, skinned by
// the skin pipeline the renderer installs, drawn by the world renderer in
// the generated arena, and posed by its walk clip as time passes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/skin/skin.h"
#include "graphics/plugins/skin/skin_d3d9_render.h"
#include "graphics/plugins/skin/skin_internal.h"
#include "platform/d3d9/present/image.h"
#include "platform/d3d9/present/present.h"
#include "tests/graphics/d3d9/level_view_fixture.h"
#include "tools/level_view/level_soldier.h"

namespace qfd3d9test {
namespace levelsoldier {
namespace {

constexpr uint32_t kSky = 0x8CB4DC;
// The camera on the yard looking east-south-east over open floor; the
// soldier stands 4 m straight ahead of it, facing it.
const QfVector3 kEye{0.0f, 1.7f, -4.0f};
constexpr float kYaw = 1.9f;
constexpr float kAhead = 4.0f;

class LevelSoldierTest : public LevelViewTest {
protected:
    void AttachPlugins() override {
        QfSkinD3D9RendererInstall(true);
        LevelViewTest::AttachPlugins();
        ASSERT_EQ(QfAnimPluginAttach(), 1);
        ASSERT_EQ(QfAnimHierarchyPluginAttach(), 1);
        ASSERT_EQ(QfSkinPluginAttach(), 1);
    }

    void SetUp() override {
        LevelViewTest::SetUp();
        if (HasFatalFailure()) return;
        qfview::LevelViewLook(&view_, kEye, kYaw, 0.0f);
        ASSERT_TRUE(qfview::LevelSoldierGenerate(&clumpBytes_, &walkBytes_));
    }

    void TearDown() override {
        qfview::LevelSoldierClose(&soldier_);
        LevelViewTest::TearDown();
        QfSkinD3D9RendererHooksSet(nullptr);
        QfSkinPipelineHooksInstalled = QfSkinPipelineHooks{nullptr, nullptr};
    }

    bool OpenSoldier() {
        std::string error;
        if (!qfview::LevelSoldierOpen(&soldier_, view_.level.world, clumpBytes_, walkBytes_, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        const QfVector3 at{kEye.x + kAhead * std::sin(kYaw), 0.0f, kEye.z + kAhead * std::cos(kYaw)};
        qfview::LevelSoldierPlace(&soldier_, at, kYaw + 3.14159265f);
        return true;
    }

    std::vector<uint32_t> Picture() { return LevelViewTest::Picture(kSky); }

    qfview::LevelSoldier soldier_;
    std::vector<uint8_t> clumpBytes_, walkBytes_;
};

// Pixels that differ in the box x0..x1, y0..y1 (inclusive) of two 320 x 240
// pictures.
size_t DifferingIn(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int x0, int x1, int y0, int y1) {
    size_t n = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const size_t i = static_cast<size_t>(y) * 320 + static_cast<size_t>(x);
            n += a[i] != b[i] ? 1 : 0;
        }
    }
    return n;
}

// The soldier 4 m ahead covers the middle of the picture (his head just
// above the horizon, his legs down to the bottom edge) and nothing far from
// it.
TEST_F(LevelSoldierTest, TheSoldierAheadCoversTheMiddleOfTheFrameAndNothingElse) {
    const std::vector<uint32_t> without = Picture();
    ASSERT_EQ(without.size(), 320u * 240u);
    ASSERT_TRUE(OpenSoldier());
    const std::vector<uint32_t> with = Picture();
    ASSERT_EQ(with.size(), without.size());
    // The trunk, from the chest to the hips.
    EXPECT_GT(DifferingIn(without, with, 150, 170, 100, 140), 300u);
    // The legs, well below the horizon; the sky above his head and both
    // sides stay as they were.
    EXPECT_GT(DifferingIn(without, with, 140, 180, 160, 190), 50u);
    EXPECT_EQ(DifferingIn(without, with, 0, 319, 0, 50), 0u);
    EXPECT_EQ(DifferingIn(without, with, 0, 100, 0, 239), 0u);
    EXPECT_EQ(DifferingIn(without, with, 220, 319, 0, 239), 0u);
    // Taken out again, the level is as it was.
    qfview::LevelSoldierClose(&soldier_);
    EXPECT_EQ(Picture(), without);
}

// The viewer's lights reach the soldier and his cloth's colour shows: his
// trunk, facing the light, is a lit olive green, not black or grey.
TEST_F(LevelSoldierTest, TheSoldierIsLitInHisClothsColour) {
    const std::vector<uint32_t> without = Picture();
    ASSERT_TRUE(OpenSoldier());
    const std::vector<uint32_t> with = Picture();
    ASSERT_EQ(with.size(), without.size());
    ASSERT_EQ(with.size(), 320u * 240u);
    long sum[3] = {}, count = 0;
    for (int y = 100; y <= 140; ++y) {
        for (int x = 150; x <= 170; ++x) {
            const size_t i = static_cast<size_t>(y) * 320 + static_cast<size_t>(x);
            if (with[i] == without[i]) continue;
            for (int c = 0; c < 3; ++c) sum[c] += static_cast<long>(with[i] >> (16 - 8 * c) & 0xFF);
            ++count;
        }
    }
    ASSERT_GT(count, 300);
    const long red = sum[0] / count, green = sum[1] / count, blue = sum[2] / count;
    EXPECT_GT(green, 60) << red << " " << green << " " << blue;
    EXPECT_GT(green, red + 8) << red << " " << green << " " << blue;
    EXPECT_GT(green, blue + 20) << red << " " << green << " " << blue;
}

// Time moves the limbs: a quarter of a second later the soldier's pixels
// differ while the level's stay; a whole cycle later he is where he began.
TEST_F(LevelSoldierTest, TheWalkMovesTheLimbsAndLoopsRoundToTheStart) {
    ASSERT_TRUE(OpenSoldier());
    const std::vector<uint32_t> start = Picture();
    ASSERT_EQ(start.size(), 320u * 240u);
    ASSERT_TRUE(qfview::LevelSoldierAdvance(&soldier_, 0.25f));
    const std::vector<uint32_t> later = Picture();
    EXPECT_GT(DifferingIn(start, later, 100, 220, 60, 200), 100u);
    EXPECT_EQ(DifferingIn(start, later, 0, 319, 0, 50), 0u);
    EXPECT_EQ(DifferingIn(start, later, 0, 90, 0, 239), 0u);
    ASSERT_TRUE(qfview::LevelSoldierAdvance(&soldier_, soldier_.walk->duration - 0.25f));
    const std::vector<uint32_t> round = Picture();
    EXPECT_LE(DifferingIn(start, round, 0, 319, 0, 239), 40u);
}

// Bytes that are not a soldier leave nothing behind.
TEST_F(LevelSoldierTest, BytesWithoutAClumpOrAWalkAreRefused) {
    std::string error;
    const std::vector<uint8_t> none;
    EXPECT_FALSE(qfview::LevelSoldierOpen(&soldier_, view_.level.world, none, walkBytes_, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(soldier_.clump, nullptr);
    EXPECT_FALSE(qfview::LevelSoldierOpen(&soldier_, view_.level.world, clumpBytes_, none, &error));
    EXPECT_EQ(soldier_.walk, nullptr);
    EXPECT_FALSE(qfview::LevelSoldierOpen(&soldier_, view_.level.world, walkBytes_, clumpBytes_, &error));
}

}  // namespace
}  // namespace levelsoldier
}  // namespace qfd3d9test
