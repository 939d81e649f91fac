// The "Worlds" section's settings, the registration limits of the game
// world's tables and its physics step, against a recording physics double.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/bumpers/bumper.h"
#include "framework/collision/collision_shape.h"
#include "framework/doors/door.h"
#include "framework/jump_helpers/jump_helper.h"
#include "framework/lasers/laser_beam.h"
#include "framework/lifts/lift.h"
#include "framework/switches/switch.h"
#include "framework/teleporters/teleporter.h"
#include "framework/world/game_world.h"
#include "framework/world/gameplay_object.h"
#include "tests/framework/world/world_engine.h"

namespace {

using frameworktest::WorldEngineTest;

// Records what the world asks of the physics engine; hands out stand-in
// pointers it never dereferences.
class RecordingPhysics : public IWorldPhysics {
public:
    // Each call the world makes is logged by name, in order, so tests can compare the whole
    // sequence at once.
    std::vector<std::string> log;
    // A copy of the settings the last CreateContext received, kept after the world's own settings
    // change.
    CPhysicsSettings created;
    std::vector<float> steps;
    // Kept in step with frictions: one entry per AddTriangleList call, in call order.
    std::vector<QfpTrilistCallback> callbacks;
    std::vector<float> frictions;

    // The context is only the address of m_Context; the world just hands it back on later calls.
    QfpContext* CreateContext(const CPhysicsSettings& settings) override {
        log.push_back("create");
        created = settings;
        return reinterpret_cast<QfpContext*>(&m_Context);
    }
    // A non-null QfWorld marks the level's own triangles, a null one the dynamic shapes' list. The
    // returned handle cycles through m_Volumes by the new callback count: the first call gives
    // m_Volumes[1], the fourth m_Volumes[0].
    QfpVolume* AddTriangleList(QfpContext*, QfWorld* world, QfpTrilistCallback callback, float friction) override {
        log.push_back(world != nullptr ? "world triangles" : "shape triangles");
        callbacks.push_back(callback);
        frictions.push_back(friction);
        return reinterpret_cast<QfpVolume*>(&m_Volumes[callbacks.size() % 4]);
    }
    void RemoveTriangleList(QfpContext*, QfpVolume*) override { log.push_back("remove triangles"); }
    // The time steps are recorded as the world passes them, so a test can check the world's own
    // raising of small steps.
    void Step(QfpContext*, float timeStep) override { steps.push_back(timeStep); }
    void Destroy(QfpContext*) override { log.push_back("destroy"); }

private:
    int m_Context = 0;
    // Four slots give distinct volume handles for up to four lists in a row.
    int m_Volumes[4] = {};
};

// Adds a new object of the kind; keeps those the world refused.
template <typename T>
std::function<bool()> Adder(CGameWorld* world, bool (CGameWorld::*add)(T*), std::vector<CGameplayObject*>* refused) {
    // Each call allocates a fresh T. Only refused objects are collected, so the test deletes
    // exactly those; accepted ones stay with the world.
    return [world, add, refused] {
        T* object = new T();
        const bool kept = (world->*add)(object);
        if (!kept) refused->push_back(object);
        return kept;
    };
}

// Builds a world wired to the recording physics in place of a real engine.
class WorldSettingsTest : public WorldEngineTest {
protected:
    void SetUp() override {
        WorldEngineTest::SetUp();
        // physics_ is declared before world_, so it already exists when the world receives its
        // address.
        world_ = new CGameWorld(1.0f, &physics_);
    }
    void TearDown() override {
        // The world goes before the base teardown, while the engine state it may touch still
        // exists.
        delete world_;
        WorldEngineTest::TearDown();
    }

    // Feeds one element inside "PhysicsGlobalSettings".
    bool Setting(const char* name, std::vector<const char*> attributes) {
        // StartElement reads name/value pairs until a null entry. The vector is taken by value, so
        // the caller's list gains no terminator.
        attributes.push_back(nullptr);
        // Only inside this element are the names read as physics settings; the last check of the
        // first test shows the same name ignored outside it.
        world_->StartElement("PhysicsGlobalSettings", nullptr);
        // The inner StartElement's result is the answer; it is false when a required attribute is
        // missing.
        const bool answer = world_->StartElement(name, attributes.data());
        world_->EndElement(name);
        world_->EndElement("PhysicsGlobalSettings");
        return answer;
    }

