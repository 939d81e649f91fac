// The shooter agent on the walled grid: exact and seeded inaccurate aims,
// the gun range, the friendly-fire cone, the aiming interval and its
// refused grants, and a chase round the wall until the line of fire opens.
#include "ai/agents/shooter_agent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ai/core/brains/action.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/engine/world.h"
#include "platform/crt/rand.h"
#include "tests/ai/agents/agent_world.h"

namespace Tavo {
namespace {

// The cosine is clamped to the range -1 to 1 because rounding can push it slightly outside, and
// acos would then return NaN. For example, perpendicular vectors give 90. Both vectors must have a
// nonzero length.
float AngleBetween(const CVec3& a, const CVec3& b) {
    const float c = Vec3Dot(a, b) / std::sqrt(Vec3LengthSquared(a) * Vec3LengthSquared(b));
    return std::acos(std::fmin(1.0f, std::fmax(-1.0f, c))) / kDegToRad;
}

class ShooterAgentTest : public agentworld::AgentWorldTest {
protected:
    void SetUp() override {
        gridworld::Extras extras;
        // The aim test takes this task's grant itself and then expects the agent's think to skip
        // its aim for that frame.
        extras.aperiodic.push_back({"CShooterAgent::BotShootAtEnemy", 1});
        ASSERT_TRUE(MakeAgentWorld(extras));
        // Above the wall: nothing between them.
        shooter = Spawn("shooter", CVec3(0, 0, 2), 90.0f, 1);
        target = Spawn("target", CVec3(3, 0, 4), 0.0f, 2);
    }

    CShooterAgent* MakeShooter(agentworld::Keys keys = {}) {
        // TargetBot is inserted first, so every shooter aims at the target. Returning null when
        // Prepare fails means tests only ever get a prepared agent.
        keys.insert(keys.begin(), {"TargetBot", "target"});
        auto* agent = Make<CShooterAgent>(shooter, "CShooterAgent", keys);
        if (agent == nullptr) return nullptr;
        StartFrame();
        return agent->Prepare() ? agent : nullptr;
    }

    CVec3 Exact(const CShooterAgent& agent) const {
        // This is the error-free aim: a unit vector from the gun to the target's position.
        return Vec3Normalized(Vec3Subtract(target->GetPosition(), agent.GetGunPosition()));
    }

