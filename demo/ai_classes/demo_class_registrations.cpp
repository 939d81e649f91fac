#include "demo/ai_classes/demo_class_registrations.h"

#include "ai/core/classes/class_descriptor.h"
#include "demo/ai_classes/default_action_class.h"
#include "demo/teams/attack_team.h"
#include "demo/teams/com_team.h"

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
// Classes whose creator is null here are not built yet.
const CAgentDescriptor gTestAgent("CTestAgent", nullptr);
const CBrainDescriptor gTestBrain("CTestBrain", nullptr);
extern const CTeamDescriptor gDisplacementTeam;
const CTeamDescriptor gAttackTeam("CAttackTeam", CAttackTeam::Create, &gDisplacementTeam);
const CTeamDescriptor gDisplacementTeam("IDisplacementTeam", nullptr);
const CAgentDescriptor gSkirmholdAgent("CSkirmholdAgent", nullptr);
const CGraphDataDescriptor gTeamGraphData("CTeamGraphData", nullptr);
const CTeamDescriptor gComTeam("CComTeam", CComTeam::Create);
const CBrainDescriptor gStateBrain("CStateBrain", nullptr);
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
