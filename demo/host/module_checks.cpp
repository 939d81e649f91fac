/*
 * Keeps the seven AI registration checks in one constant table and runs them in table order. The
 * run answers 0 at the first null slot or false check, and 1 only after all pass.
 * VerifyAIModuleRegistrations runs the built-in table, while AiModuleChecks exposes it so a caller
 * can run an altered copy.
 */
#include "demo/host/module_checks.h"

#include "ai/agents/agents_module_check.h"
#include "ai/core/brains/action.h"
#include "ai/generator/graph_generator_agent.h"
#include "ai/graph/graph_manager.h"
#include "ai/pathfinding/perception/entity_manager.h"
#include "ai/pathfinding/path_finder/path_finder.h"
#include "ai/services/module_check.h"

namespace {

const CModuleChecks kAiModuleChecks = {{
    Tavo::CheckAgentsRegistered,
    Tavo::CheckActionsRegistered,
    Tavo::CheckServicesRegistered,
    Tavo::CheckGraphModuleRegistered,
    Tavo::CheckGraphGeneratorRegistered,
    Tavo::CheckPathFinderRegistered,
    Tavo::CheckManagersRegistered,
}};

}  // namespace

const CModuleChecks& AiModuleChecks() { return kAiModuleChecks; }

int VerifyModuleChecks(const CModuleChecks& checks) {
    for (CModuleCheck check : checks.checks) {
        // A null slot fails the run rather than being skipped.
        if (check == nullptr || !check()) return 0;
    }
    return 1;
}

int VerifyAIModuleRegistrations() { return VerifyModuleChecks(kAiModuleChecks); }