    CEntity* shooter = nullptr;
    CEntity* target = nullptr;
};

TEST_F(ShooterAgentTest, WithoutInaccuracyTheShotGoesStraightAtTheTargetAndTheShooterStands) {
    CShooterAgent* agent = MakeShooter();
    ASSERT_NE(agent, nullptr);
    // The flat distance from (0, 0, 2) to (3, 0, 4) is sqrt(3² + 2²) = sqrt(13), and 5 / sqrt(25 /
    // 13) gives the same value.
    EXPECT_FLOAT_EQ(agent->GetTargetDistance(), 5.0f / std::sqrt(25.0f / 13.0f));
    // The gun height is 1.8 * 0.7 = 1.26.
    EXPECT_EQ(agent->GetGunPosition().y, 1.8f * 0.7f);
    ASSERT_TRUE(agent->ThinkStep());
    EXPECT_TRUE(agent->IsShooting());
    const CVec3 shot = agent->GetShotDirection();
    const CVec3 exact = Exact(*agent);
    EXPECT_NEAR(shot.x, exact.x, 1e-5f);
    EXPECT_NEAR(shot.y, exact.y, 1e-5f);
    EXPECT_NEAR(shot.z, exact.z, 1e-5f);
    const auto* fire = ActionOf<CActionShoot>(agent->GetActionClass());
    EXPECT_TRUE(fire->IsSet());
    EXPECT_EQ(fire->fire, 1);
    EXPECT_EQ(fire->direction.x, shot.x);
    const auto* rotate = ActionOf<CActionRotate>(agent->GetActionClass());
    EXPECT_TRUE(rotate->IsSet());
    // The heading is atan2(dx, dz) = atan2(3, 2), about 56.3 degrees.
    EXPECT_NEAR(rotate->heading, std::atan2(3.0f, 2.0f) / kDegToRad, 1e-4f);
    const auto* speed = ActionOf<CActionSpeed>(agent->GetActionClass());
    EXPECT_TRUE(speed->IsSet());
    EXPECT_EQ(speed->speed, 0.0f);
    // The chase point keeps the shooter's own z of 2, so while shooting the shooter does not move.
    EXPECT_EQ(agent->GetChasePoint().z, 2.0f);
}

TEST_F(ShooterAgentTest, SeededAimErrorsAreUniformWithinTheConfiguredCone) {
    CShooterAgent* agent = MakeShooter({{"MaxInaccuracy", "4"}});
    ASSERT_NE(agent, nullptr);
    const CVec3 exactAngles = DirectionToAngles(Exact(*agent));
    // Reseeding qfcrt::srand before each batch makes the errors repeat, as long as BotShootAtEnemy
    // draws only from that generator.
    const auto draw = [&](unsigned seed, int count) {
        qfcrt::srand(seed);
        std::vector<CVec3> shots;
        for (int i = 0; i < count; ++i) {
            agent->BotShootAtEnemy();
            shots.push_back(agent->GetShotDirection());
        }
        return shots;
    };
    const std::vector<CVec3> shots = draw(11, 4000);
    double sumHeading = 0, sumPitch = 0, squares = 0;
    float widest = 0;
    for (const CVec3& shot : shots) {
        ASSERT_TRUE(std::isfinite(shot.x) && std::isfinite(shot.y) && std::isfinite(shot.z));
        const CVec3 angles = DirectionToAngles(shot);
        const float heading = angles.y - exactAngles.y;
        const float pitch = angles.x - exactAngles.x;
        // With MaxInaccuracy 4, the heading error and the pitch error must each stay within 4
        // degrees. The exact heading is about 56 degrees, far from the ±180 wrap, so plain
        // subtraction is enough.
        EXPECT_LE(std::fabs(heading), 4.0f + 1e-3f);
        EXPECT_LE(std::fabs(pitch), 4.0f + 1e-3f);
        widest = std::fmax(widest, std::fmax(std::fabs(heading), std::fabs(pitch)));
        sumHeading += heading;
        sumPitch += pitch;
        squares += heading * heading;
    }
    const double n = static_cast<double>(shots.size());
    EXPECT_NEAR(sumHeading / n, 0.0, 0.15);
    EXPECT_NEAR(sumPitch / n, 0.0, 0.15);
    // A uniform error on -4 .. 4 has a standard deviation of 4 / sqrt(3).
    EXPECT_NEAR(std::sqrt(squares / n), 4.0 / std::sqrt(3.0), 0.1);
    // Across 4000 shots, at least one error must come within 0.1 of the 4 degree limit, so the
    // draws use the full cone.
    EXPECT_GT(widest, 3.9f);
    // The same seed gives the same shots.
    const std::vector<CVec3> again = draw(11, 50);
    for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].x, shots[i].x);
}

TEST_F(ShooterAgentTest, ATargetAtTheGunsMuzzleGivesAFiniteShot) {
    CShooterAgent* agent = MakeShooter({{"MaxInaccuracy", "3"}});
    ASSERT_NE(agent, nullptr);
    // With the target at the muzzle, the gun-to-target vector is zero, and the shot must still be
    // a finite unit vector.
    Body(target).position = agent->GetGunPosition();
    StartFrame();
    agent->BotShootAtEnemy();
    const CVec3 shot = agent->GetShotDirection();
    EXPECT_TRUE(std::isfinite(shot.x) && std::isfinite(shot.y) && std::isfinite(shot.z));
    EXPECT_NEAR(Vec3LengthSquared(shot), 1.0f, 1e-4f);
    // Straight above the gun.
    Body(target).position = Vec3Add(agent->GetGunPosition(), CVec3(0, 2, 0));
    StartFrame();
    agent->BotShootAtEnemy();
    EXPECT_TRUE(std::isfinite(agent->GetShotDirection().x) && std::isfinite(agent->GetShotDirection().z));
}

