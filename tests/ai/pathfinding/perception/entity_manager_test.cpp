// The entity manager on the host stub's boxes: perception, enemies,
// hearing, the nearest-entity scan and the shared pair tables.
#include "ai/core/config/xml_node.h"
#include "ai/pathfinding/perception/entity_manager.h"

#include <cmath>

#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/flat_api.h"
#include "ai/core/memory/pooled_list.h"
#include "ai/core/engine/world.h"
#include "ai/pathfinding/perception/entity_pair_tables.h"
#include "tests/ai/pathfinding/perception_fixture.h"
#include "tests/support/aihost/host_memory.h"
#include "tests/support/aihost/host_world.h"

namespace Tavo {
namespace {

using perception::PerceptionTest;

class EntityManagerTest : public PerceptionTest {
protected:
    void SetUp() override {
        PerceptionTest::SetUp();
        // A tall wall across the view, 4 to 4.5 m ahead of the origin.
        aihost::World().boxes.push_back({{-1.0f, -1.0f, 4.0f}, {1.0f, 3.0f, 4.5f}});
    }
};

TEST_F(EntityManagerTest, PerceptionOnTheHostBoxes) {
    // The watcher at the origin looks along +z: 45 degrees either side, 10 m.
    CEntity* watcher = Spawn("Watcher", CVec3(0, 0, 0));
    ASSERT_NE(watcher, nullptr);
    CEntityManager* manager = ManagerOf(watcher);
    ASSERT_NE(manager, nullptr);
    struct Case {
        const char* name;
        CVec3 position;
        bool visible;
        bool blocked;
    };
    const Case cases[] = {
        {"visible", CVec3(2.5f, 0, 6), true, false},
        {"hidden behind the wall", CVec3(0, 0, 6), false, true},
        {"out of range", CVec3(5, 0, 14), false, false},
        {"behind", CVec3(0, 0, -5), false, false},
        {"outside the cone", CVec3(5, 0, 1), false, false},
    };
    double t = 1.0;
    CEntity* other = Spawn("Foe", CVec3(0, 0, 0));
    ASSERT_NE(other, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Move(other, c.position);
        t += 1.0;  // beyond both delays
        Frame(t);
        const CEntityInfo* info = manager->GetEntityInfo(other);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->visible, c.visible ? 1 : 0);
        EXPECT_EQ(info->lineOfSightBlocked, c.blocked ? 1 : 0);
        EXPECT_FLOAT_EQ(info->distance, std::sqrt(Vec3LengthSquared(c.position)));
        EXPECT_EQ(info->enemy, 1);
        EXPECT_FLOAT_EQ(info->nextInformationTime, static_cast<float>(t) + 0.1f);
        EXPECT_FLOAT_EQ(info->nextVisibilityTime, static_cast<float>(t) + 0.1f);
    }
    // Without a visual acuteness the free line of sight is enough.
    CEntity* blind = Spawn("Blind", CVec3(0, 0, 0));
    Frame(t += 1.0);
    Move(other, CVec3(0, 0, -5));
    EXPECT_EQ(ManagerOf(blind)->GetEntityInfo(other)->visible, 1);
    Move(other, CVec3(0, 0, 6));
    Frame(t += 1.0);
    EXPECT_EQ(ManagerOf(blind)->GetEntityInfo(other)->visible, 0);
}

TEST_F(EntityManagerTest, EnemiesNeedTwoDifferentKnownSides) {
    CEntity* watcher = Spawn("Watcher", CVec3(0, 0, 0));
    struct Case {
        const char* definition;
        int enemy;
    };
    const Case cases[] = {{"Friend", 0}, {"Foe", 1}, {"Neutral", 0}, {"Plain", 0}, {"Rock", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        CEntity* other = Spawn(c.definition, CVec3(3, 0, 0));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(ManagerOf(watcher)->GetEntityInfo(other)->enemy, c.enemy);
        // The other way round: a side of -1 or none sees no enemy either.
        if (ManagerOf(other) != nullptr) {
            EXPECT_EQ(ManagerOf(other)->GetEntityInfo(watcher)->enemy, c.enemy);
        }
    }
}

TEST_F(EntityManagerTest, OnlyEntitiesCarryingTheFlagBitAreKnown) {
    CEntity* watcher = Spawn("Watcher", CVec3(0, 0, 0));
    ASSERT_NE(CEntityManager::Descriptor().GetFlagBit(), 0u);
    CEntity* hidden = Spawn("Foe", CVec3(0, 0, 3), 0.0f, ~CEntityManager::Descriptor().GetFlagBit());
    ASSERT_NE(hidden, nullptr);
    const CEntityInfo* info = ManagerOf(watcher)->GetEntityInfo(hidden);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->nextInformationTime, 0.0f);  // never refreshed
    EXPECT_EQ(ManagerOf(watcher)->FindNearestEnemy(), nullptr);
    EXPECT_EQ(ManagerOf(watcher)->GetEntityInfo(watcher)->nextInformationTime, 0.0f);  // not itself
    EXPECT_EQ(ManagerOf(watcher)->GetEntityInfo(nullptr), &ManagerOf(watcher)->GetEntityInfo(nullptr)[0]);
}

TEST_F(EntityManagerTest, PairsAreComputedOnceForBothPartnersWithinTheDelay) {
    CEntity* watcher = Spawn("Watcher", CVec3(0, 0, 0));
    CEntity* foe = Spawn("Foe", CVec3(2.5f, 0, 6));
    int& calls = aihost::World().segmentClears;
    calls = 0;
    Frame(2.0);
    ManagerOf(watcher)->GetEntityInfo(foe);
    EXPECT_EQ(calls, 1);
    ManagerOf(watcher)->GetEntityInfo(foe);  // same frame: nothing due
    EXPECT_EQ(calls, 1);
    Frame(2.2);  // records due again, the pair is still valid
    ManagerOf(watcher)->GetEntityInfo(foe);
    ManagerOf(foe)->GetEntityInfo(watcher);  // the partner shares the pair
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ManagerOf(foe)->GetEntityInfo(watcher)->lineOfSightBlocked, 0);
    Frame(2.6);  // beyond ComputeCommonInfoDelay
    ManagerOf(foe)->GetEntityInfo(watcher);
    EXPECT_EQ(calls, 2);
    // The distance follows the same rule: a move within the delay is not seen.
    Move(foe, CVec3(0, 0, 3));
    Frame(2.8);
    EXPECT_FLOAT_EQ(ManagerOf(watcher)->GetEntityInfo(foe)->distance, 6.5f);
    Frame(3.2);
    EXPECT_FLOAT_EQ(ManagerOf(watcher)->GetEntityInfo(foe)->distance, 3.0f);
    // Update forgets it all.
    ManagerOf(watcher)->Update();
    EXPECT_EQ(ManagerOf(watcher)->GetEntityInfo(nullptr)[GetEntitySlot(foe)].distance, 0.0f);
}

