// The engine as the game starts it (the shell's SkelInitEngine over the
// Direct3D 9 driver on the stand-in) with the plug-ins the game world
// needs (the world family, collision, the spline of the camera path, the
// physics body link, the teleporters' particles), over counting
// memory functions: teardown checks that every engine block and device
// object came back. Levels for the tests are made by the level generator
// into a scratch folder of their own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "framework/application/framework_globals.h"
#include "framework/world/game_world.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/particles/particle_container.h"
#include "graphics/plugins/spline/spline.h"
#include "graphics/plugins/world/world_plugin.h"
#include "graphics/shared/skel/win/skeleton_state.h"
#include "physics/body/body_std.h"
#include "platform/d3d9/resources/object.h"
#include "platform/d3d9/diagnostics/test_hooks.h"
#include "platform/win32/message_box.h"
#include "platform/win32/window/window.h"
#include "tests/framework/app_event_hook.h"
#include "tests/graphics/core/counting_allocator.h"
#include "tools/level_generator/level_description.h"
#include "tools/level_generator/level_file.h"

namespace frameworktest {

// A 16 x 16 m floor, two 3 m walls across +x (x 2 to 2.5 and 5 to 5.5, z -4
// to 4) and a 1 m prop box at (-4, 0).
inline std::string TwoWallLevel() {
    return "level twowall\ngrid 4\nmaterial stone tiles 808080 404040 2\n"
           "floor stone -8 -8 8 8\nwall stone 2 -4 2.5 4 3\nwall stone 5 -4 5.5 4 3\n"
           "prop stone -4 0 1 1 1 0\n";
}

class WorldEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        qfd3d9::TestStateReset();
        qfwin32::MessageBoxReset();
        QfCountingAllocator::Reset();
        saved_ = gSkel;
        // The engine's file system is the working folder, as the game's is
        // its content folder.
        home_ = std::filesystem::current_path();
        scratch_ = std::filesystem::temp_directory_path() /
                   ("qf_world_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(scratch_);
        std::filesystem::create_directories(scratch_ / "models");
        std::filesystem::current_path(scratch_);
        AppEventHook() = [this](std::int32_t event, void* data) -> std::int32_t {
            if (event == SKEL_EVENT_MEMORY_FUNCTIONS) {
                *static_cast<QfMemoryFunctions*>(data) = QfCountingAllocator::Functions();
                return SKEL_RESULT_SUCCESS;
            }
            if (event == SKEL_EVENT_ATTACH_PLUGINS) return AttachPlugins() ? SKEL_RESULT_SUCCESS : SKEL_RESULT_FAIL;
            return SKEL_RESULT_NOT_HANDLED;
        };
        window_ = qfwin32::WindowCreate(0, 0, 320, 240);
        gSkel.window.window = window_;
        ASSERT_EQ(SkelInitEngine(window_), SKEL_RESULT_SUCCESS);
        started_ = true;
        gErrorShown = false;
    }

    void TearDown() override {
        if (gWorld != nullptr) {
            delete gWorld;
            gWorld = nullptr;
        }
        if (started_) SkelTermEngine();
        EXPECT_EQ(QfCountingAllocator::live, 0) << "engine blocks left behind";
        for (int kind = 0; kind < static_cast<int>(qfd3d9::ObjectKind::Count); ++kind) {
            EXPECT_EQ(qfd3d9::LiveObjects(static_cast<qfd3d9::ObjectKind>(kind)), 0)
                << qfd3d9::ObjectKindName(static_cast<qfd3d9::ObjectKind>(kind)) << " left alive";
        }
        qfd3d9::TestStateReset();
        qfwin32::WindowDestroyAll();
        qfwin32::MessageBoxReset();
        AppEventHook() = nullptr;
        gSkel = saved_;
        gErrorShown = false;
        std::filesystem::current_path(home_);
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
    }

    // The game world's plug-ins, then those a test needs besides them; a test
    // may attach another list as a whole.
    virtual bool AttachPlugins() {
        return QfWorldPluginAttach() && QfCollisionPluginAttach() && QfSplinePluginAttach() &&
               QfpBodyStdPluginAttach() && QfParticleContainerPluginAttach() && AttachMorePlugins();
    }
    virtual bool AttachMorePlugins() { return true; }

    // Generates the level's world file into models/ of the working folder;
    // its path as a configuration names it.
    std::string MakeLevel(const std::string& description) {
        qflevel::LevelDescription level;
        std::string error;
        EXPECT_TRUE(qflevel::ParseLevel(description, &level, &error)) << error;
        qflevel::GeneratedLevel generated;
        EXPECT_TRUE(qflevel::GenerateLevel(level, &generated, &error)) << error;
        EXPECT_TRUE(qflevel::SaveLevel(generated, "models", level.name, &error)) << error;
        return "models/" + level.name + ".qfw";
    }

    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path path = name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return name;
    }

    static std::vector<uint8_t> ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The texts of the message boxes shown so far.
    static std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const auto& box : qfwin32::MessageBoxes()) texts.push_back(box.text);
        return texts;
    }

    SkelGlobals saved_{};
    std::filesystem::path home_;
    HWND window_ = nullptr;
    bool started_ = false;
    std::filesystem::path scratch_;
};

}  // namespace frameworktest