TEST_F(ShooterAgentTest, ATargetAtExactlyGunRangeIsChasedNotShot) {
    // The shooter stands at z 2, so the target is exactly 2 m away. A range of 2 must not shoot,
    // and the chase point moves to the target's z of 4, while a range of 2.01 shoots. The distance
    // therefore has to be strictly below the range.
    Body(target).position = CVec3(0, 0, 4);  // 2 m straight ahead
    for (const auto& [range, shoots] : {std::pair{"2", false}, std::pair{"2.01", true}}) {
        SCOPED_TRACE(range);
        CShooterAgent* agent = MakeShooter({{"GunRange", range}});
        ASSERT_NE(agent, nullptr);
        EXPECT_EQ(agent->GetTargetDistance(), 2.0f);
        ASSERT_TRUE(agent->ThinkStep());
        EXPECT_EQ(agent->IsShooting(), shoots);
        EXPECT_EQ(ActionOf<CActionShoot>(agent->GetActionClass())->fire, shoots ? 1 : 0);
        EXPECT_EQ(agent->GetChasePoint().z, shoots ? 2.0f : 4.0f);
    }
}

TEST_F(ShooterAgentTest, AFriendInTheDangerConeHoldsTheFire) {
    // The target is 2.5 m ahead, and each other entity is spawned 1.5 m from the gun, tilted
    // c.offset degrees in pitch off the line of fire.
    Body(target).position = CVec3(0, 0, 4.5f);
    struct Case {
        const char* name;
        const char* cone;
        float offset;  // degrees off the line of fire
        int side;
        bool takesPart;
        bool fires;
    };
    const Case cases[] = {
        {"friend at 10 in 15", "15", 10.0f, 1, true, false},
        {"no cone", "0", 10.0f, 1, true, true},
        {"friend at 20 in 15", "15", 20.0f, 1, true, true},
        {"enemy at 10 in 15", "15", 10.0f, 2, true, true},
        {"friend without flag bit 0", "15", 10.0f, 1, false, true},
    };
    // The counter n keeps each spawned name unique, and removing other at the end of each case
    // keeps it from affecting the next one.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CShooterAgent* agent = MakeShooter({{"DangerousConeAngle", c.cone}});
        ASSERT_NE(agent, nullptr);
        const CVec3 line = DirectionToAngles(Exact(*agent));
        const CVec3 off = AnglesToDirection(CVec3(line.x + c.offset, line.y, 0));
        ASSERT_NEAR(AngleBetween(off, Exact(*agent)), c.offset, 1e-3f);
        CEntity* other = Spawn("other" + std::to_string(n++), Vec3Add(agent->GetGunPosition(), Vec3Scale(off, 1.5f)), 0, c.side);
        // Bit 0 of the flags marks the entity as taking part. With the bit cleared, even a friend
        // inside the cone does not hold the fire.
        other->SetFlags(c.takesPart ? (other->GetFlags() | 1u) : (other->GetFlags() & ~1u));
        StartFrame();
        ASSERT_TRUE(agent->ThinkStep());
        EXPECT_EQ(agent->IsShooting(), c.fires);
        world->RemoveEntity(other);
    }
}

TEST_F(ShooterAgentTest, AimsComeStrictlyAfterTheIntervalAndARefusedGrantPostponesThem) {
    CShooterAgent* agent = MakeShooter({{"AimAtTargetInterval", "0.5"}});
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->ThinkStep());
    CTimeManager* time = world->GetTimeManager();
    const float first = time->GetFrameStart();
    // The first think aims and sets the next aim 0.5 s later.
    EXPECT_EQ(agent->GetNextAimTime(), first + 0.5f);
    float previous = first;
    while (agent->GetNextAimTime() == first + 0.5f) {
        previous = time->GetFrameStart();
        StartFrame();
        ASSERT_TRUE(agent->ThinkStep());
        // The next aim time changes on the first frame that aims again, and that must happen
        // within one interval.
        ASSERT_LT(time->GetFrameStart(), first + 1.0f);
    }
    EXPECT_LE(previous, first + 0.5f);
    // The frame before the aim started at or before first + 0.5, and the aiming frame starts after
    // it. For example, with first = 1.0, a frame starting exactly at 1.5 does not aim.
    EXPECT_GT(time->GetFrameStart(), first + 0.5f);
    // The aim task's one call of the frame already taken: no aim, and the
    // next aim time stays; the following frame aims.
    const float due = agent->GetNextAimTime();
    while (time->GetFrameStart() <= due) StartFrame();
    const int task = time->FindAperiodicTask("CShooterAgent::BotShootAtEnemy");
    // The test takes the task's only grant for this frame itself, so the agent's think must skip
    // its aim and keep due.
    ASSERT_TRUE(time->BeginAperiodicTask(task, shooter));
    time->EndAperiodicTask(task, shooter);
    ASSERT_TRUE(agent->ThinkStep());
    EXPECT_EQ(agent->GetNextAimTime(), due);
    StartFrame();
    ASSERT_TRUE(agent->ThinkStep());
    EXPECT_EQ(agent->GetNextAimTime(), time->GetFrameStart() + 0.5f);
}

