// The attack agent steered by hand-weighted nets whose answers are known:
// the situation it describes, the goal it takes beside the target, a wall
// pulling the goal in, walking backwards, closing in frame by frame, and
// nets of the wrong size.
#include "ai/agents/attack_nn_agent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ai/agents/agent_support.h"
#include "ai/core/brains/action.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/world.h"
#include "ai/services/neural_net.h"
#include "tests/ai/agents/agent_world.h"
#include "tests/ai/services/neural_net_writer.h"

namespace Tavo {
namespace {

// A 7 x 7 net whose outputs are its biases whatever the inputs.
nettest::Bytes ConstantNet(const std::vector<float>& outputs) {
    std::vector<float> weights;
    for (const float bias : outputs) {
        weights.push_back(bias);
        for (int i = 0; i < 7; ++i) weights.push_back(0.0f);
    }
    return nettest::NetBlock(true, {7, 7}, weights);
}

// A 7 x 7 net that answers its inputs: the side it stands on and the band
// it is in.
nettest::Bytes IdentityNet() {
    std::vector<float> weights;
    // Outputs 0..3 (sides) read inputs 3..6; outputs 4..6 (bands) read 0..2.
    const int source[7] = {3, 4, 5, 6, 0, 1, 2};
    for (int o = 0; o < 7; ++o) {
        weights.push_back(0.0f);
        for (int i = 0; i < 7; ++i) weights.push_back(i == source[o] ? 1.0f : 0.0f);
    }
    return nettest::NetBlock(true, {7, 7}, weights);
}

class AttackNNAgentTest : public agentworld::AgentWorldTest {
protected:
    void SetUp() override {
        gridworld::Extras extras;
        extras.services.push_back({"Nets", "CNeuralNetManager", [](qfais::AisNode& nets) {
            nets.Element("NeuralNet", "example").RawData(ConstantNet({0.2f, 0.9f, 0.9f, 0.1f, 0.3f, 0.3f, 0.1f}));
            nets.Element("NeuralNet", "behind").RawData(ConstantNet({0, 0, 1, 0, 0, 1, 0}));
            nets.Element("NeuralNet", "front-close").RawData(ConstantNet({1, 0, 0, 0, 0, 1, 0}));
            nets.Element("NeuralNet", "front-far").RawData(ConstantNet({1, 0, 0, 0, 1, 0, 0}));
            nets.Element("NeuralNet", "front-contact").RawData(ConstantNet({1, 0, 0, 0, 0, 0, 1}));
            nets.Element("NeuralNet", "identity").RawData(IdentityNet());
            nets.Element("NeuralNet", "small").RawData(nettest::NetBlock(true, {3, 7}, std::vector<float>(28, 0.0f)));
            nets.Element("NeuralNet", "narrow").RawData(nettest::NetBlock(true, {7, 5}, std::vector<float>(40, 0.0f)));
            nets.Element("NeuralNet", "deep").RawData(
                nettest::NetBlock(true, {7, 3, 7}, std::vector<float>(24 + 28, 0.0f)));
        }});
        ASSERT_TRUE(MakeAgentWorld(extras));
        // Above the wall, facing +z.
        target = Spawn("target", CVec3(2, 0, 3), 0.0f, 2);
        attacker = Spawn("attacker", CVec3(2, 0, 9), 180.0f, 1);
    }

    CAttackNNAgent* MakeAttacker(const char* net, agentworld::Keys keys = {}) {
        keys.insert(keys.begin(), {"StrategyUsed", net});
        auto* agent = Make<CAttackNNAgent>(attacker, "CAttackNNAgent", keys);
        if (agent == nullptr) return nullptr;
        StartFrame();
        return agent->Prepare() ? agent : nullptr;
    }

    const float* Inputs(CAttackNNAgent& agent) const { return agent.GetNet()->GetInputs(); }