TEST_F(EntityManagerTest, APairOnlyMovesWhenTheTaskIsGranted) {
    ShutDown();
    aihost::World().boxes.clear();
    ASSERT_NE(MakeWorld(perception::PerceptionConfig(16, "0")), nullptr);  // never granted
    Frame(1.0);
    CEntity* watcher = Spawn("Watcher", CVec3(0, 0, 0));
    CEntity* foe = Spawn("Foe", CVec3(0, 0, 5));
    const CEntityInfo* info = ManagerOf(watcher)->GetEntityInfo(foe);
    EXPECT_EQ(aihost::World().segmentClears, 0);
    EXPECT_EQ(info->distance, 0.0f);
    EXPECT_EQ(info->lineOfSightBlocked, 1);  // the table's first value
    EXPECT_EQ(info->visible, 0);
}

TEST_F(EntityManagerTest, FindNearestEnemyScansEveryKnownEntity) {
    CEntity* watcher = Spawn("Watcher", CVec3(0, 0, 0));
    CEntity* far = Spawn("Foe", CVec3(0, 0, 9));
    CEntity* nearFriend = Spawn("Friend", CVec3(1, 0, 0));
    CEntity* nearFoe = Spawn("Foe", CVec3(0, 0, -3));
    CEntityManager* m = ManagerOf(watcher);
    EXPECT_EQ(m->FindNearestEnemy(), nearFoe);
    EXPECT_EQ(m->GetNearest(CEntityManager::kNearest), nearFriend);
    // Asked again in the same frame, with nothing due: the same answer.
    EXPECT_EQ(m->FindNearestEnemy(), nearFoe);
    EXPECT_EQ(m->GetNearest(CEntityManager::kNearest), nearFriend);
    // A removed entity is forgotten at once.
    ASSERT_TRUE(AiRemoveEntity(world, nearFriend));
    EXPECT_EQ(m->GetNearest(CEntityManager::kNearest), nullptr);
    ASSERT_TRUE(AiRemoveEntity(world, nearFoe));
    Frame(3.0);
    EXPECT_EQ(m->FindNearestEnemy(), far);
}

