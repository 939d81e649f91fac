// Soldiers whose fighting agent has nothing to do hide: after the patrol
// alarm, the two soldiers without team (and any member of the attack team
// left without an edge) go to a point of the AI's graph from which the
// user's soldier cannot be seen, and stay there while he stands (moving
// only where another soldier walking into the same cover pushes them).
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "ai/graph/graph_vertex.h"
#include "ai/graph/spatial_graph.h"
#include "demo/application/skirmhold_application.h"
#include "demo/teams/attack_team.h"
#include "framework/characters/character.h"
#include "tests/scenarios/scenario_harness.h"
#include "tests/scenarios/soldiers/soldier_watch.h"

namespace {

using scenario::AiLook;
using scenario::FlatDistance;
using scenario::FrameRecord;
using scenario::RunOptions;
using scenario::SoldierLook;
using EState = CStateBrain::EState;

constexpr int kHidingFrames = 510;  // 17 s: the hide agent takes its time
constexpr int kHiddenFrames = 60;  // the last 2 s

class HidingScenario : public scenario::ScenarioTest {};

TEST_F(HidingScenario, SoldiersWithNothingToAttackEndHiddenAndStay) {
    RunOptions options;
    scenario::WalkIntoThePatrolsSight(options);
    options.frames = kHidingFrames;
    std::vector<AiLook> looks;
    // Each soldier's sphere radius.
    std::vector<float> radius(scenario::kEnemies + 1, 0.0f);
    // Each soldier's distance to the graph's nearest vertex, at the end.
    std::vector<float> offGraph(scenario::kEnemies + 1, FLT_MAX);
    options.onFrame = [&](const FrameRecord& f, CSkirmholdApplication& game) {
        looks.push_back(scenario::LookAtSoldiers(game));
        if (f.index == 0) {
            for (int i = 1; i <= scenario::kEnemies; ++i) {
                if (const CCharacter* c = game.GetCharacter(i)) radius[static_cast<std::size_t>(i)] = c->m_SphereRadius;
            }
        }
        const CAttackTeam* team = scenario::AttackTeamOf(game);
        if (f.index != kHidingFrames - 1 || team == nullptr || team->GetGraph() == nullptr) return;
        const Tavo::CSpatialGraph& graph = *team->GetGraph();
        for (int i = 1; i <= scenario::kEnemies; ++i) {
            for (std::int32_t v = 0; v < graph.GetVertexCount(); ++v) {
                const Tavo::CGraphVertex* vertex = graph.GetVertex(v);
                if (vertex == nullptr) continue;
                const float d = FlatDistance(looks.back().soldiers[static_cast<std::size_t>(i)].feet, vertex->GetPosition());
                if (d < offGraph[static_cast<std::size_t>(i)]) offGraph[static_cast<std::size_t>(i)] = d;
            }
        }
    };
    const scenario::RunRecord run = Run(options);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
    ASSERT_EQ(static_cast<int>(looks.size()), kHidingFrames);
    const auto at = [&looks](int frame, int soldier) -> const SoldierLook& {
        return looks[static_cast<std::size_t>(frame)].soldiers[static_cast<std::size_t>(soldier)];
    };

    // Those left with nothing at the end: in the attack state, their
    // fighting agent idle (no team, or no edge).
    std::vector<int> hiders;
    for (int i = 1; i <= scenario::kEnemies; ++i) {
        const SoldierLook& s = at(kHidingFrames - 1, i);
        if (s.state == EState::kAttack && (!s.teamed || s.fight == CSkirmholdAgent::EState::kIdle)) hiders.push_back(i);
    }
    // The two without team at least.
    ASSERT_GE(hiders.size(), 2u);
    EXPECT_EQ(hiders[hiders.size() - 2], 12);
    EXPECT_EQ(hiders.back(), 13);
    // The player stands from frame 85.
    for (int f = kHidingFrames - kHiddenFrames; f < kHidingFrames; ++f) {
        ASSERT_LT(FlatDistance(QfVector3{looks[static_cast<std::size_t>(f)].player.x, 0.0f,
                                         looks[static_cast<std::size_t>(f)].player.z},
                               looks[static_cast<std::size_t>(f) - 1].player),
                  0.001f);
    }
    // The alarm: the first frame a soldier attacks.
    int alarm = 0;
    while (alarm < kHidingFrames && at(alarm, scenario::kYardAlarmRaiser).state != EState::kAttack) ++alarm;
    ASSERT_LT(alarm, kHidingFrames);
    // Whether another soldier touches soldier i at a frame: one walking into
    // the same cover pushes a hider aside, which is no move of its own.
    const auto touched = [&](int frame, int i) {
        for (int j = 1; j <= scenario::kEnemies; ++j) {
            const float reach = radius[static_cast<std::size_t>(i)] + radius[static_cast<std::size_t>(j)] + 0.05f;
            if (j != i && FlatDistance(at(frame, i).feet, at(frame, j).feet) < reach) return true;
        }
        return false;
    };
    int seenAtTheAlarm = 0;
    for (int i : hiders) {
        seenAtTheAlarm += at(alarm, i).seesPlayer ? 1 : 0;
        // On a point of the graph (within the path finder's goal distance).
        EXPECT_LT(offGraph[static_cast<std::size_t>(i)], 0.75f) << "soldier " << i;
        float wandered = 0.0f;  // over the last frames, untouched
        for (int f = 0; f < kHidingFrames; ++f) {
            const SoldierLook& s = at(f, i);
            EXPECT_FALSE(s.shot) << "soldier " << i << " frame " << f;
            if (f < kHidingFrames - kHiddenFrames) continue;
            EXPECT_FALSE(s.seesPlayer) << "soldier " << i << " frame " << f;
            if (!touched(f, i) && !touched(f - 1, i)) wandered += FlatDistance(s.feet, at(f - 1, i).feet);
        }
        EXPECT_LT(wandered, 0.05f) << "soldier " << i;
    }
    // One of them at least had to go and hide.
    EXPECT_GE(seenAtTheAlarm, 1);
}

}  // namespace
