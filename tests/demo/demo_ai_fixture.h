// A test fixture that starts the AI engine on the game's own host binding:
// the graphics engine's memory layer over the strict counting allocator (a
// block freed that it never handed out fails the test; every block must be
// back at the end), the clock on the virtual clock, and helpers that load a
// configuration made by the ".AIS" writer and create the world from it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "ai/core/config/ais_stream.h"
#include "ai/core/engine/flat_api.h"
#include "ai/core/engine/world.h"
#include "demo/host/host_clock.h"
#include "demo/host/host_interface_fill.h"
#include "graphics/core/memory/memory.h"
#include "platform/win32/clock.h"
#include "platform/win32/processor.h"
#include "tests/graphics/core/counting_allocator.h"
#include "tools/ais_writer/ais_writer.h"

class DemoAiTest : public ::testing::Test {
public:
    // A root with MaxEntity 16, MaxTeam 4, OneMeter 1 and Tpf 0.
    static qfais::AisNode BasicConfig() {
        qfais::AisNode config = qfais::AisNode::MakeElement("AIConfig");
        config.Attribute("MaxEntity", "16").Attribute("MaxTeam", "4").Attribute("OneMeter", "1").Attribute("Tpf", "0");
        return config;
    }

protected:
    void SetUp() override {
        qfwin32::ClockUseVirtual();
        HostClockReset();
        QfCountingAllocator::Reset();
        functions_ = QfCountingAllocator::Functions();
        ASSERT_TRUE(QfMemoryOpen(&functions_));
        memoryOpen_ = true;
    }
    void TearDown() override {
        ShutDown();
        if (memoryOpen_) QfMemoryClose();
        EXPECT_EQ(QfCountingAllocator::live, 0) << "blocks of the AI engine not given back";
        EXPECT_EQ(QfCountingAllocator::strangers, 0);
        QfEngine->memoryFunctions = QfMemoryFunctionsCLibrary;
        HostClockReset();
        qfwin32::ProcessorReset();
        qfwin32::ClockReset();
    }

    bool Start() {
        Tavo::CHostInterface host;
        FillAIHostInterface(&host);
        started_ = Tavo::AiInit(host);
        return started_;
    }
    Tavo::CXmlNode* Load(const qfais::AisNode& tree) { return LoadBytes(qfais::WriteAisFile(tree)); }
    Tavo::CXmlNode* LoadBytes(qfais::Bytes bytes) {
        Tavo::AiFreeConfig(root);
        file = std::move(bytes);
        stream = std::make_unique<Tavo::CAisMemoryStream>(file.data(), file.size());
        root = Tavo::AiLoadConfig(stream.get());
        return root;
    }
    Tavo::CWorld* MakeWorld(const qfais::AisNode& tree) { return MakeWorldFrom(qfais::WriteAisFile(tree)); }
    Tavo::CWorld* MakeWorldFrom(qfais::Bytes bytes) {
        if (!started_ && !Start()) return nullptr;
        LoadBytes(std::move(bytes));
        world = Tavo::AiCreateWorld(root, 0);
        return world;
    }
    void ShutDown() {
        Tavo::AiFreeConfig(root);
        root = nullptr;
        if (started_) Tavo::AiShutdown();
        started_ = false;
        world = nullptr;
    }

    qfais::Bytes file;
    std::unique_ptr<Tavo::CAisMemoryStream> stream;
    Tavo::CXmlNode* root = nullptr;
    Tavo::CWorld* world = nullptr;

private:
    QfMemoryFunctions functions_{};
    bool memoryOpen_ = false;
    bool started_ = false;
};