TEST_F(EntityManagerTest, AnEqualDistanceKeepsTheEntityFoundFirst) {
    CEntity* watcher = Spawn("Watcher", CVec3(0, 0, 0));
    CEntity* east = Spawn("Foe", CVec3(3, 0, 0));
    CEntity* west = Spawn("Foe", CVec3(-3, 0, 0));
    ASSERT_NE(east, nullptr);
    ASSERT_NE(west, nullptr);
    Frame(2.0);
    // Only a strictly smaller distance replaces a candidate, so the tie goes
    // to whichever of the two the world lists first.
    CEntity* first = nullptr;
    const CPooledList* entities = world->GetEntities();
    for (auto node = entities->First(); node != nullptr && first == nullptr; node = CPooledList::Next(node)) {
        if (node->item == east || node->item == west) first = static_cast<CEntity*>(node->item);
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ManagerOf(watcher)->FindNearestEnemy(), first);
    EXPECT_EQ(ManagerOf(watcher)->GetNearest(CEntityManager::kNearest), first);
}

TEST_F(EntityManagerTest, UpdateClearsEverySharedPairToZero) {
    CEntity* watcher = Spawn("Watcher", CVec3(0, 0, 0));
    CEntity* hidden = Spawn("Foe", CVec3(0, 0, 6));  // behind the wall
    Frame(2.0);
    ASSERT_EQ(ManagerOf(watcher)->GetEntityInfo(hidden)->lineOfSightBlocked, 1);
    const CEntityPairTables* tables = GetEntityPairTables();
    ASSERT_NE(tables, nullptr);
    const std::int64_t p = EntityPairIndex(GetEntitySlot(watcher), GetEntitySlot(hidden));
    ASSERT_EQ(tables->lineOfSightBlocked[p], 1);
    ASSERT_GT(tables->distance[p], 0.0f);
    ManagerOf(watcher)->Update();
    // Blocked bytes too: after an update nothing is known to be blocked.
    for (std::int64_t i = 0; i < tables->pairs; ++i) {
        ASSERT_EQ(tables->lineOfSightBlocked[i], 0) << i;
        ASSERT_EQ(tables->distance[i], 0.0f) << i;
        ASSERT_EQ(tables->distanceValidUntil[i], 0.0f) << i;
        ASSERT_EQ(tables->lineOfSightValidUntil[i], 0.0f) << i;
    }
    const CEntityInfo& record = ManagerOf(watcher)->GetEntityInfo(nullptr)[GetEntitySlot(hidden)];
    EXPECT_EQ(record.lineOfSightBlocked, 0);
    EXPECT_EQ(record.nextVisibilityTime, 0.0f);
    EXPECT_EQ(record.nextInformationTime, 0.0f);
    // The next query computes the pair again.
    EXPECT_EQ(ManagerOf(watcher)->GetEntityInfo(hidden)->lineOfSightBlocked, 1);
}

