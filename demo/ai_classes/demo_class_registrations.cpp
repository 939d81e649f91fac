#include "demo/ai_classes/demo_class_registrations.h"

#include "ai/core/classes/class_descriptor.h"
#include "demo/agents/skirmhold_agent.h"
#include "demo/agents/test_agent.h"
#include "demo/ai_classes/default_action_class.h"
#include "demo/brains/state_brain.h"
#include "demo/brains/test_brain.h"
#include "demo/teams/attack_team.h"
#include "demo/teams/com_team.h"
#include "demo/teams/team_graph_data.h"

namespace {

using Tavo::CActionClassDescriptor;
using Tavo::CAgentDescriptor;
using Tavo::CBrainDescriptor;
using Tavo::CEntityDescriptor;
using Tavo::CGraphDataDescriptor;
using Tavo::CTeamDescriptor;

// One file, so the order below is the order of registration (and of the
// slots); the registries themselves are made on first use, whatever the
// order of static construction across files. The attack team names the
// interface as parent, so the interface's descriptor must exist first: both
// are in this file and the parent is only read through its address.
// The entity class's creator is null: a soldier's entity is made with the
// soldier's view of itself, which the class name alone cannot give.
const CAgentDescriptor gTestAgent("CTestAgent", CTestAgent::Create);
const CBrainDescriptor gTestBrain("CTestBrain", CTestBrain::Create);
extern const CTeamDescriptor gDisplacementTeam;
const CTeamDescriptor gAttackTeam("CAttackTeam", CAttackTeam::Create, &gDisplacementTeam);
const CTeamDescriptor gDisplacementTeam("IDisplacementTeam", nullptr);
const CAgentDescriptor gSkirmholdAgent("CSkirmholdAgent", CSkirmholdAgent::Create);
const CGraphDataDescriptor gTeamGraphData("CTeamGraphData", CTeamGraphData::Create);
const CTeamDescriptor gComTeam("CComTeam", CComTeam::Create);
const CBrainDescriptor gStateBrain("CStateBrain", CStateBrain::Create);
const CActionClassDescriptor gDefaultActionClass("CDefaultActionClass", CDefaultActionClass::Create);
const CEntityDescriptor gDefaultEntityClass("CDefaultEntityClass", nullptr);

const CDemoClassRegistration gRegistrations[kDemoClassCount] = {
    {"CTestAgent", &gTestAgent},
    {"CTestBrain", &gTestBrain},
    {"CAttackTeam", &gAttackTeam},
    {"IDisplacementTeam", &gDisplacementTeam},
    {"CSkirmholdAgent", &gSkirmholdAgent},
    {"CTeamGraphData", &gTeamGraphData},
    {"CComTeam", &gComTeam},
    {"CStateBrain", &gStateBrain},
    {"CDefaultActionClass", &gDefaultActionClass},
    {"CDefaultEntityClass", &gDefaultEntityClass},
};

}  // namespace

const CAgentDescriptor& TestAgentDescriptor() { return gTestAgent; }
const CBrainDescriptor& TestBrainDescriptor() { return gTestBrain; }
const CTeamDescriptor& AttackTeamDescriptor() { return gAttackTeam; }
const CTeamDescriptor& DisplacementTeamDescriptor() { return gDisplacementTeam; }
const CAgentDescriptor& SkirmholdAgentDescriptor() { return gSkirmholdAgent; }
const CGraphDataDescriptor& TeamGraphDataDescriptor() { return gTeamGraphData; }
const CTeamDescriptor& ComTeamDescriptor() { return gComTeam; }
const CBrainDescriptor& StateBrainDescriptor() { return gStateBrain; }
const CActionClassDescriptor& DefaultActionClassDescriptor() { return gDefaultActionClass; }
const CEntityDescriptor& DefaultEntityClassDescriptor() { return gDefaultEntityClass; }

const CDemoClassRegistration* DemoClassRegistrations() { return gRegistrations; }

bool AreDemoEntityClassesRegistered() {
    return Tavo::IsRegistered(&gDefaultEntityClass) && Tavo::IsRegistered(&gDefaultActionClass);
}
