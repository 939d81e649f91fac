// The game's ten AI classes, registered by name with the AI engine's
// registries (one family each) through static descriptor objects made in one
// file, in one fixed order, before main runs. A class's GetClass answers its
// descriptor from here. A descriptor without a creator makes nothing: a
// configuration naming it gets no object ("IDisplacementTeam" is an
// interface; the entity class is made by the game with the soldier it
// mirrors).
#pragma once

#include "ai/core/classes/descriptors.h"

const Tavo::CAgentDescriptor& TestAgentDescriptor();
const Tavo::CBrainDescriptor& TestBrainDescriptor();
const Tavo::CTeamDescriptor& AttackTeamDescriptor();
const Tavo::CTeamDescriptor& DisplacementTeamDescriptor();
const Tavo::CAgentDescriptor& SkirmholdAgentDescriptor();
const Tavo::CGraphDataDescriptor& TeamGraphDataDescriptor();
const Tavo::CTeamDescriptor& ComTeamDescriptor();
const Tavo::CBrainDescriptor& StateBrainDescriptor();
const Tavo::CActionClassDescriptor& DefaultActionClassDescriptor();
const Tavo::CEntityDescriptor& DefaultEntityClassDescriptor();

// The ten in registration order, for the start-up check and the tests.
struct CDemoClassRegistration {
    const char* name;
    const Tavo::CClassDescriptor* descriptor;
};
constexpr int kDemoClassCount = 10;
const CDemoClassRegistration* DemoClassRegistrations();

// True when the game's entity class and action class both got a registry
// slot: without them no soldier can be bound to an AI entity.
bool AreDemoEntityClassesRegistered();
