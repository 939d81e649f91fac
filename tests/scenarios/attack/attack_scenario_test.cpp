// The attack team at work after the patrol alarm: each member the team
// gives an edge A->B runs to B, where it sees the user's soldier, and fires;
// no two members' edges share a vertex; when its attack time is over (half a
// second near him, five seconds far from him, in proportion between, plus
// up to a second at random) it runs back to A, hidden from him, waits
// there, and returns to B to fire again.
// While he stands still the team reassigns a random share of its members
// once his stillness has lasted its delay: with the fixed seed, always the
// same members.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "demo/application/skirmhold_application.h"
#include "framework/characters/character.h"
#include "tests/graphics/plugins/skin/soldier_arms.h"
#include "tests/scenarios/scenario_harness.h"
#include "tests/scenarios/soldiers/soldier_watch.h"

namespace {

using scenario::AiLook;
using scenario::FlatDistance;
using scenario::FrameRecord;
using scenario::RunOptions;
using scenario::SoldierLook;
using Fight = CSkirmholdAgent::EState;

constexpr int kAttackFrames = 380;  // 12.7 s
constexpr int kMembers = 7;         // characters 1 to 7

// The run, played once for the suite's tests (the game plays the same
// frames every time).
std::vector<AiLook>& Looks() {
    static std::vector<AiLook> looks;
    return looks;
}

class AttackScenario : public scenario::ScenarioTest {
protected:
    void SetUp() override {
        scenario::ScenarioTest::SetUp();
        if (!Looks().empty()) return;
        RunOptions options;
        scenario::WalkIntoThePatrolsSight(options);
        options.frames = kAttackFrames;
        options.onFrame = [](const FrameRecord&, CSkirmholdApplication& game) {
            Looks().push_back(scenario::LookAtSoldiers(game));
        };
        const scenario::RunRecord run = Run(options);
        EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
        ASSERT_EQ(static_cast<int>(Looks().size()), kAttackFrames);
    }