    RecordingPhysics physics_;
    CGameWorld* world_ = nullptr;
};

TEST_F(WorldSettingsTest, PhysicsSettingsKeepTheirDefaultsUntilGiven) {
    const CPhysicsSettings& s = world_->GetPhysicsSettings();
    // m_Box holds x1, y1, z1 then x2, y2, z2, so the BBox element below sets m_Box[1] from y1 (20)
    // and m_Box[4] from y2 (-5).
    EXPECT_FLOAT_EQ(s.m_Gravity[1], -10.0f);
    EXPECT_FLOAT_EQ(s.m_Box[0], 1000.0f);
    EXPECT_FLOAT_EQ(s.m_Box[5], -1000.0f);
    EXPECT_FLOAT_EQ(s.m_SolidSlide, 10.0f);
    EXPECT_EQ(s.m_MaxRegisteredBodies, 200);
    EXPECT_EQ(s.m_MaxActiveBodies, 100);
    EXPECT_EQ(s.m_MaxJoints, 20);
    EXPECT_FLOAT_EQ(s.m_StickInAir, 5.0f);
    EXPECT_FLOAT_EQ(s.m_StickOnGround, 0.1f);
    EXPECT_FLOAT_EQ(s.m_MobileSlide, 1.0f);
    EXPECT_FLOAT_EQ(s.m_MobileBounce, 0.0f);

    EXPECT_TRUE(Setting("Bodies", {"maxRegistered", "40", "maxActive", "12"}));
    // Written "JOINTS" here and "Joints" below: both spellings reach the joint setting.
    EXPECT_TRUE(Setting("JOINTS", {"max", "7"}));
    EXPECT_TRUE(Setting("Stick", {"inAir", "2.5", "onGround", "0.25"}));
    EXPECT_TRUE(Setting("BBox", {"x1", "50", "y1", "20", "z1", "50", "x2", "-50", "y2", "-5", "z2", "-50"}));
    EXPECT_TRUE(Setting("Gravity", {"x", "0", "y", "-9.5", "z", "1"}));
    EXPECT_TRUE(Setting("MobileBounce", {"value", "0.3"}));
    EXPECT_TRUE(Setting("MobileSlide", {"value", "0.7"}));
    EXPECT_TRUE(Setting("SolidSlide", {"value", "4"}));
    // Every setting was complete, so no message box was raised.
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(s.m_MaxRegisteredBodies, 40);
    EXPECT_EQ(s.m_MaxActiveBodies, 12);
    EXPECT_EQ(s.m_MaxJoints, 7);
    EXPECT_FLOAT_EQ(s.m_StickInAir, 2.5f);
    EXPECT_FLOAT_EQ(s.m_StickOnGround, 0.25f);
    EXPECT_FLOAT_EQ(s.m_Box[1], 20.0f);
    EXPECT_FLOAT_EQ(s.m_Box[4], -5.0f);
    EXPECT_FLOAT_EQ(s.m_Gravity[1], -9.5f);
    EXPECT_FLOAT_EQ(s.m_Gravity[2], 1.0f);
    EXPECT_FLOAT_EQ(s.m_MobileBounce, 0.3f);
    EXPECT_FLOAT_EQ(s.m_MobileSlide, 0.7f);
    EXPECT_FLOAT_EQ(s.m_SolidSlide, 4.0f);
    // Outside the settings element the same names are not settings.
    const char* other[] = {"value", "99", nullptr};
    world_->StartElement("SolidSlide", other);
    EXPECT_FLOAT_EQ(s.m_SolidSlide, 4.0f);
}

// Each case leaves out one attribute. The message names the first one missing in the order
// checked: "max" is no "maxRegistered", so MaxRegistered is reported even though maxActive is
// present.
TEST_F(WorldSettingsTest, MissingSettingAttributesNameThemselves) {
    struct Case {
        const char* element;
        std::vector<const char*> attributes;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"Bodies", {"max", "4", "maxActive", "2"}, "'MaxRegistered' attribute not found in 'Bodies' section."},
        {"Bodies", {"maxRegistered", "4"}, "'MaxActive' attribute not found in 'Bodies' section."},
        {"Joints", {}, "'Max' attribute not found in 'Joints' section."},
        {"Stick", {"inAir", "1"}, "'OnGround' attribute not found in 'Stick' section."},
        {"BBox", {"x1", "1", "y1", "1", "z1", "1", "x2", "1", "y2", "1"}, "'z2' attribute not found in 'BBox' section."},
        {"Gravity", {"x", "0", "z", "0"}, "'y' attribute not found in 'Gravity' section."},
        {"MobileSlide", {"val", "1"}, "'value' attribute not found in 'MobileSlide' section."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        // Clearing the boxes before each case leaves exactly one message to compare.
        qfwin32::MessageBoxReset();
        EXPECT_FALSE(Setting(c.element, c.attributes));
        EXPECT_EQ(Messages(), std::vector<std::string>{std::string(c.message) + "\nPlease update your XML file"});
    }
}

// The physics context is created by the first world load, not by the constructor, and steps are
// raised to 0.01 s.
TEST_F(WorldSettingsTest, PhysicsWorldComesWithTheFirstWorldAndStepsAtLeastOneHundredthOfASecond) {
    const std::string level = MakeLevel(frameworktest::TwoWallLevel());
    EXPECT_TRUE(Setting("Gravity", {"x", "0", "y", "-4", "z", "0"}));
    // No context exists yet, so Update has nothing to step.
    world_->Update(0.02f);  // no physics world yet: no step
    EXPECT_TRUE(physics_.steps.empty());
    ASSERT_TRUE(world_->LoadWorldFile(level.c_str(), kWorldDrawNormal));
    // A second load adds another world triangle list but creates no second context.
    ASSERT_TRUE(world_->LoadWorldFile(level.c_str(), kWorldDrawNormal));
    EXPECT_EQ(physics_.log, (std::vector<std::string>{"create", "world triangles", "world triangles"}));
    EXPECT_FLOAT_EQ(physics_.created.m_Gravity[1], -4.0f);
    // The comma expression deletes the old world and installs a new one in one assignment; the log
    // is then cleared so the new world's calls stand alone.
    world_ = (delete world_, new CGameWorld(1.0f, &physics_));
    physics_.log.clear();
    ASSERT_TRUE(world_->LoadWorldFile(level.c_str(), kWorldDrawNormal));
    // With 0.004, 0.02 and 0.01 passed, the steps recorded are 0.01 (raised), 0.02 and 0.01.
    world_->Update(0.004f);
    world_->Update(0.02f);
    world_->Update(0.01f);
    EXPECT_EQ(physics_.steps, (std::vector<float>{0.01f, 0.02f, 0.01f}));
    // The first update adds the dynamic triangles' list, with friction 10.
    EXPECT_EQ(physics_.log, (std::vector<std::string>{"create", "world triangles", "shape triangles"}));
    // The dynamic list is served by the static GetCollisionTriangles, which the engine calls back.
    EXPECT_EQ(physics_.callbacks.back(), &CGameWorld::GetCollisionTriangles);
    EXPECT_FLOAT_EQ(physics_.frictions.back(), 10.0f);
}

TEST_F(WorldSettingsTest, GameplayTablesRefuseTheSeventeenthObjectWithTheirMessage) {
    struct Kind {
        const char* message;
        std::function<bool()> add;
    };
    std::vector<CGameplayObject*> refused;
    // A plain copy of world_ for the Adder captures.
    CGameWorld* world = world_;
    const std::vector<Kind> kinds = {
        {"Too much jump helpers.\nPlease increase MAX_JUMP_HELPERS value",
         Adder(world, &CGameWorld::AddJumpHelper, &refused)},
        {"Too much switches.\nPlease increase MAX_SWITCHES value", Adder(world, &CGameWorld::AddSwitch, &refused)},
        {"Too much laser beams.\nPlease increase MAX_LASER_BEAMS value",
         Adder(world, &CGameWorld::AddLaserBeam, &refused)},
        {"Too much teleporters.\nPlease increase MAX_TELEPORTERS value",
         Adder(world, &CGameWorld::AddTeleporter, &refused)},
        {"Too much lifts.\nPlease increase MAX_LIFTS value", Adder(world, &CGameWorld::AddLift, &refused)},
        {"Too much bumpers.\nPlease increase MAX_BUMPERS value", Adder(world, &CGameWorld::AddBumper, &refused)},
        {"Too much doors.\nPlease increase MAX_DOORS value", Adder(world, &CGameWorld::AddDoor, &refused)},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.message);
        qfwin32::MessageBoxReset();
        // Sixteen objects of each kind are accepted silently; the seventeenth is refused with its
        // kind's message.
        for (int i = 0; i < 16; ++i) EXPECT_TRUE(kind.add());
        EXPECT_TRUE(Messages().empty());
        EXPECT_FALSE(kind.add());
        EXPECT_EQ(Messages(), std::vector<std::string>{kind.message});
    }
    // A refusal leaves the count at 16 rather than growing or clearing the table.
    EXPECT_EQ(world_->GetDoorCount(), 16);
    EXPECT_EQ(world_->GetSwitchCount(), 16);
    // One refused object per kind, seven in all.
    EXPECT_EQ(refused.size(), kinds.size());
    for (CGameplayObject* object : refused) delete object;
}

