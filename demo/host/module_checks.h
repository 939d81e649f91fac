// The AI engine's module registration checks, run before the AI starts: a
// module whose classes did not all get a registry slot would make
// configurations fail in ways that are hard to trace.
#pragma once

// 1 when the agents, actions, services, graph module, graph generator, path
// finder and managers checks all pass (asked in that order); 0 at the first
// that fails.
int VerifyAIModuleRegistrations();

// The seven checks in the order they are asked (tests replace one to see
// the answer and the order).
using CModuleCheck = bool (*)();
struct CModuleChecks {
    CModuleCheck checks[7];
};
const CModuleChecks& AiModuleChecks();
// 1 when every check of the table passes, asked in order, 0 at the first
// failure.
int VerifyModuleChecks(const CModuleChecks& checks);
