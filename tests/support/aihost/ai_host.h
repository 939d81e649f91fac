// A test fixture that starts the AI engine on the host stub: counted memory,
// the manual clock at 0, an empty geometry, and helpers that load a
// configuration written by the ".AIS" writer and create the world from it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "ai/core/ais_stream.h"
#include "ai/core/flat_api.h"
#include "tools/ais_writer/ais_writer.h"

namespace aihost {

class AiHostTest : public ::testing::Test {
protected:
    void SetUp() override;
    // AiInit with the stub's services.
    bool Start(int maxEntities = 200);
    // AiLoadConfig over the file the writer makes of the tree.
    Tavo::CXmlNode* Load(const qfais::AisNode& tree);
    // Start (when not yet), load and AiCreateWorld with the game's pool size.
    Tavo::CWorld* MakeWorld(const qfais::AisNode& tree, std::size_t poolSize = 1000000);

    // AiCreateEntity from the assembled configuration of a definition.
    Tavo::CEntity* CreateFromDefinition(const char* definition, const char* name = nullptr,
                                        void* hostData = nullptr);

    // A root with MaxEntity 16, MaxTeam 4, OneMeter 1 and Tpf 10.
    static qfais::AisNode BasicConfig();

    qfais::Bytes file;
    std::unique_ptr<Tavo::CAisMemoryStream> stream;
    Tavo::CXmlNode* root = nullptr;
    Tavo::CWorld* world = nullptr;
    bool started = false;
};

}  // namespace aihost
