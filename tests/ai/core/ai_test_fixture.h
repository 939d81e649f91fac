// Common fixture of the AI core tests below the flat API: counted host
// memory installed. When the test ends (after the derived fixture's members
// are gone) the engine is shut down and the host's live blocks must be back
// where they were when the test started.
#pragma once

#include <gtest/gtest.h>

#include "ai/core/engine/flat_api.h"
#include "tests/support/aihost/host_memory.h"

namespace Tavo {

class AiMemoryTest : public ::testing::Test {
protected:
    AiMemoryTest() {
        aihost::ResetMemoryCounters();
        liveAtStart = aihost::Memory().liveBlocks;
        aihost::InstallHostMemory();
    }
    ~AiMemoryTest() override {
        aihost::Memory().failAfter = static_cast<std::size_t>(-1);
        AiShutdown();
        EXPECT_EQ(aihost::Memory().liveBlocks, liveAtStart) << "host blocks not given back";
        EXPECT_EQ(aihost::Memory().unknownFrees, 0u);
    }

    std::size_t liveAtStart = 0;
};

}  // namespace Tavo