TEST_F(WorldSettingsTest, CollisionShapesAreStoredWithTheirTwinsWhileTheTableHasRoom) {
    // Triangles come in pairs: 128 fill the 256 slots, the next is refused.
    for (int i = 0; i < 128; ++i) {
        // Each triangle also takes a twin slot, so 128 triangles fill 256 slots.
        auto* t = new CCollisionTriangle();
        t->m_Corners[0] = {0, 0, 0};
        t->m_Corners[1] = {1, 0, 0};
        t->m_Corners[2] = {0, 1, 0};
        ASSERT_TRUE(world_->AddCollisionTriangle(t));
    }
    EXPECT_EQ(world_->GetCollisionTriangleCount(), 256);
    // The twin runs the other way round.
    const CCollisionTriangle* twin = world_->GetCollisionTriangle(1);
    EXPECT_FLOAT_EQ(twin->m_Corners[0].y, 1.0f);
    EXPECT_FLOAT_EQ(twin->m_Corners[2].x, 0.0f);
    EXPECT_FLOAT_EQ(twin->m_Corners[2].y, 0.0f);
    // A refused triangle is never stored, so a stack object is enough here.
    CCollisionTriangle extra;
    EXPECT_FALSE(world_->AddCollisionTriangle(&extra));
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              "Too much dynamic collision triangles.\nPlease increase MAX_COLLISION_TRIANGLES value"});

    // Planes: one one-sided plane makes the count odd; a two-sided plane
    // arriving with 31 stored takes the last slot without its twin.
    qfwin32::MessageBoxReset();
    // A one-sided plane takes one slot; the fifteen two-sided planes after it take thirty, giving
    // 31.
    auto* single = new CCollisionPlane();
    single->m_TwoSided = false;
    ASSERT_TRUE(world_->AddCollisionPlane(single));
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(world_->AddCollisionPlane(new CCollisionPlane()));
    ASSERT_EQ(world_->GetCollisionPlaneCount(), 31);
    auto* last = new CCollisionPlane();
    last->m_Normal = {1, 0, 0};
    // With one slot left, the two-sided plane is stored alone and the count reaches exactly 32.
    ASSERT_TRUE(world_->AddCollisionPlane(last));
    EXPECT_EQ(world_->GetCollisionPlaneCount(), 32);
    EXPECT_FLOAT_EQ(last->m_Normal.x, 1.0f);  // no twin, so not turned round
    // A two-sided plane with room: the twin keeps the normal, the plane
    // itself is turned round.
    EXPECT_FLOAT_EQ(world_->GetCollisionPlane(1)->m_Normal.y, -1.0f);
    EXPECT_FLOAT_EQ(world_->GetCollisionPlane(2)->m_Normal.y, 1.0f);
    CCollisionPlane refusedPlane;
    // The full table refuses the plane, and the message box carries the plane table's limit name.
    EXPECT_FALSE(world_->AddCollisionPlane(&refusedPlane));
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              "Too much dynamic collision planes.\nPlease increase MAX_COLLISION_PLANES value"});
}