TEST_F(EntityManagerTest, DistanceIsBetweenBodiesAndSightBetweenEyes) {
    CEntity* watcher = Spawn("Watcher", CVec3(0, 0, 0));
    CEntity* tall = Spawn("Foe", CVec3(0, 0, 6));
    ASSERT_NE(tall, nullptr);
    static_cast<CEntityHeight*>(watcher->GetAttribute(&CEntityHeight::Descriptor()))->value = 1.0f;
    static_cast<CEntityHeight*>(tall->GetAttribute(&CEntityHeight::Descriptor()))->value = 10.0f;
    Move(watcher, CVec3(0, 0, 0));
    Move(tall, CVec3(0, 0, 6));  // eyes at 0.9 m and 9 m: over the 3 m wall
    Frame(2.0);
    aihost::World().lastSegmentEntity = nullptr;
    const CEntityInfo* info = ManagerOf(watcher)->GetEntityInfo(tall);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(aihost::World().lastSegmentEntity, watcher);  // the asking entity's own body is skipped
    EXPECT_EQ(aihost::World().lastSegmentFlags, 1);
    EXPECT_FLOAT_EQ(info->distance, 6.0f);  // positions, not eyes
    EXPECT_EQ(info->lineOfSightBlocked, 0);
    // The body stands in the cone, its eye 53 degrees up does not.
    EXPECT_EQ(info->visible, 0);
}

TEST_F(EntityManagerTest, OneEntitySlotMakesNoPairTables) {
    ShutDown();
    ASSERT_NE(MakeWorld(perception::PerceptionConfig(1)), nullptr);
    Frame(1.0);
    CEntity* watcher = Spawn("Watcher", CVec3(0, 0, 0));
    ASSERT_NE(watcher, nullptr);
    EXPECT_EQ(GetEntityPairTables(), nullptr);
    CEntityManager* m = ManagerOf(watcher);
    EXPECT_EQ(m->GetRecordCount(), 1);
    const CEntityInfo* records = m->GetEntityInfo(nullptr);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records[0].distance, 0.0f);
    EXPECT_EQ(records[0].visible, 0);
    EXPECT_EQ(m->FindNearestEnemy(), nullptr);
}

TEST_F(EntityManagerTest, TablesLiveFromTheFirstManagerToTheLast) {
    EXPECT_EQ(GetEntityPairTables(), nullptr);
    CEntity* a = Spawn("Watcher", CVec3(0, 0, 0));
    ASSERT_NE(GetEntityPairTables(), nullptr);
    EXPECT_EQ(GetEntityPairTables()->pairs, 16 * 15 / 2);
    CEntity* b = Spawn("Foe", CVec3(0, 0, 3));
    ASSERT_TRUE(AiRemoveEntity(world, a));
    ASSERT_TRUE(DestroyEntity(a));
    EXPECT_NE(GetEntityPairTables(), nullptr);
    ASSERT_TRUE(AiRemoveEntity(world, b));
    ASSERT_TRUE(DestroyEntity(b));
    EXPECT_EQ(GetEntityPairTables(), nullptr);
}

TEST_F(EntityManagerTest, InitNeedsTheTaskAndReadsItsDelays) {
    EXPECT_TRUE(CheckManagersRegistered());
    CEntity* tuned = Spawn("Tuned", CVec3());
    ASSERT_NE(tuned, nullptr);
    EXPECT_FLOAT_EQ(ManagerOf(tuned)->GetComputeInfoDelay(), 0.25f);
    EXPECT_FLOAT_EQ(ManagerOf(tuned)->GetComputeCommonInfoDelay(), 2.0f);
    EXPECT_FLOAT_EQ(ManagerOf(Spawn("Foe", CVec3()))->GetComputeInfoDelay(), 0.1f);
    // A manager that fails its Init is dropped from its brain.
    EXPECT_EQ(ManagerOf(Spawn("Bad", CVec3())), nullptr);  // an unknown key

    ShutDown();
    qfais::AisNode noTask = qfais::AisNode::MakeElement("AIConfig");
    noTask.Attribute("MaxEntity", "4").Attribute("MaxTeam", "4").Attribute("OneMeter", "1").Attribute("Tpf", "10");
    noTask.Element("Services").Element("Service", "EM").Attribute("Class", "CEntityManager");
    noTask.Element("Brains").Element("Brain", "B").Attribute("Class", "CTestBrain").Attribute("Service", "EM");
    noTask.Element("Entities").Element("Entity", "E").Attribute("Class", "CSensingEntity")
        .Attribute("ActionClass", "CTestActionClass").Attribute("Brain", "B");
    ASSERT_NE(MakeWorld(noTask), nullptr);
    EXPECT_EQ(ManagerOf(Spawn("E", CVec3())), nullptr);
    EXPECT_EQ(GetEntityPairTables(), nullptr);  // the failed manager took them along
}

