// The test mode's content: the shipped AI data's test soldier, made as the
// game makes him in the test mode, is put by his test brain where the test
// agent's starting point says; that point must be a start the game takes
// (on the level's floor, inside its walls), or every test soldier starts
// under the floor and falls.
#include <gtest/gtest.h>

#include <string>

#include "ai/core/brains/brain.h"
#include "ai/core/engine/flat_api.h"
#include "ai/core/entities/entity.h"
#include "demo/ai_classes/demo_class_registrations.h"
#include "demo/application/skirmhold_application.h"
#include "demo/application/soldier_roster.h"
#include "demo/host/debug_lines.h"
#include "tests/demo/content/shipped_world_fixture.h"

namespace {

class TestModeContentTest : public demotest::ShippedWorldTest {
protected:
    void SetUp() override {
        ShippedWorldTest::SetUp();
        DebugLinesInit(1.0f);  // the test brain draws its probes
    }
    void TearDown() override {
        DebugLinesRelease();
        ShippedWorldTest::TearDown();
    }
};

TEST_F(TestModeContentTest, TheTestSoldiersStandOnTheFloorWhereTheirAgentPutsThem) {
    // The user's soldier and an enemy: in the test mode both are test
    // soldiers.
    for (const int i : {0, 1}) {
        const std::string name = SoldierEntityName(i);
        SCOPED_TRACE(name);
        const char* configName = SoldierEntityConfig(CSkirmholdApplication::kModeTest, i);
        ASSERT_NE(configName, nullptr);
        Tavo::CXmlNode* config = Tavo::AiGetEntityConfig(world, configName);
        ASSERT_NE(config, nullptr) << configName;
        Tavo::CEntity* entity = Tavo::AiCreateEntity(name.c_str(), config, Tavo::AiGetDefaultEntityFlags(), nullptr);
        Tavo::AiFreeConfig(config);
        ASSERT_NE(entity, nullptr);
        ASSERT_TRUE(Tavo::AiAddEntity(world, entity));
        Tavo::CBrain* brain = entity->GetBrain();
        ASSERT_NE(brain, nullptr);
        ASSERT_EQ(brain->GetClass(), &TestBrainDescriptor());
        // The first think puts him at the starting point: the entity's
        // centre, half a soldier above his feet.
        entity->position = Tavo::CVec3(1000.0f, 1000.0f, 1000.0f);
        ASSERT_EQ(brain->Think(), 1);
        const float height = CSkirmholdApplication::kSoldierHeight;
        const CSkirmholdApplication::CPosition feet{entity->position.x, entity->position.y - 0.5f * height,
                                                   entity->position.z};
        const char* where = CSkirmholdApplication::WhereStartLies(feet, height);
        EXPECT_EQ(where, nullptr) << "feet at (" << feet.x << ", " << feet.y << ", " << feet.z << ") lie "
                                  << (where != nullptr ? where : "");
    }
}

}  // namespace
