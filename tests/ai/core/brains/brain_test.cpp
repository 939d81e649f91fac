/*
 * Tests brains built from configuration nodes. It checks which services and agents they keep, how
 * service and agent lookups match classes, how the path finder keeps constraints and takes vertex
 * targets, and how Think and the component update pass actions and calls along. SetUp makes a
 * world and a node that names CTestBrain. AddComponent appends Service or Agent children, each
 * with a Class child. Make builds a CTestBrain on the fixture entity with the test action set and
 * stores Init's result in initialised. Children added after a Make reach only a brain made later.
 * CTestConstraint is a constraint class the path finder can create.
 */
#include "ai/core/brains/brain.h"

#include "ai/core/brains/constraint.h"

#include "ai/core/brains/action.h"
#include "ai/core/brains/agent.h"
#include "ai/core/entities/entity.h"
#include "ai/core/engine/flat_api.h"
#include "ai/core/brains/path_finder_interface.h"
#include "ai/core/brains/service.h"
#include "ai/core/config/xml_node.h"
#include "ai/graph/graph_vertex.h"
#include "ai/graph/vertex_target.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/test_classes.h"

namespace Tavo {
namespace {

using qfais::AisNode;

class CTestConstraint : public CConstraint {
public:
    const CConstraintDescriptor* GetClass() const override;
    // Gives every edge a cost of 1 and returns true, whatever the entity or edge.
    bool EdgeCost(CEntity*, const CGraphEdge&, float& cost) override {
        cost = 1.0f;
        return true;
    }
};
CConstraint* MakeConstraint() { return new CTestConstraint(); }
const CConstraintDescriptor gConstraint("CTestConstraint", MakeConstraint);
// Has no creator, so the path finder cannot make it and SetConstraint refuses it.
const CConstraintDescriptor gAbstractConstraint("CAbstractConstraintForTest", nullptr);
const CConstraintDescriptor* CTestConstraint::GetClass() const { return &gConstraint; }

// Brains built straight from "Brain" nodes, as GetEntityConfig hands them.
class BrainTest : public aihost::AiHostTest {
protected:
    void SetUp() override {
        AiHostTest::SetUp();
        ASSERT_NE(MakeWorld(BasicConfig()), nullptr);
        node = std::make_unique<CXmlNode>();
        AddConfigChild(node.get(), nullptr, "Class", "CTestBrain");
    }

    CXmlNode* AddComponent(const char* tag, const char* cls) {
        CXmlNode* child = AddConfigChild(node.get(), tag, tag, tag);
        AddConfigChild(child, nullptr, "Class", cls);
        return child;
    }

    // Each call builds a fresh brain and overwrites initialised, so a test may change the node and
    // call it again.
    std::unique_ptr<CBrain> Make() {
        auto brain = std::make_unique<aihost::CTestBrain>(&entity, &aihost::CTestActionClass::Descriptor());
        initialised = brain->Init(node.get());
        return brain;
    }

