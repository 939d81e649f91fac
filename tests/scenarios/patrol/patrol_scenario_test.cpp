// The three patrols on their routes "level0".."level2" while the user's
// soldier stands hidden on the far corner of the platform: for the first
// second of AI time nobody moves; then each patrol walks to its waypoints in
// route order, arriving within its path finder's goal distance, stands for
// t seconds at a "pause t" waypoint and starts its cyclic route again after
// the last waypoint; the sentries, guards and soldiers without team stay
// where they started.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ai/agents/path_way_agent.h"
#include "ai/core/brains/brain.h"
#include "ai/core/entities/entity.h"
#include "ai/pathfinding/path_finder/path_finder.h"
#include "ai/services/path_way.h"
#include "demo/application/skirmhold_application.h"
#include "tests/scenarios/scenario_harness.h"
#include "tests/scenarios/soldiers/soldier_watch.h"

namespace {

using scenario::AiLook;
using scenario::FlatDistance;
using scenario::FrameRecord;
using scenario::RunOptions;
using scenario::RunRecord;
using scenario::SoldierLook;

constexpr int kPatrols = 3;  // characters 1 to 3


struct Stop {
    Tavo::CVec3 position;
    float pause = 0.0f;  // its "pause t" script's t, 0 for none
};

struct Route {
    std::string name;
    bool cyclic = false;
    std::vector<Stop> stops;
};

// A patrol's arrival at a waypoint and its leaving it.
struct Arrival {
    int waypoint;
    int frame;
    int leftAt = -1;  // the frame its route agent took the next waypoint
};

class PatrolScenario : public scenario::ScenarioTest {
protected:
    void Play(int frames) {
        RunOptions options;
        // The user's soldier below the floor under the platform, where he
        // falls away out of every soldier's sight; the information page
        // away; the camera's far plane brought in, so that the frames cost
        // little to draw: the run is about what the AI does.
        options.configEdits = {{"<Hud/>", ""},
                               {"farClip=\"3000\"", "farClip=\"0.2\""}};
        options.frames = frames;
        options.onFrame = [this](const FrameRecord&, CSkirmholdApplication& game) {
            if (m_Looks.empty()) {
                scenario::HideThePlayerUnderThePlatform(game);
                ReadRoutes(game);
            }
            m_Looks.push_back(scenario::LookAtSoldiers(game));
        };
        const RunRecord run = Run(options);
        EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
        ASSERT_EQ(static_cast<int>(m_Looks.size()), frames);
    }

    void ReadRoutes(CSkirmholdApplication& game) {
        for (int i = 1; i <= kPatrols; ++i) {
            CStateBrain* brain = scenario::StateBrainOf(game.GetEntity(i));
            ASSERT_NE(brain, nullptr) << "soldier " << i;
            m_StartTime = brain->GetStartTime();
            auto* finder = static_cast<Tavo::CPathFinder*>(brain->FindService(&Tavo::CPathFinder::Descriptor()));
            ASSERT_NE(finder, nullptr);
            m_DistGoal = finder->GetState().distGoal;
            const Tavo::CPathWay* way = brain->GetPathWayAgent()->GetPathWay();
            ASSERT_NE(way, nullptr);
            Route route{way->GetName(), way->IsCyclic(), {}};
            for (int k = 0; k < way->GetCount(); ++k) {
                const Tavo::CWaypoint* w = way->GetWaypoint(k);
                Stop stop{w->position, 0.0f};
                if (std::string(w->script).rfind("pause ", 0) == 0) stop.pause = std::strtof(w->script + 6, nullptr);
                route.stops.push_back(stop);
            }
            m_Routes.push_back(route);
        }
    }

    const SoldierLook& At(int frame, int soldier) const {
        return m_Looks[static_cast<std::size_t>(frame)].soldiers[static_cast<std::size_t>(soldier)];
    }
    float Time(int frame) const { return m_Looks[static_cast<std::size_t>(frame)].aiTime; }

    // The patrol's arrivals in order: a frame whose route agent stands at
    // its current waypoint after one where it did not (or had another).
    std::vector<Arrival> Arrivals(int soldier) const {
        std::vector<Arrival> arrivals;
        for (int f = 0; f < static_cast<int>(m_Looks.size()); ++f) {
            const SoldierLook& s = At(f, soldier);
            const bool wasThere = f > 0 && At(f - 1, soldier).atWaypoint &&
                                  At(f - 1, soldier).waypoint == s.waypoint;
            if (f > 0 && At(f - 1, soldier).waypoint != s.waypoint && !arrivals.empty() &&
                arrivals.back().leftAt < 0) {
                arrivals.back().leftAt = f;
            }
            if (s.atWaypoint && !wasThere) arrivals.push_back(Arrival{s.waypoint, f});
        }
        return arrivals;
    }