TEST_F(WorldSettingsTest, CollisionShapeElementsAreReadByTheShapeAndRegisteredAtTheirEnd) {
    const char* flags[] = {"value", "1", nullptr};
    const char* v1[] = {"x", "0", "y", "0", "z", "0", nullptr};
    const char* v2[] = {"x", "1", "y", "0", "z", "0", nullptr};
    // v3 has no z, so its element fails and reports the missing attribute.
    const char* v3[] = {"x", "0", "y", "2", nullptr};
    world_->StartElement("CollisionTriangle", nullptr);
    EXPECT_TRUE(world_->StartElement("flags", flags));
    EXPECT_TRUE(world_->StartElement("v1", v1));
    EXPECT_TRUE(world_->StartElement("v2", v2));
    EXPECT_FALSE(world_->StartElement("v3", v3));
    // Shape elements only fill the pending triangle; nothing is registered before EndElement.
    EXPECT_EQ(world_->GetCollisionTriangleCount(), 0);
    world_->EndElement("CollisionTriangle");
    // Despite v3's failure, the triangle and its twin are both registered at the end.
    ASSERT_EQ(world_->GetCollisionTriangleCount(), 2);
    // Flags value 1 is read as the no-physics flag on the stored triangle.
    EXPECT_TRUE(world_->GetCollisionTriangle(0)->m_NoPhysics);
    EXPECT_FLOAT_EQ(world_->GetCollisionTriangle(0)->m_Corners[1].x, 1.0f);
    EXPECT_EQ(Messages(), std::vector<std::string>{"'z' attribute not found in 'v3' section.\nPlease update your XML file"});
}

}  // namespace