    aihost::HostBody body;
    aihost::CTestEntity entity{"e", &body};
    std::unique_ptr<CXmlNode> node;
    bool initialised = false;
};

TEST_F(BrainTest, UnknownServiceClassLeavesNoServices) {
    AddComponent("Service", "CNoSuchService");
    AddConfigChild(node.get(), "S", "Service", "S");  // no "Class" at all
    auto brain = Make();
    EXPECT_TRUE(initialised);
    EXPECT_EQ(brain->GetServiceCount(), 0);
}

TEST_F(BrainTest, AgentWithAnUnknownParameterIsDropped) {
    // The agent with the unknown Colour parameter is dropped, and Init still succeeds. The agent
    // with Speed "3" stays, with speed 3.0f.
    AddConfigChild(AddComponent("Agent", "CTestAgent"), nullptr, "Colour", "red");
    AddConfigChild(AddComponent("Agent", "CTestAgent"), nullptr, "Speed", "3");
    auto brain = Make();
    EXPECT_TRUE(initialised);
    ASSERT_EQ(brain->GetAgentCount(), 1);
    EXPECT_EQ(static_cast<aihost::CTestAgent*>(brain->GetAgent(0))->speed, 3.0f);
}

TEST_F(BrainTest, BrainParametersGoToReadParam) {
    AddConfigChild(node.get(), nullptr, "Mood", "calm");
    // The comma operator builds and discards a brain, then reads its Init result. Mood is
    // accepted; once Temper is added, Init fails.
    EXPECT_TRUE((Make(), initialised));
    AddConfigChild(node.get(), nullptr, "Temper", "short");
    EXPECT_FALSE((Make(), initialised));
}

TEST_F(BrainTest, FindServiceFollowsParentsFindAgentDoesNot) {
    AddComponent("Service", "CTestPathService");
    AddComponent("Agent", "CTestAgentChild");
    auto brain = Make();
    ASSERT_TRUE(initialised);
    // The service is found by its parent IPathFinder's descriptor. Agents are matched only by
    // their exact class, so CTestAgent does not find the CTestAgentChild.
    CService* service = brain->FindService(&IPathFinder::Descriptor());
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->GetClass(), &aihost::CTestPathService::Descriptor());
    EXPECT_EQ(brain->FindAgent(&aihost::CTestAgent::Descriptor()), nullptr);  // base: identity only
    EXPECT_NE(brain->FindAgent(&aihost::CTestAgentChild::Descriptor()), nullptr);
}

TEST_F(BrainTest, PathFinderKeepsOneConstraintPerClass) {
    AddComponent("Service", "CTestPathService");
    auto brain = Make();
    auto* finder = static_cast<IPathFinder*>(brain->FindService(&IPathFinder::Descriptor()));
    ASSERT_NE(finder, nullptr);
    EXPECT_EQ(finder->GetActionClass()->GetClass(), &aihost::CTestActionClass::Descriptor());
    EXPECT_EQ(finder->GetConstraint(), nullptr);
    // The first SetConstraint creates the constraint. A second call with the same class keeps that
    // object.
    ASSERT_TRUE(finder->SetConstraint(&gConstraint));
    CConstraint* first = finder->GetConstraint();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(finder->SetConstraint(&gConstraint));
    EXPECT_EQ(finder->GetConstraint(), first);  // made once, then kept
    // A descriptor without a creator and a null one are both refused, and the kept constraint
    // survives them.
    EXPECT_FALSE(finder->SetConstraint(&gAbstractConstraint));
    EXPECT_FALSE(finder->SetConstraint(nullptr));
    EXPECT_EQ(finder->GetConstraint(), first);
    EXPECT_TRUE(finder->FindNextMove(CVec3(1, 0, 0)));
    EXPECT_TRUE(finder->IsArrived());
}

// A vertex target moves the path finder towards the vertex's position; a
// target without vertex moves it nowhere.
TEST_F(BrainTest, PathFinderTakesAVertexTargetByItsPosition) {
    AddComponent("Service", "CTestPathService");
    auto brain = Make();
    auto* finder = static_cast<aihost::CTestPathService*>(brain->FindService(&IPathFinder::Descriptor()));
    ASSERT_NE(finder, nullptr);
    CGraphVertex vertex(CVertexData(CVec3(3, 4, 5)));
    CVertexTarget target(&vertex, 2);
    // The call goes through an IPathFinder reference, so the base overload taking a target is the
    // one run. It hands the vertex position (3,4,5) on as the goal the service records.
    IPathFinder& base = *finder;
    EXPECT_TRUE(base.FindNextMove(target));
    EXPECT_EQ(finder->lastGoal.x, 3.0f);
    EXPECT_EQ(finder->lastGoal.z, 5.0f);
    // A default target has no vertex, so the move fails and arrived, reset to false beforehand,
    // stays false.
    finder->arrived = false;
    EXPECT_FALSE(base.FindNextMove(CVertexTarget()));
    EXPECT_FALSE(finder->arrived);
}

// The base constraint is the registered abstract class every constraint
// names as parent; its graph binding does nothing.
TEST_F(BrainTest, ConstraintBase) {
    // The base descriptor is named CConstraint, has no creator and is registered, so Find by that
    // name returns it.
    EXPECT_STREQ(CConstraint::Descriptor().GetName(), "CConstraint");
    EXPECT_EQ(CConstraint::Descriptor().GetCreator(), nullptr);
    EXPECT_TRUE(IsRegistered(&CConstraint::Descriptor()));
    EXPECT_EQ(CConstraintDescriptor::Find("CConstraint"), &CConstraint::Descriptor());
    CTestConstraint constraint;
    constraint.SetGraph(nullptr);
    // The qualified call skips the override, showing that the base class reports the base
    // descriptor.
    EXPECT_EQ(constraint.CConstraint::GetClass(), &CConstraint::Descriptor());
}

TEST_F(BrainTest, MoreComponentsThanClassesAreRefused) {
    const int classes = CAgentDescriptor::GetCount();
    // The loop adds one agent more than there are agent classes. Init fails, keeping exactly
    // classes agents.
    for (int i = 0; i <= classes; ++i) AddComponent("Agent", "CTestAgent");
    auto brain = Make();
    EXPECT_FALSE(initialised);
    EXPECT_EQ(brain->GetAgentCount(), classes);
}

TEST_F(BrainTest, DecliningAgentLeavesTheHostUntouched) {
    // Prepare 0 makes the agent decline, so Think returns 0, the host body is never applied and
    // its heading stays 12.
    AddConfigChild(AddComponent("Agent", "CTestAgent"), nullptr, "Prepare", "0");
    auto brain = Make();
    ASSERT_TRUE(initialised);
    body.heading = 12.0f;
    EXPECT_EQ(brain->Think(), 0);
    EXPECT_EQ(body.applies, 0);
    EXPECT_EQ(body.heading, 12.0f);
    auto* rotate = brain->GetActionClass()->GetAction(&CActionRotate::Descriptor());
    EXPECT_FALSE(rotate->IsSet());
}

TEST_F(BrainTest, ThinkingCopiesTheAgentsSetActions) {
    CXmlNode* agent = AddComponent("Agent", "CTestAgent");
    AddConfigChild(agent, nullptr, "Heading", "90");
    auto brain = Make();
    ASSERT_TRUE(initialised);
    // The agent's own set is of the same class as the brain's set.
    EXPECT_EQ(brain->GetAgent(0)->GetActionClass()->GetClass(), &aihost::CTestActionClass::Descriptor());
    EXPECT_EQ(brain->Think(), 1);
    auto* rotate = static_cast<CActionRotate*>(brain->GetActionClass()->GetAction(&CActionRotate::Descriptor()));
    EXPECT_TRUE(rotate->IsSet());
    EXPECT_EQ(rotate->heading, 90.0f);
    EXPECT_FALSE(brain->GetActionClass()->GetAction(&CActionShoot::Descriptor())->IsSet());
    // Only actions the agent set are copied: one the brain set itself stays.
    auto* crouch = static_cast<CActionCrouch*>(brain->GetActionClass()->GetAction(&CActionCrouch::Descriptor()));
    crouch->crouch = 1;
    crouch->SetFlag(true);
    // Copying the agent's set again leaves the crouch that the brain set itself, because only the
    // source's set actions overwrite the target.
    brain->GetActionClass()->CopyFrom(*brain->GetAgent(0)->GetActionClass());
    EXPECT_TRUE(crouch->IsSet());
    EXPECT_EQ(crouch->crouch, 1);
}

// Each think starts from an empty set: an action the agent set in one frame
// and not in the next is not applied again.
TEST_F(BrainTest, ActionsOfAnEarlierThinkDoNotCarryOver) {
    AddConfigChild(AddComponent("Agent", "CTestAgent"), nullptr, "Shoot", "1");
    auto brain = Make();
    ASSERT_TRUE(initialised);
    CAction* shoot = brain->GetActionClass()->GetAction(&CActionShoot::Descriptor());
    // Both Thinks return 1, yet Shoot is set only after the first. Rotate is still set after the
    // second, so the brain's set is emptied before each think and refilled from the agent.
    EXPECT_EQ(brain->Think(), 1);
    EXPECT_TRUE(shoot->IsSet());
    EXPECT_EQ(brain->Think(), 1);
    EXPECT_FALSE(shoot->IsSet());
    EXPECT_TRUE(brain->GetActionClass()->GetAction(&CActionRotate::Descriptor())->IsSet());
}

// The component update runs every service, then every agent, each in
// configuration order; the entity reaches it through UpdateBrain.
TEST_F(BrainTest, ServicesAreUpdatedBeforeAgents) {
    // The label is set to "e" to match the suffix the expected event lines carry.
    body.label = "e";
    AddComponent("Agent", "CTestAgent");
    AddComponent("Service", "CTestPathService");
    AddComponent("Agent", "CTestAgentChild");
    auto brain = Make();
    ASSERT_TRUE(initialised);
    aihost::EventLog().clear();
    brain->UpdateComponents();
    // The service's event comes first, although the service sits between the two agents in the
    // node.
    const std::vector<std::string> expected = {"brain-service:e", "agent:e", "agent:e"};
    EXPECT_EQ(aihost::EventLog(), expected);
    aihost::EventLog().clear();
    // The brain is attached only for the UpdateBrain call and detached before the test ends, so
    // the entity keeps no pointer to a brain the unique_ptr frees.
    entity.SetBrain(brain.get());
    entity.UpdateBrain();
    entity.SetBrain(nullptr);
    EXPECT_EQ(aihost::EventLog(), expected);
}

TEST_F(BrainTest, BrainWithoutActionSetFails) {
    // Without an action set, Init fails, an agent on this brain gets no set, and Think returns 0.
    aihost::CTestBrain brain(&entity, nullptr);
    EXPECT_FALSE(brain.Init(node.get()));
    aihost::CTestAgent agent(&brain);  // no set to copy the class of
    EXPECT_EQ(agent.GetActionClass(), nullptr);
    EXPECT_EQ(brain.Think(), 0);
}

}  // namespace
}  // namespace Tavo