    const SoldierLook& At(int frame, int soldier) const {
        return Looks()[static_cast<std::size_t>(frame)].soldiers[static_cast<std::size_t>(soldier)];
    }
    float Time(int frame) const { return Looks()[static_cast<std::size_t>(frame)].aiTime; }
};

// The alarm: the first frame the patrol that raises it attacks.
int AlarmFrame(const std::vector<AiLook>& looks) {
    for (std::size_t f = 0; f < looks.size(); ++f) {
        if (looks[f].soldiers[scenario::kYardAlarmRaiser].state == CStateBrain::EState::kAttack) return static_cast<int>(f);
    }
    return -1;
}

TEST_F(AttackScenario, NoTwoMembersEdgesShareAVertex) {
    int assigned = 0;
    for (int f = 0; f < kAttackFrames; ++f) {
        std::set<int> vertices;
        int edges = 0;
        for (int i = 1; i <= kMembers; ++i) {
            const SoldierLook& s = At(f, i);
            if (s.edge < 0) continue;
            ++edges;
            EXPECT_TRUE(vertices.insert(s.vertexA).second) << "frame " << f << " soldier " << i << " vertex " << s.vertexA;
            EXPECT_TRUE(vertices.insert(s.vertexB).second) << "frame " << f << " soldier " << i << " vertex " << s.vertexB;
        }
        assigned = std::max(assigned, edges);
    }
    // The arena's cover leaves an edge for every member.
    EXPECT_EQ(assigned, kMembers);
}

TEST_F(AttackScenario, MembersFireFromBAndHideAtA) {
    const int alarm = AlarmFrame(Looks());
    ASSERT_GT(alarm, 0);
    constexpr float kDistGoal = 0.3f;   // the fighting agent's
    constexpr float kFrameTime = 0.034f;
    constexpr float kHideTime = 1.5f;   // its HideTimeDelay
    constexpr float kLongestAttack = 5.0f + 1.0f;  // far delay and the random extra
    int cycles = 0;  // attack, hide, wait, return, attack again
    for (int i = 1; i <= kMembers; ++i) {
        int firstAttack = -1;
        int shots = 0;
        Fight before = At(0, i).fight;
        int since = 0;  // the frame the current state began
        std::vector<Fight> seen;
        for (int f = 1; f < kAttackFrames; ++f) {
            const SoldierLook& s = At(f, i);
            const SoldierLook& was = At(f - 1, i);
            if (s.fight == Fight::kAttack) {
                if (firstAttack < 0) firstAttack = f;
                // Standing at B, where he is in sight.
                EXPECT_LE(FlatDistance(QfVector3{s.position.x, 0.0f, s.position.z}, s.b), kDistGoal)
                    << "soldier " << i << " frame " << f;
                EXPECT_TRUE(s.bSees) << "soldier " << i << " frame " << f;
                shots += s.shot ? 1 : 0;
            }
            if (s.fight == Fight::kWaitHidden) {
                EXPECT_LE(FlatDistance(QfVector3{s.position.x, 0.0f, s.position.z}, s.a), kDistGoal)
                    << "soldier " << i << " frame " << f;
                EXPECT_TRUE(s.aHidden) << "soldier " << i << " frame " << f;
            }
            if (s.fight == before) continue;
            // Never past the end of an attack or a wait.
            if (before == Fight::kAttack) {
                // To cover, or to a new edge's B.
                EXPECT_EQ(s.fight, s.edge == was.edge ? Fight::kGoToHidingPosition : Fight::kGoToAttackPosition)
                    << "soldier " << i << " frame " << f;
                EXPECT_LE(Time(f), was.endTime + kFrameTime) << "soldier " << i << " frame " << f;
                EXPECT_LE(was.endTime - Time(since), kLongestAttack + kFrameTime) << "soldier " << i << " frame " << f;
            }
            if (before == Fight::kWaitHidden) {
                // Back to B when the wait is over, or at once to a new
                // edge's B (a new edge always starts the cycle again and
                // may cut the wait short); no wait outlasts its time.
                EXPECT_EQ(s.fight, s.edge == was.edge ? Fight::kReturnToAttackPosition : Fight::kGoToAttackPosition)
                    << "soldier " << i << " frame " << f;
                if (s.edge == was.edge) {
                    EXPECT_GE(Time(f) - Time(since), kHideTime) << "soldier " << i << " frame " << f;
                }
                EXPECT_LE(Time(f) - Time(since), kHideTime + 2.0f * kFrameTime) << "soldier " << i << " frame " << f;
            }
            seen.push_back(s.fight);
            before = s.fight;
            since = f;
        }
        // Each member attacks within six seconds of the alarm, and fires.
        ASSERT_GE(firstAttack, 0) << "soldier " << i;
        EXPECT_LE(Time(firstAttack) - Time(alarm), 6.0f) << "soldier " << i;
        EXPECT_GT(shots, 0) << "soldier " << i;
        const std::vector<Fight> cycle = {Fight::kAttack, Fight::kGoToHidingPosition, Fight::kWaitHidden,
                                          Fight::kReturnToAttackPosition, Fight::kAttack};
        cycles += std::search(seen.begin(), seen.end(), cycle.begin(), cycle.end()) != seen.end() ? 1 : 0;
    }
    // Most go round the whole cycle in the run (a new edge starts it
    // again).
    EXPECT_GE(cycles, kMembers / 2);
}

float Length(const Tavo::CVec3& v) { return std::sqrt(Tavo::Vec3LengthSquared(v)); }

// Whether a team-mate of the soldier stands near the line from him to the
// user's soldier, ahead of him and not beyond the target (its distance
// from the line below a metre, with room for the gun's offset).
bool MateNearTheLineOfFire(const AiLook& look, int shooter) {
    const SoldierLook& s = look.soldiers[static_cast<std::size_t>(shooter)];
    const Tavo::CVec3 to = Tavo::Vec3Subtract(look.player, s.position);
    const float length = Length(to);
    if (length <= 0.0f) return false;
    for (int m = 1; m <= kMembers; ++m) {
        const SoldierLook& mate = look.soldiers[static_cast<std::size_t>(m)];
        if (m == shooter || !mate.inAi || mate.slot < 0) continue;
        const Tavo::CVec3 w = Tavo::Vec3Subtract(mate.position, s.position);
        const float along = Tavo::Vec3Dot(w, to) / length;
        const float across = Length(Tavo::Vec3Cross(w, to)) / length;
        if (along >= -0.5f && along <= length + 0.5f && across < 1.5f) return true;
    }
    return false;
}

// Every attack at B lasts its attack time: 0.5 s near the target (5 m or
// less), 5 s far from him (30 m or more), in between in proportion to the
// distance, plus a random part of up to a second. An attack is cut short
// only by a new edge or by a team-mate in the line of fire.
TEST_F(AttackScenario, EachAttackLastsItsTimeForTheDistance) {
    struct Attack {
        int member;
        int frame;       // its first frame at B
        float distance;  // to the user's soldier then
        float time;      // its end time from then
        float base;      // the time the distance gives
    };
    std::vector<Attack> attacks;
    for (int i = 1; i <= kMembers; ++i) {
        for (int f = 1; f < kAttackFrames; ++f) {
            const SoldierLook& s = At(f, i);
            if (s.fight != Fight::kAttack || At(f - 1, i).fight == Fight::kAttack) continue;
            const float d = Length(Tavo::Vec3Subtract(Looks()[static_cast<std::size_t>(f)].player, s.position));
            const float clamped = std::min(std::max(d, 5.0f), 30.0f);
            attacks.push_back({i, f, d, s.endTime - Time(f), 0.5f + 4.5f * (clamped - 5.0f) / 25.0f});
            const float time = attacks.back().time;
            // The attack's end: its time over, a new edge, or a team-mate in
            // the line of fire.
            int g = f + 1;
            while (g < kAttackFrames && At(g, i).fight == Fight::kAttack) ++g;
            if (g == kAttackFrames || At(g, i).edge != s.edge) continue;
            if (Time(g) - Time(f) >= time) continue;
            EXPECT_TRUE(MateNearTheLineOfFire(Looks()[static_cast<std::size_t>(g) - 1], i) ||
                        MateNearTheLineOfFire(Looks()[static_cast<std::size_t>(g)], i))
                << "soldier " << i << " left B at frame " << g << " after " << Time(g) - Time(f) << " s of " << time;
        }
    }
    // The distance each member attacks from in this run: the far one beyond
    // 30 m (5 s), the others between 5 and 30 m.
    enum Band { kBetween, kFar };
    const Band bands[kMembers + 1] = {kBetween, kBetween, kBetween, kFar, kBetween, kBetween, kBetween, kBetween};
    constexpr float kDistanceSlack = 0.02f;  // the soldier's last step before his think
    for (int i = 1; i <= kMembers; ++i) {
        int seen = 0;
        for (const Attack& a : attacks) {
            if (a.member != i) continue;
            ++seen;
            SCOPED_TRACE("soldier " + std::to_string(i) + " frame " + std::to_string(a.frame) + " at " +
                         std::to_string(a.distance) + " m");
            EXPECT_EQ(a.distance >= 30.0f ? kFar : kBetween, bands[i]);
            EXPECT_GT(a.distance, 5.0f);
            // 0.5 s + 4.5 s x (d - 5 m) / 25 m, plus r in [0, 1].
            EXPECT_GE(a.time, a.base - kDistanceSlack);
            EXPECT_LE(a.time, a.base + 1.0f + kDistanceSlack);
        }
        // Each attacks, hides and attacks again.
        EXPECT_GE(seen, 2) << "soldier " << i;
    }
}

// The members hold their rifles as a soldier does: never both arms level
// and spread apart (the skeleton's rest pose), and at B, once the aiming
// blend has come in (it starts a quarter second into the aim and fades in
// over a fifth), both hands on the rifle.
TEST_F(AttackScenario, MembersHoldTheRifleInBothHandsAndNeverTheirArmsOut) {
    constexpr int kBlendIn = 15;  // frames
    int onRifle = 0;
    for (int i = 1; i <= kMembers; ++i) {
        int raised = 0;  // frames in a row in a gait that holds the rifle up
        for (int f = 0; f < kAttackFrames; ++f) {
            const SoldierLook& s = At(f, i);
            ASSERT_TRUE(s.armsSeen) << "soldier " << i << " frame " << f;
            EXPECT_FALSE(qftest::ArmsHeldOut(s.arms)) << "soldier " << i << " frame " << f << " state "
                                                      << static_cast<int>(s.fight) << " gait " << s.gait;
            raised = s.gait >= kGaitAlertWalk && s.health > 0.0f ? raised + 1 : 0;
            if (s.fight != Fight::kAttack || raised < kBlendIn) continue;
            EXPECT_TRUE(qftest::BothHandsOnRifle(s.arms))
                << "soldier " << i << " frame " << f << ": left hand " << qftest::FromBarrel(s.arms, s.arms.leftHand)
                << " m, right hand " << qftest::FromBarrel(s.arms, s.arms.rightHand) << " m from the barrel";
            ++onRifle;
        }
    }
    EXPECT_GT(onRifle, 100);
}

TEST_F(AttackScenario, AStillTargetGetsOneReshuffleOfTheSameMembers) {
    // He lets the key go at frame 85 and has stopped a few frames later.
    const int released = 85;
    std::vector<int> reshuffles;
    for (int f = released + 1; f < kAttackFrames; ++f) {
        const AiLook& was = Looks()[static_cast<std::size_t>(f) - 1];
        const AiLook& now = Looks()[static_cast<std::size_t>(f)];
        if (f > released + 5) {
            ASSERT_LT(FlatDistance(QfVector3{now.player.x, 0.0f, now.player.z}, was.player), 0.001f) << "frame " << f;
        }
        // A deadline that had passed, renewed: the team reassigned.
        if (was.targetStill && now.stillDeadline != was.stillDeadline && was.stillDeadline < now.aiTime) {
            reshuffles.push_back(f);
        }
    }
    ASSERT_EQ(reshuffles.size(), 1u);
    const int f = reshuffles[0];
    EXPECT_GE(Time(f) - Time(released), 5.0f);
    std::vector<int> reassigned;
    for (int i = 1; i <= kMembers; ++i) {
        if (At(f, i).edge != At(f - 1, i).edge) reassigned.push_back(i);
    }
    EXPECT_EQ(reassigned, (std::vector<int>{1, 2, 3, 4, 6, 7}));
}

}  // namespace
