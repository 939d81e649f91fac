// The game's shipped content as the game loads it: the AI engine on the
// game's host binding with the shipped AI data made into its world, and the
// shipped generated level in the game world, so that a test asks the
// content what the game's own tests (sight, floor) answer over it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ai/core/config/ais_stream.h"
#include "ai/core/engine/flat_api.h"
#include "ai/core/engine/world.h"
#include "demo/host/host_clock.h"
#include "demo/host/host_interface_fill.h"
#include "framework/world/game_world.h"
#include "platform/win32/clock.h"
#include "tests/framework/world/world_engine.h"

namespace demotest {

inline std::vector<std::uint8_t> ContentBytes(const std::string& name) {
    std::ifstream in(std::string(QF_CONTENT_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class ShippedWorldTest : public frameworktest::WorldEngineTest {
protected:
    void SetUp() override {
        WorldEngineTest::SetUp();
        qfwin32::ClockUseVirtual();
        HostClockReset();
        // The world as shipped, loaded as the game loads it.
        std::filesystem::copy_file(std::string(QF_CONTENT_DIR) + "/models/arena.qfw", "models/arena.qfw");
        gWorld = new CGameWorld(1.0f);
        ASSERT_TRUE(gWorld->LoadWorldFile("models/arena.qfw", kWorldDrawNormal));
        Tavo::CHostInterface host;
        FillAIHostInterface(&host);
        ASSERT_TRUE(Tavo::AiInit(host));
        aiStarted = true;
        file = ContentBytes("data/skirmhold.ais");
        stream = std::make_unique<Tavo::CAisMemoryStream>(file.data(), file.size());
        root = Tavo::AiLoadConfig(stream.get());
        ASSERT_NE(root, nullptr);
        world = Tavo::AiCreateWorld(root, 0);
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override {
        Tavo::AiFreeConfig(root);
        if (aiStarted) Tavo::AiShutdown();
        HostClockReset();
        qfwin32::ClockReset();
        WorldEngineTest::TearDown();
    }

    std::vector<std::uint8_t> file;
    std::unique_ptr<Tavo::CAisMemoryStream> stream;
    Tavo::CXmlNode* root = nullptr;
    Tavo::CWorld* world = nullptr;
    bool aiStarted = false;
};

}  // namespace demotest
