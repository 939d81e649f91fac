/*
 * Checks that the module's registration check passes and that each of eight engine agent class
 * names finds a descriptor with a non-negative index.
 */
#include <gtest/gtest.h>

#include "ai/agents/agents_module_check.h"
#include "ai/core/classes/descriptors.h"

namespace {

TEST(AgentsModuleCheck, FindsEveryEngineAgentRegisteredByItsName) {
    EXPECT_TRUE(Tavo::CheckAgentsRegistered());
    for (const char* name : {"CHideAgent", "CPathWayAgent", "CWanderAgent", "CShooterAgent", "CGotoAgent",
                             "CFollowerAgent", "CFleeAgent", "CAttackNNAgent"}) {
        const Tavo::CAgentDescriptor* descriptor = Tavo::CAgentDescriptor::Find(name);
        ASSERT_NE(descriptor, nullptr) << name;
        EXPECT_GE(descriptor->GetIndex(), 0) << name;
    }
}

}  // namespace