    CEntity* target = nullptr;
    CEntity* attacker = nullptr;
};

TEST_F(AttackNNAgentTest, TheChoicesAreTheFirstLargestOutputs) {
    CAttackNNAgent* agent = MakeAttacker("example");
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->GetTarget(), target);  // the nearest enemy
    ASSERT_TRUE(agent->ThinkStep());
    EXPECT_EQ(agent->GetSideChoice(), 1);
    EXPECT_EQ(agent->GetBandChoice(), 0);
    // Side 1 from a target facing +z is (f.z, 0, -f.x) = +x; far is 10 m.
    EXPECT_NEAR(agent->GetGoal().x, 12.0f, 1e-4f);
    EXPECT_NEAR(agent->GetGoal().z, 3.0f, 1e-4f);
}

TEST_F(AttackNNAgentTest, AtItsGoalTheHeadTurnsTowardsTheTargetAtMostFortyFiveDegrees) {
    CAttackNNAgent* agent = MakeAttacker("front-contact");
    ASSERT_NE(agent, nullptr);
    // On its goal, 1 m in front of the target: the target lies at heading
    // 180, which the head reaches only within 45 degrees of the body.
    struct Case {
        float body;
        float head;
    };
    const Case cases[] = {{150.0f, 180.0f}, {90.0f, 135.0f}, {-90.0f, -135.0f}, {-160.0f, -180.0f}};
    for (const Case& c : cases) {
        Body(attacker).position = CVec3(2, 0, 4);
        Body(attacker).heading = c.body;
        StartFrame();
        ASSERT_TRUE(agent->ThinkStep());
        const auto* head = ActionOf<CActionHeadRotate>(agent->GetActionClass());
        ASSERT_NE(head, nullptr);
        EXPECT_TRUE(head->IsSet()) << c.body;
        EXPECT_NEAR(WrapDegrees(head->heading - c.head), 0.0f, 1e-3f) << c.body;
    }
}

// Once at its goal the attacker stays "at goal" until it is more than twice
// SlowDist away, so that it does not start and stop on the edge.
TEST_F(AttackNNAgentTest, AtGoalHoldsUpToTwiceSlowDistAndClearsBeyond) {
    CAttackNNAgent* agent = MakeAttacker("front-contact", {{"SlowDist", "0.5"}});
    ASSERT_NE(agent, nullptr);
    Body(attacker).position = CVec3(2, 0, 4);
    StartFrame();
    ASSERT_TRUE(agent->ThinkStep());
    ASSERT_TRUE(agent->IsAtGoal());
    const CVec3 goal = agent->GetGoal();
    const float slow = agent->GetSlowDist();
    const struct {
        float away;
        bool atGoal;
    } steps[] = {{1.5f, true}, {1.9f, true}, {2.2f, false}, {1.5f, false}};
    for (const auto& step : steps) {
        Body(attacker).position = CVec3(goal.x + step.away * slow, 0, goal.z);
        StartFrame();
        ASSERT_TRUE(agent->ThinkStep());
        EXPECT_EQ(agent->GetGoal().x, goal.x) << step.away;
        EXPECT_EQ(agent->IsAtGoal(), step.atGoal) << step.away << " x SlowDist";
    }
}

TEST_F(AttackNNAgentTest, TheSituationBandsHaveHysteresis) {
    CAttackNNAgent* agent = MakeAttacker("identity");
    ASSERT_NE(agent, nullptr);
    struct Step {
        float z;  // attacker's z; the target stands at z = 3
        int band;
    };
    // 4.49 m: between far and close, the first band (far) stays; exactly
    // 5 - 0.5 is close; 4.49 again keeps close, so does 9.4; 10 - 0.5 is
    // far; 1.49 is contact, and 4 m keeps that band out of contact.
    const Step steps[] = {{7.49f, 0}, {7.5f, 1}, {7.49f, 1}, {12.4f, 1}, {12.5f, 0}, {4.49f, 2}, {7.0f, 2}};
    for (const Step& s : steps) {
        Body(attacker).position = CVec3(2, 0, s.z);
        StartFrame();
        ASSERT_TRUE(agent->ThinkStep());
        EXPECT_EQ(agent->GetBand(), s.band) << s.z;
        EXPECT_EQ(Inputs(*agent)[s.band], 1.0f) << s.z;
        EXPECT_EQ(Inputs(*agent)[0] + Inputs(*agent)[1] + Inputs(*agent)[2], 1.0f) << s.z;
        EXPECT_EQ(agent->IsInContact(), s.band == 2 && s.z < 4.5f) << s.z;
    }
    // Sides: in front (+z of a target facing +z), a flank, behind, the gap.
    struct Side {
        CVec3 at;
        int side;
    };
    const Side sides[] = {{CVec3(2, 0, 9), 0}, {CVec3(8, 0, 3), 1}, {CVec3(2, 0, -3), 2},
                          {CVec3(-4, 0, 3), 3}, {CVec3(2 + 6 * 0.70710678f, 0, 3 + 6 * 0.70710678f), 3}};
    for (const Side& s : sides) {
        Body(attacker).position = s.at;
        StartFrame();
        agent->ThinkStep();  // behind the wall the path finder may find no move
        EXPECT_EQ(agent->GetSide(), s.side) << s.at.x << " " << s.at.z;
        EXPECT_EQ(Inputs(*agent)[3 + s.side], 1.0f);
    }
}

TEST_F(AttackNNAgentTest, GoalsBesideTheTargetAndAWallPullingThemIn) {
    Body(target).heading = 180.0f;  // facing the wall: behind it is open
    CAttackNNAgent* behind = MakeAttacker("behind");
    ASSERT_NE(behind, nullptr);
    ASSERT_TRUE(behind->ThinkStep());
    EXPECT_EQ(behind->GetSideChoice(), 2);
    EXPECT_EQ(behind->GetBandChoice(), 1);
    EXPECT_NEAR(behind->GetGoal().x, 2.0f, 1e-4f);
    EXPECT_NEAR(behind->GetGoal().z, 8.0f, 1e-4f);  // 5 m against the target's facing
    // The target turned about, 3.6 m above the wall's far face (z = 1.6):
    // the way to the close goal in front of it is cut at 40 %.
    Body(target).position = CVec3(1, 0, 3.6f);
    Body(target).heading = 180.0f;
    CAttackNNAgent* front = MakeAttacker("front-close");
    ASSERT_NE(front, nullptr);
    front->ComputeGoal();
    ASSERT_TRUE(front->ThinkStep());
    EXPECT_NEAR(front->GetGoal().z, 3.6f - (0.4f * 5.0f - 0.3f), 1e-4f);
    EXPECT_NEAR(front->GetGoal().x, 1.0f, 1e-4f);
}

TEST_F(AttackNNAgentTest, AGoalStraightBehindIsWalkedToBackwardsFacingTheTarget) {
    // The attacker faces the target (heading 180); the far goal in front of
    // the target lies straight behind the attacker.
    Body(attacker).position = CVec3(2, 0, 6);
    CAttackNNAgent* agent = MakeAttacker("front-far");
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->ThinkStep());
    EXPECT_TRUE(agent->IsWalkingBackwards());
    EXPECT_EQ(ActionOf<CActionSpeed>(agent->GetActionClass())->speed, -2.0f);
    EXPECT_NEAR(ActionOf<CActionRotate>(agent->GetActionClass())->heading, 180.0f, 1e-3f);
    // Without walking backwards it turns round and walks at a third of its
    // speed until it faces the goal.
    CAttackNNAgent* forward = MakeAttacker("front-far", {{"CanWalkBackwards", "FALSE"}});
    ASSERT_NE(forward, nullptr);
    ASSERT_TRUE(forward->ThinkStep());
    EXPECT_FALSE(forward->IsWalkingBackwards());
    EXPECT_NEAR(ActionOf<CActionSpeed>(forward->GetActionClass())->speed, 2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(ActionOf<CActionRotate>(forward->GetActionClass())->heading, 0.0f, 1e-3f);
}

TEST_F(AttackNNAgentTest, TheAttackerClosesInTurnsToTheTargetAndFiresInContact) {
    Body(target).heading = 90.0f;  // facing +x: the contact goal is (3, 3)
    CAttackNNAgent* agent = MakeAttacker("front-contact");
    ASSERT_NE(agent, nullptr);
    int contact = -1;
    for (int frame = 0; frame < 600 && !agent->IsAtGoal(); ++frame) {
        ASSERT_TRUE(Frame(*agent)) << frame;
        if (contact < 0 && agent->IsInContact()) contact = frame;
        const auto* shoot = ActionOf<CActionShoot>(agent->GetActionClass());
        EXPECT_TRUE(shoot->IsSet());
        EXPECT_EQ(shoot->fire, agent->IsInContact() ? 1 : 0);
    }
    ASSERT_TRUE(agent->IsAtGoal());
    ASSERT_GE(contact, 0);
    EXPECT_LE(agentworld::FlatDistance(Body(attacker).position, CVec3(3, 0, 3)), 0.5f);
    // At its goal it stands, turned to the target, and shoots at it.
    ASSERT_TRUE(Frame(*agent));
    EXPECT_EQ(Body(attacker).speed, 0.0f);
    const CVec3 toTarget = Vec3Normalized(Vec3Subtract(target->GetPosition(), attacker->GetPosition()));
    EXPECT_NEAR(WrapAngle180(Body(attacker).heading - DirectionToAngles(toTarget).y), 0.0f, 1e-3f);
    const auto* shoot = ActionOf<CActionShoot>(agent->GetActionClass());
    EXPECT_EQ(shoot->fire, 1);
    EXPECT_NEAR(shoot->direction.x, toTarget.x, 1e-5f);
    EXPECT_NEAR(shoot->direction.z, toTarget.z, 1e-5f);
    const auto* head = ActionOf<CActionHeadRotate>(agent->GetActionClass());
    EXPECT_TRUE(head->IsSet());
    EXPECT_NEAR(head->heading, Body(attacker).heading, 45.0f);
}

TEST_F(AttackNNAgentTest, BehindTheWallThePathFinderTakesOver) {
    // Behind the target (facing +z), pulled in before the wall: (1, 1.9).
    Body(target).position = CVec3(1, 0, 3);
    Body(attacker).position = CVec3(1, 0, 0);
    CAttackNNAgent* agent = MakeAttacker("behind");
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(Frame(*agent));
    EXPECT_TRUE(ActionOf<CActionSpeed>(agent->GetActionClass())->IsSet());
    for (int frame = 0; frame < 120; ++frame) {
        ASSERT_TRUE(Frame(*agent));
        const CVec3& p = Body(attacker).position;
        EXPECT_FALSE(p.x > wall.min.x && p.x < wall.max.x && p.z > wall.min.z && p.z < wall.max.z);
    }
    EXPECT_GT(Body(attacker).position.x, 1.5f);  // on its way to the gap
}

TEST_F(AttackNNAgentTest, NetsOfTheWrongSizeAndOtherConfiguration) {
    for (const char* net : {"small", "narrow", "nosuchnet"}) {
        EXPECT_EQ(MakeAgent(attacker, "CAttackNNAgent", {{"StrategyUsed", net}}), nullptr) << net;
    }
    EXPECT_EQ(MakeAgent(attacker, "CAttackNNAgent", {{"CanWalkBackwards", "maybe"}}), nullptr);
    EXPECT_EQ(MakeAgent(attacker, "CAttackNNAgent", {{"DistanceFar", "inf"}}), nullptr);
    EXPECT_EQ(MakeAgent(attacker, "CAttackNNAgent", {{"Graph", "Grid"}}), nullptr);
    EXPECT_EQ(MakeAgent(attacker, "CAttackNNAgent", {}, &aihost::CTestSteeringActionClass::Descriptor()), nullptr);
    auto* agent = Make<CAttackNNAgent>(attacker, "CAttackNNAgent",
                                       {{"DistanceContact", "2"}, {"DistanceClose", "6"}, {"DistanceFar", "12"},
                                        {"ImprecisionDist", "0.25"}, {"SlowDist", "1.5"}});
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->GetDistanceContact(), 2.0f);
    EXPECT_EQ(agent->GetDistanceClose(), 6.0f);
    EXPECT_EQ(agent->GetDistanceFar(), 12.0f);
    EXPECT_EQ(agent->GetImprecision(), 0.25f);
    EXPECT_EQ(agent->GetSlowDist(), 1.5f);
    EXPECT_TRUE(agent->CanWalkBackwards());
    StartFrame();
    EXPECT_FALSE(agent->Prepare());  // no net
    EXPECT_FALSE(agent->SetStrategy("small"));
    EXPECT_FALSE(agent->SetStrategy("narrow"));
    EXPECT_TRUE(agent->SetStrategy("deep"));  // 7 in, 7 out, a hidden layer between
    EXPECT_TRUE(agent->Prepare());
    EXPECT_EQ(agent->GetTarget(), target);
    // The target leaves the world: no enemy is left to attack.
    ASSERT_TRUE(world->RemoveEntity(target));
    EXPECT_EQ(agent->GetTarget(), nullptr);
    EXPECT_FALSE(agent->ThinkStep());
    StartFrame();
    EXPECT_FALSE(agent->Prepare());
}

}  // namespace
}  // namespace Tavo
