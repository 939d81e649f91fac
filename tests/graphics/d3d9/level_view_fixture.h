#pragma once
// The generated arena opened in the level viewer on the driver, as the game
// loads it (textures included, saved to a folder of its own), seen through a
// 320 x 240 camera. The level render and level soldier tests share it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/world/world_plugin.h"
#include "tests/graphics/d3d9/driver_fixture.h"
#include "tests/tools/level_generator/level_fixture.h"
#include "tools/level_generator/level_file.h"
#include "tools/level_view/level_view.h"

namespace qfd3d9test {

class LevelViewTest : public DriverTest {
protected:
    void AttachPlugins() override {
        ASSERT_EQ(QfWorldPluginAttach(), 1);
        ASSERT_EQ(QfCollisionPluginAttach(), 1);
    }
    int32_t ArenaSize() override { return 8 << 20; }

    void SetUp() override {
        DriverTest::SetUp();
        if (HasFatalFailure()) return;
        qflevel::GeneratedLevel generated;
        std::string error;
        ASSERT_TRUE(qflevel::GenerateLevel(leveltest::Arena(), &generated, &error)) << error;
        char pattern[] = "/tmp/qf_level_view_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_TRUE(qflevel::SaveLevel(generated, dir_ + "/models", "arena", &error)) << error;
        ASSERT_TRUE(qfview::LevelViewPicturesOpen(dir_ + "/models/arena.qfw"));
        pictures_ = true;
        ASSERT_TRUE(qfview::LevelViewOpen(&view_, generated.world, 320, 240, &error)) << error;
    }

    void TearDown() override {
        qfview::LevelViewClose(&view_);
        if (pictures_) qfview::LevelViewPicturesClose();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
        DriverTest::TearDown();
    }

    // The next frame's colours (alpha dropped) over the given sky, or nothing
    // when it could not be drawn.
    std::vector<uint32_t> Picture(uint32_t sky) {
        if (!qfview::LevelViewDraw(&view_, sky)) return {};
        const qfd3d9::Image* image = qfd3d9::PresentedFrame(window_);
        if (image == nullptr) return {};
        std::vector<uint32_t> p = image->pixels;
        for (uint32_t& v : p) v &= 0xFFFFFF;
        return p;
    }

    qfview::LevelView view_;
    std::string dir_;
    bool pictures_ = false;
};

}  // namespace qfd3d9test
