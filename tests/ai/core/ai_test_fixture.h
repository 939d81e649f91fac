// Common fixture of the AI core tests: counted host memory installed.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/aihost/host_memory.h"

namespace Tavo {

class AiMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        aihost::ResetMemoryCounters();
        aihost::InstallHostMemory();
    }
};

}  // namespace Tavo
