#include "physics/fixedvolume/fixed_volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/plugins/world/world.h"
#include "physics/volume/volume_trilist.h"
#include "tests/graphics/plugins/collision_engine.h"
#include "tests/physics/batch/batch_world.h"
#include "tests/tools/level_generator/level_fixture.h"
#include "tools/level_generator/level_file.h"
#include "tools/level_generator/level_load.h"

namespace fixed_volume_test {

// Islands written by hand: island i holds the objects of group i.
template <typename Base>
class Islands : public batch_world::WorldOver<Base> {
protected:
    void SetIslands(const std::vector<std::vector<QfpObj*>>& groups) {
        QfpIslandList& list = this->context_->pipeline->islands;
        std::int32_t used = 0;
        list.islandCount = 0;
        for (const auto& group : groups) {
            QfpIsland& island = list.islands[list.islandCount++];
            island = QfpIsland{};
            island.objects = list.objects + used;
            for (QfpObj* o : group) list.objects[used++] = o;
            island.objectCount = static_cast<std::int32_t>(group.size());
        }
    }
    std::vector<QfpContact*> Chain(std::int32_t island) {
        std::vector<QfpContact*> chain;
        for (QfpContact* c = this->context_->pipeline->islands.islands[island].firstContact; c != nullptr && chain.size() < 100;
             c = c->next) {
            chain.push_back(c);
        }
        return chain;
    }
};

class FixedVolume : public Islands<qfptest::PhysicsEngineTest> {
protected:
    void SetUp() override {
        Islands::SetUp();
        QfpFixedVolumeResetStats();
    }
    // A static unit box (half 0.5) centred at pos.
    QfpVolume* StaticBox(QfVector3 pos) {
        QfpVolume* v = Box({0.5f, 0.5f, 0.5f}, pos);
        EXPECT_NE(QfpContextAddStaticVolume(context_, v, nullptr), nullptr);
        return v;
    }
};

TEST_F(FixedVolume, BoxesWithinTheMarginArePairedAndFartherOnesAreNot) {
    ASSERT_NE(Make(), nullptr);
    QfpVolume* fixed = StaticBox({0, 0, 0});
    // Gaps along x between the static box (upper x 0.5) and each object.
    const struct {
        float gap;
        bool paired;
    } cases[] = {{0.0f, true}, {0.0099f, true}, {-0.3f, true}, {0.0102f, false}, {0.5f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        QfpObj* object = Boxes({{1.0f + c.gap, 0.0f, 0.0f}});
        QfpPipeline* p = context_->pipeline;
        p->pairCount = 0;
        EXPECT_EQ(QfpFixedVolumeMakePairs(context_, &object, 1), c.paired ? 1 : 0);
        ASSERT_EQ(p->pairCount, c.paired ? 1 : 0);
        if (c.paired) {
            EXPECT_EQ(p->pairs[0].ends[0].pointer, fixed);
            EXPECT_EQ(p->pairs[0].ends[0].part, qfpREFSTATIC);
            EXPECT_EQ(p->pairs[0].ends[1].pointer, object);
            EXPECT_EQ(p->pairs[0].ends[1].part, qfpREFWHOLEOBJECT);
            EXPECT_EQ(p->pairs[0].data, nullptr);
        }
        QfpMgrRemoveObject(context_->manager, object);
    }
}

TEST_F(FixedVolume, AGapOfExactlyTheMarginStillPairs) {
    ASSERT_NE(Make(), nullptr);
    StaticBox({0, 0, 0});
    // A margin and gaps that floats hold exactly: at most the margin pairs.
    context_->manager->farfield->margin = 0.0625f;
    for (const float side : {1.0f, -1.0f}) {
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(side * static_cast<float>(axis + 1));
            QfVector3 pos{0.0f, 0.0f, 0.0f};
            (&pos.x)[axis] = side * 1.0625f;  // 0.0625 beyond the static box on that side
            QfpObj* object = Boxes({pos});
            context_->pipeline->pairCount = 0;
            EXPECT_EQ(QfpFixedVolumeMakePairs(context_, &object, 1), 1);
            QfpMgrRemoveObject(context_->manager, object);
        }
    }
}

TEST_F(FixedVolume, EachCloseStaticVolumeGivesOnePairInSlotOrder) {
    ASSERT_NE(Make(), nullptr);
    QfpVolume* below = StaticBox({0, 0, -1.0f});
    QfpVolume* far = StaticBox({10, 0, 0});
    QfpVolume* side = StaticBox({1.0f, 0, 0});
    QfpObj* objects[] = {Boxes({{0, 0, 0}}), Boxes({{0, 5, 0}})};
    QfpPipeline* p = context_->pipeline;
    p->pairCount = 0;
    EXPECT_EQ(QfpFixedVolumeMakePairs(context_, objects, 2), 2);
    ASSERT_EQ(p->pairCount, 2);
    EXPECT_EQ(p->pairs[0].ends[0].pointer, below);
    EXPECT_EQ(p->pairs[1].ends[0].pointer, side);
    EXPECT_NE(p->pairs[1].ends[0].pointer, far);
    // Pairs already in the list stay; a full list takes no more and says so.
    EXPECT_EQ(QfpFixedVolumeMakePairs(context_, objects, 1), 2);
    EXPECT_EQ(p->pairCount, 4);
    p->pairCount = p->pairCapacity - 1;
    EXPECT_EQ(QfpFixedVolumeMakePairs(context_, objects, 1), 1);
    EXPECT_EQ(p->pairCount, p->pairCapacity);
    EXPECT_EQ(QfpFixedVolumeGetStats()->pairListFull, 1u);
}

TEST_F(FixedVolume, IslandsGainTheirStaticContactsAtTheFrontOfTheirChain) {
    ASSERT_NE(Make(), nullptr);
    Floor(0.0f);
    StaticBox({3.0f, 0.0f, 0.5f});  // a step beside the second box
    QfpObj* lone = Boxes({{0.0f, 0.0f, 0.498f}});
    QfpObj* nearStep = Boxes({{4.0f - 0.003f, 0.0f, 0.497f}});
    QfpObj* flying = Boxes({{20.0f, 0.0f, 5.0f}});
    SetIslands({{lone}, {nearStep}, {flying}});
    QfpPipeline* p = context_->pipeline;
    // A contact already on the second island's chain stays at its end.
    QfpContact* contacts = Contacts();
    contacts[0] = QfpContact{};
    contacts[0].pointCount = 1;
    p->contactCount = 1;
    p->islands.islands[1].firstContact = &contacts[0];
    EXPECT_EQ(QfpFixedVolumeCollideIsland(context_, 0), 1);
    EXPECT_EQ(p->contactCount, 2);
    EXPECT_EQ(QfpFixedVolumeCollideIsland(context_, 1), 1);
    ASSERT_EQ(p->contactCount, 4);  // the floor and the step
    EXPECT_EQ(QfpFixedVolumeCollideIsland(context_, 2), 0);
    EXPECT_EQ(Chain(0), (std::vector<QfpContact*>{&contacts[1]}));
    // Produced in order 2, 3: pushed to the front, so 3 heads the chain.
    EXPECT_EQ(Chain(1), (std::vector<QfpContact*>{&contacts[3], &contacts[2], &contacts[0]}));
    EXPECT_TRUE(Chain(2).empty());
    for (int i = 1; i < 4; ++i) EXPECT_EQ(contacts[i].pointCount, 4) << i;
    // A full contact list gives nothing, and says so.
    p->contactCount = p->contactCapacity;
    EXPECT_EQ(QfpFixedVolumeCollideIsland(context_, 0), 0);
    EXPECT_EQ(QfpFixedVolumeGetStats()->contactListFull, 1u);
}

TEST_F(FixedVolume, RestingIslandsAndEmptyTablesGetNoStaticContacts) {
    ASSERT_NE(Make(), nullptr);
    QfpObj* box = Boxes({{0.0f, 0.0f, 0.498f}});
    SetIslands({{box}});
    QfpPipeline* p = context_->pipeline;
    p->contactCount = 0;
    p->pairCount = 7;
    // No static volume: the stage does nothing at all.
    EXPECT_EQ(QfpFixedVolumeCollideIslands(p), p);
    EXPECT_EQ(p->contactCount, 0);
    EXPECT_EQ(p->pairCount, 7);
    Floor(0.0f);
    p->islands.islands[0].flags = qfpISLANDRESTING;
    QfpFixedVolumeCollideIslands(p);
    EXPECT_EQ(p->contactCount, 0);
    p->islands.islands[0].flags = 0;
    QfpFixedVolumeCollideIslands(p);
    EXPECT_EQ(p->contactCount, 1);
}

// A box resting on the floor of the generated arena (y up, floor at y = 0),
// the level's triangles as one static triangle-list volume.
class ArenaFixedVolume : public Islands<qftest::CollisionEngine> {
protected:
    void SetUp() override {
        Islands::SetUp();
        std::string error;
        ASSERT_TRUE(qflevel::GenerateLevel(leveltest::Arena(), &generated_, &error)) << error;
        ASSERT_TRUE(qflevel::LoadLevel(generated_.world, &loaded_, &error)) << error;
    }
    void TearDown() override {
        ReleaseWorld();
        qflevel::FreeLevel(&loaded_);
        Islands::TearDown();
    }
    qflevel::GeneratedLevel generated_;
    qflevel::LoadedLevel loaded_;
};

TEST_F(ArenaFixedVolume, ABoxRestingOnTheFloorTrianglesGetsFourPointsAtEqualDepth) {
    ASSERT_NE(Make(), nullptr);
    QfpVolume* level = Keep(QfpTrilistCreate(loaded_.world, qfpTRILISTWORLD));
    ASSERT_NE(level, nullptr);
    ASSERT_NE(QfpContextAddStaticVolume(context_, level, nullptr), nullptr);
    // Spots on open floor: one inside a grid cell, one across a cell's edges.
    // (The arena's props and blocks stand elsewhere.)
    const QfVector3 spots[] = {{-14.0f, 0.497f, -14.0f}, {-12.0f, 0.497f, -16.0f}};
    std::vector<QfpObj*> boxes;
    for (const QfVector3& s : spots) boxes.push_back(Boxes({s}));
    SetIslands({{boxes[0]}, {boxes[1]}});
    QfpPipeline* p = context_->pipeline;
    p->contactCount = 0;
    QfpFixedVolumeCollideIslands(p);
    EXPECT_EQ(p->batch.drops.triangles, 0u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::vector<QfpContact*> chain = Chain(i);
        ASSERT_EQ(chain.size(), 1u);
        const QfpContact& c = *chain[0];
        EXPECT_NEAR(std::fabs(c.normal.y), 1.0f, 1e-5f);
        ASSERT_EQ(c.pointCount, 4);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(c.points[k].depth, -0.003f, 1e-4f);
            EXPECT_NEAR(c.points[k].position.y, -0.0015f, 1e-3f);
            EXPECT_NEAR(std::fabs(c.points[k].position.x - spots[i].x), 0.5f, 1e-4f);
            EXPECT_NEAR(std::fabs(c.points[k].position.z - spots[i].z), 0.5f, 1e-4f);
        }
        EXPECT_EQ(c.endA.pointer, level);
        EXPECT_EQ(c.endA.part, qfpREFSTATIC);
        EXPECT_EQ(c.endB.pointer, boxes[i]);
    }
}

}  // namespace fixed_volume_test
