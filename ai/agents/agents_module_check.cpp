/*
 * Checks at start-up that each of the eight agent classes has a registry slot, by passing their
 * descriptors to one shared check.
 */
#include "ai/agents/agents_module_check.h"

#include "ai/agents/attack_nn_agent.h"
#include "ai/agents/flee_agent.h"
#include "ai/agents/follower_agent.h"
#include "ai/agents/goto_agent.h"
#include "ai/agents/hide_agent.h"
#include "ai/agents/path_way_agent.h"
#include "ai/agents/shooter_agent.h"
#include "ai/agents/wander_agent.h"
#include "ai/services/module_check.h"

namespace Tavo {

bool CheckAgentsRegistered() {
    // True only when the shared check accepts all eight descriptors.
    return AreAllRegistered({&CHideAgent::Descriptor(), &CPathWayAgent::Descriptor(),
                             &CWanderAgent::Descriptor(), &CShooterAgent::Descriptor(),
                             &CGotoAgent::Descriptor(), &CFollowerAgent::Descriptor(),
                             &CFleeAgent::Descriptor(), &CAttackNNAgent::Descriptor()});
}

}  // namespace Tavo