TEST_F(ShooterAgentTest, ATargetBehindTheWallIsChasedUntilTheLineOfFireOpens) {
    // The wall lies between shooter and target, so the shooter has to chase.
    Body(shooter).position = CVec3(1, 0, 0);
    Body(target).position = CVec3(1, 0, 3);
    CShooterAgent* agent = MakeShooter();
    ASSERT_NE(agent, nullptr);
    int firstShot = -1;
    for (int frame = 0; frame < 600 && firstShot < 0; ++frame) {
        // Prepare is called again every frame before the think.
        ASSERT_TRUE(agent->Prepare());
        ASSERT_TRUE(Frame(*agent)) << frame;
        const CVec3& p = Body(shooter).position;
        // The shooter must never stand inside the wall's x-z box.
        EXPECT_FALSE(p.x > wall.min.x && p.x < wall.max.x && p.z > wall.min.z && p.z < wall.max.z);
        if (agent->IsShooting()) firstShot = frame;
        else EXPECT_EQ(agent->GetChasePoint().z, 3.0f);
    }
    ASSERT_GT(firstShot, 0);
    // The first shot comes only once the eye-to-eye segment is clear.
    EXPECT_TRUE(IsSegmentClear(EyePositionOf(shooter), EyePositionOf(target), shooter, 1));
    // Shooting, it stands.
    Frame(*agent);
    const CVec3 here = Body(shooter).position;
    for (int frame = 0; frame < 10; ++frame) Frame(*agent);
    EXPECT_LT(agentworld::FlatDistance(here, Body(shooter).position), 0.1f);
}

TEST_F(ShooterAgentTest, ConfigurationAndALeavingTarget) {
    EXPECT_EQ(MakeAgent(shooter, "CShooterAgent", {{"TargetBot", "nobody"}}), nullptr);
    // An infinite inaccuracy, a NaN range, an unknown key, the steering action class and the call
    // with the extra flag arguments each make creation fail.
    EXPECT_EQ(MakeAgent(shooter, "CShooterAgent", {{"MaxInaccuracy", "inf"}}), nullptr);
    EXPECT_EQ(MakeAgent(shooter, "CShooterAgent", {{"GunRange", "nan"}}), nullptr);
    EXPECT_EQ(MakeAgent(shooter, "CShooterAgent", {{"Unknown", "1"}}), nullptr);
    EXPECT_EQ(MakeAgent(shooter, "CShooterAgent", {}, &aihost::CTestSteeringActionClass::Descriptor()), nullptr);
    EXPECT_EQ(MakeAgent(shooter, "CShooterAgent", {}, nullptr, true, false), nullptr);
    // The lower-case "targetbot" is still read as the target key.
    auto* agent = Make<CShooterAgent>(shooter, "CShooterAgent",
                                      {{"targetbot", "target"}, {"GunRange", "10"}, {"DangerousConeAngle", "12"},
                                       {"MaxInaccuracy", "2"}, {"AimAtTargetInterval", "0.25"}});
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->GetGunRange(), 10.0f);
    EXPECT_EQ(agent->GetDangerousConeAngle(), 12.0f);
    EXPECT_EQ(agent->GetMaxInaccuracy(), 2.0f);
    EXPECT_EQ(agent->GetAimInterval(), 0.25f);
    EXPECT_EQ(agent->GetTarget(), target);
    auto* none = Make<CShooterAgent>(shooter, "CShooterAgent");
    ASSERT_NE(none, nullptr);
    // Without a target, Prepare fails.
    EXPECT_FALSE(none->Prepare());
    StartFrame();
    EXPECT_TRUE(agent->Prepare());
    // Once the target entity is removed, GetTarget returns null, and both Prepare and ThinkStep
    // fail.
    ASSERT_TRUE(world->RemoveEntity(target));
    EXPECT_EQ(agent->GetTarget(), nullptr);
    EXPECT_FALSE(agent->Prepare());
    EXPECT_FALSE(agent->ThinkStep());
}

}  // namespace
}  // namespace Tavo
