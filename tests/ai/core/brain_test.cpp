/*
 * Tests that brains built from configuration nodes keep the right services and agents, refuse bad
 * parameters and pass their agents' set actions on when they think. SetUp makes a world and starts
 * a node that names the brain class. AddComponent appends Service or Agent children, each with its
 * own Class child. Make builds a CTestBrain on the fixture entity with the test action set and
 * records what Init returned. Children added after a Make reach only a brain made later.
 * CTestConstraint and its two descriptors give the path finder test one constraint class it can
 * create and one without a creator.
 */
#include "ai/core/brain.h"

#include "ai/core/constraint.h"

#include "ai/core/action.h"
#include "ai/core/agent.h"
#include "ai/core/entity.h"
#include "ai/core/flat_api.h"
#include "ai/core/path_finder_interface.h"
#include "ai/core/service.h"
#include "ai/core/xml_node.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/test_classes.h"

namespace Tavo {
namespace {

using qfais::AisNode;

class CTestConstraint : public CConstraint {
public:
    const CConstraintDescriptor* GetClass() const override;
};
// Creator for gConstraint. gAbstractConstraint has none, so SetConstraint refuses it.
CConstraint* MakeConstraint() { return new CTestConstraint(); }
const CConstraintDescriptor gConstraint("CTestConstraint", MakeConstraint);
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

    // Appends a component child under the brain node and gives it a Class child naming cls. The
    // child is returned so a test can attach parameters to it.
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

// Of the two agents, the one with the unknown Colour parameter is dropped while Init still
// succeeds. Only the Speed agent remains, with "3" read as 3.0f.
TEST_F(BrainTest, AgentWithAnUnknownParameterIsDropped) {
    AddConfigChild(AddComponent("Agent", "CTestAgent"), nullptr, "Colour", "red");
    AddConfigChild(AddComponent("Agent", "CTestAgent"), nullptr, "Speed", "3");
    auto brain = Make();
    EXPECT_TRUE(initialised);
    ASSERT_EQ(brain->GetAgentCount(), 1);
    EXPECT_EQ(static_cast<aihost::CTestAgent*>(brain->GetAgent(0))->speed, 3.0f);
}

TEST_F(BrainTest, BrainParametersGoToReadParam) {
    AddConfigChild(node.get(), nullptr, "Mood", "calm");
    // The comma operator builds a brain, throws it away and then reads the flag its Init left.
    // Mood is accepted, but adding Temper makes the second Init fail.
    EXPECT_TRUE((Make(), initialised));
    AddConfigChild(node.get(), nullptr, "Temper", "short");
    EXPECT_FALSE((Make(), initialised));
}

TEST_F(BrainTest, FindServiceFollowsParentsFindAgentDoesNot) {
    AddComponent("Service", "CTestPathService");
    AddComponent("Agent", "CTestAgentChild");
    auto brain = Make();
    ASSERT_TRUE(initialised);
    // Lookup by IPathFinder's descriptor returns the CTestPathService, so services match through
    // the parent chain, while agents below match only their exact class.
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
    ASSERT_TRUE(finder->SetConstraint(&gConstraint));
    CConstraint* first = finder->GetConstraint();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(finder->SetConstraint(&gConstraint));
    EXPECT_EQ(finder->GetConstraint(), first);  // made once, then kept
    // Neither a descriptor without a creator nor null replaces the constraint already kept.
    EXPECT_FALSE(finder->SetConstraint(&gAbstractConstraint));
    EXPECT_FALSE(finder->SetConstraint(nullptr));
    EXPECT_EQ(finder->GetConstraint(), first);
    // With the test service, one move towards (1,0,0) succeeds and reports arrival.
    EXPECT_TRUE(finder->FindNextMove(CVec3(1, 0, 0)));
    EXPECT_TRUE(finder->IsArrived());
}

TEST_F(BrainTest, MoreComponentsThanClassesAreRefused) {
    const int classes = CAgentDescriptor::GetCount();
    // The loop adds classes + 1 agents. Init fails but keeps exactly as many agents as there are
    // registered agent classes.
    for (int i = 0; i <= classes; ++i) AddComponent("Agent", "CTestAgent");
    auto brain = Make();
    EXPECT_FALSE(initialised);
    EXPECT_EQ(brain->GetAgentCount(), classes);
}

TEST_F(BrainTest, DecliningAgentLeavesTheHostUntouched) {
    // Prepare 0 makes the agent decline, so Think returns 0, the body is never applied, its
    // heading stays 12 and the brain's Rotate stays unset.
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
    EXPECT_EQ(brain->GetAgent(0)->GetActionClass()->GetClass(), &aihost::CTestActionClass::Descriptor());
    EXPECT_EQ(brain->Think(), 1);
    auto* rotate = static_cast<CActionRotate*>(brain->GetActionClass()->GetAction(&CActionRotate::Descriptor()));
    EXPECT_TRUE(rotate->IsSet());
    EXPECT_EQ(rotate->heading, 90.0f);
    EXPECT_FALSE(brain->GetActionClass()->GetAction(&CActionShoot::Descriptor())->IsSet());
    // Both update paths are only run here; their effects are not checked.
    brain->UpdateComponents();
    entity.UpdateBrain();
}

TEST_F(BrainTest, BrainWithoutActionSetFails) {
    // Without an action set, Init fails, an agent built on that brain gets no set of its own, and
    // Think returns 0.
    aihost::CTestBrain brain(&entity, nullptr);
    EXPECT_FALSE(brain.Init(node.get()));
    aihost::CTestAgent agent(&brain);  // no set to copy the class of
    EXPECT_EQ(agent.GetActionClass(), nullptr);
    EXPECT_EQ(brain.Think(), 0);
}

}  // namespace
}  // namespace Tavo