TEST_F(EntityManagerTest, HeardWhenTheOtherMadeAnAudibleSound) {
    CEntity* watcher = Spawn("Watcher", CVec3(0, 0, 0));
    CEntity* foe = Spawn("Foe", CVec3(0, 0, -5));
    EXPECT_EQ(ManagerOf(watcher)->GetEntityInfo(foe)->heard, 0);
    ASSERT_GE(Sounds()->EmitSound(CVec3(0, 0, -5), foe, kSoundCombat, 8, 1.0f), 0);
    Frame(1.5);
    EXPECT_EQ(ManagerOf(watcher)->GetEntityInfo(foe)->heard, 1);
    Frame(2.5);  // the sound is gone
    EXPECT_EQ(ManagerOf(watcher)->GetEntityInfo(foe)->heard, 0);
}

TEST(EntityPairTablesTest, CountsAndIndicesDoNotOverflow) {
    EXPECT_EQ(EntityPairCount(0), 0);
    EXPECT_EQ(EntityPairCount(1), 0);
    EXPECT_EQ(EntityPairCount(2), 1);
    EXPECT_EQ(EntityPairCount(65536), 2147450880LL);
    EXPECT_EQ(EntityPairCount(100000), 4999950000LL);
    EXPECT_EQ(EntityPairIndex(1, 0), 0);
    EXPECT_EQ(EntityPairIndex(0, 1), 0);
    EXPECT_EQ(EntityPairIndex(2, 1), 2);
    EXPECT_EQ(EntityPairIndex(99999, 99998), 4999949999LL);  // the last pair
    // Every pair of a small world has its own index below the count.
    std::vector<int> seen(EntityPairCount(9), 0);
    for (int a = 0; a < 9; ++a) {
        for (int b = 0; b < 9; ++b) {
            if (a == b) continue;
            ASSERT_EQ(EntityPairIndex(a, b), EntityPairIndex(b, a));
            ++seen[EntityPairIndex(a, b)];
        }
    }
    for (int n : seen) EXPECT_EQ(n, 2);
}

// Every allocation of making an entity with an entity manager refused in
// turn: the entity or its manager is not made and nothing is kept; a
// manager that was made knows the partner already there.
TEST_F(EntityManagerTest, RefusedAllocationsOfANewEntityFailCleanly) {
    Frame(1.0);
    CEntity* foe = Spawn("Foe", CVec3(0, 0, 3));
    ASSERT_NE(foe, nullptr);
    aihost::HostBody body;
    body.label = "late";
    CEntity* made = nullptr;
    for (const bool once : {true, false}) {
        aihost::SweepAllocationFailures(
            once,
            [&](std::size_t) {
                CXmlNode* tree = AiGetEntityConfig(world, "Watcher");
                made = tree != nullptr ? AiCreateEntity("late", tree, AiGetDefaultEntityFlags(), &body) : nullptr;
                AiFreeConfig(tree);
                if (made != nullptr && !AiAddEntity(world, made)) {
                    DestroyEntity(made);
                    made = nullptr;
                }
                if (made == nullptr) {
                    EXPECT_GT(aihost::Memory().refusals, 0u);
                    return;
                }
                made->Update();
                CEntityManager* m = ManagerOf(made);
                if (aihost::Memory().refusals == 0) {
                    ASSERT_NE(m, nullptr);
                }
                if (m != nullptr) {
                    EXPECT_NE(m->GetEntityInfo(foe), nullptr);
                }
            },
            [&] {
                if (made != nullptr) {
                    EXPECT_TRUE(AiRemoveEntity(world, made));
                    EXPECT_TRUE(DestroyEntity(made));
                    made = nullptr;
                }
            });
    }
}

}  // namespace
}  // namespace Tavo
