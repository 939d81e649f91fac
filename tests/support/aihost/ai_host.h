// A test fixture that starts the AI engine on the host stub: counted memory,
// the manual clock at 0, an empty geometry, and helpers that load a
// configuration written by the ".AIS" writer and create the world from it.
// Worlds are made without a pool unless a test asks for one, so that every
// free reaches the counted host memory. When the test ends (after the
// derived fixture's own members are gone) the fixture frees the last loaded
// tree, shuts the engine down and checks that the host's live blocks are back
// where they were when the test started.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "ai/core/config/ais_stream.h"
#include "ai/core/engine/flat_api.h"
#include "ai/core/engine/world.h"
#include "tools/ais_writer/ais_writer.h"

namespace aihost {

class AiHostTest : public ::testing::Test {
protected:
    AiHostTest();
    ~AiHostTest() override;
    void SetUp() override {}
    // AiInit with the stub's services.
    bool Start(int maxEntities = 200);
    // AiLoadConfig over the file the writer makes of the tree; the tree
    // loaded before is freed first (the fixture owns `root`).
    Tavo::CXmlNode* Load(const qfais::AisNode& tree);
    // Start (when not yet), load and AiCreateWorld; no pool unless asked.
    Tavo::CWorld* MakeWorld(const qfais::AisNode& tree, std::size_t poolSize = 0);
    // What the fixture does at the end of a test: free the tree, shut the
    // engine down. Tests that start again within one test call it between.
    void ShutDown();

    // AiCreateEntity from the assembled configuration of a definition.
    Tavo::CEntity* CreateFromDefinition(const char* definition, const char* name = nullptr,
                                        void* hostData = nullptr);

    // A root with MaxEntity 16, MaxTeam 4, OneMeter 1 and Tpf 10.
    static qfais::AisNode BasicConfig();
    // BasicConfig with one global service `name` of `serviceClass`;
    // `service` is set to the service's definition, to be filled.
    static qfais::AisNode ServiceConfig(const char* name, const char* serviceClass, qfais::AisNode*& service);
    // The world's global service of class T, or null.
    template <class T>
    T* FindService() const {
        return world == nullptr ? nullptr : static_cast<T*>(world->FindGlobalService(&T::Descriptor()));
    }

    qfais::Bytes file;
    std::unique_ptr<Tavo::CAisMemoryStream> stream;
    Tavo::CXmlNode* root = nullptr;
    Tavo::CWorld* world = nullptr;
    bool started = false;
    std::size_t liveAtStart = 0;  // host blocks live before the test
};

// The game's pool size, for the tests about the pool.
constexpr std::size_t kGamePoolSize = 1000000;

}  // namespace aihost