    std::vector<AiLook> m_Looks;
    std::vector<Route> m_Routes;
    float m_StartTime = 0.0f;
    float m_DistGoal = 0.0f;
};

// 46 s of the game: the level0 patrol round its route and back at its
// first waypoint.
constexpr int kPatrolFrames = 1400;

TEST_F(PatrolScenario, PatrolsWalkTheirRoutesInOrderAndTheOthersStand) {
    Play(kPatrolFrames);
    ASSERT_EQ(m_Routes.size(), static_cast<std::size_t>(kPatrols));
    const std::vector<SoldierLook>& first = m_Looks.front().soldiers;
    ASSERT_EQ(first.size(), 14u);
    for (std::size_t i = 1; i < first.size(); ++i) {
        ASSERT_TRUE(first[i].inAi) << "soldier " << i;
        EXPECT_EQ(first[i].role, static_cast<int>(i) - 1) << "soldier " << i;
    }
    // Made before the first frame, they start a second later.
    EXPECT_GT(m_StartTime, Time(0) + 0.9f);
    EXPECT_LE(m_StartTime, Time(0) + 1.0f);
    for (int k = 0; k < kPatrols; ++k) EXPECT_EQ(m_Routes[static_cast<std::size_t>(k)].name, "level" + std::to_string(k));

    int started = -1;  // the first frame at or past the brains' start
    for (int f = 0; f < kPatrolFrames; ++f) {
        for (std::size_t i = 1; i < first.size(); ++i) {
            const SoldierLook& s = At(f, static_cast<int>(i));
            // Nobody ever sees him up there.
            ASSERT_NE(s.state, CStateBrain::EState::kAttack) << "soldier " << i << " frame " << f;
            const float moved = FlatDistance(s.feet, first[i].feet);
            // The AI's clock starts with the game, the brains with it.
            if (Time(f) < 1.0f || i > static_cast<std::size_t>(kPatrols)) {
                EXPECT_LT(moved, 0.01f) << "soldier " << i << " frame " << f;
            }
        }
        if (started < 0 && Time(f) >= 1.0f) started = f;
    }
    ASSERT_GT(started, 20);
    // The level1 patrol starts on its first waypoint, which has no pause:
    // it is on its way within half a second of the start.
    EXPECT_GT(FlatDistance(At(started + 15, 2).feet, first[2].feet), 0.2f);

    bool wrapped = false;
    for (int k = 0; k < kPatrols; ++k) {
        const int soldier = k + 1;
        const Route& route = m_Routes[static_cast<std::size_t>(k)];
        const int count = static_cast<int>(route.stops.size());
        ASSERT_TRUE(route.cyclic) << route.name;
        const std::vector<Arrival> arrivals = Arrivals(soldier);
        ASSERT_GE(arrivals.size(), 4u) << route.name;
        EXPECT_EQ(At(kPatrolFrames - 1, soldier).givenUp, 0) << route.name << ": a waypoint given up";
        for (std::size_t a = 0; a < arrivals.size(); ++a) {
            const Arrival& arrival = arrivals[a];
            const Stop& stop = route.stops[static_cast<std::size_t>(arrival.waypoint)];
            // In route order from the first, round again after the last.
            EXPECT_EQ(arrival.waypoint, static_cast<int>(a) % count) << route.name << " arrival " << a;
            if (a > 0 && arrival.waypoint == 0) wrapped = true;
            EXPECT_GE(Time(arrival.frame), m_StartTime);
            EXPECT_LE(FlatDistance(QfVector3{stop.position.x, 0.0f, stop.position.z},
                                   At(arrival.frame, soldier).position),
                      m_DistGoal)
                << route.name << " waypoint " << arrival.waypoint;
            if (stop.pause <= 0.0f || arrival.leftAt < 0) continue;
            // Held for the pause: from its first think there until it
            // leaves, standing.
            const float held = Time(arrival.leftAt) - Time(arrival.frame + 1);
            EXPECT_GE(held, stop.pause) << route.name << " waypoint " << arrival.waypoint;
            EXPECT_LE(held, stop.pause + 0.07f) << route.name << " waypoint " << arrival.waypoint;
            for (int f = arrival.frame + 2; f < arrival.leftAt; ++f) {
                EXPECT_LT(FlatDistance(At(f, soldier).feet, At(f - 1, soldier).feet), 0.01f)
                    << route.name << " waypoint " << arrival.waypoint << " frame " << f;
            }
        }
    }
    EXPECT_TRUE(wrapped) << "no patrol came round to its first waypoint again";
}

}  // namespace
