// Models: names, scale and heading of the frame, bounding spheres, loading
// and unloading.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/models/model.h"
#include "framework/world/game_world.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/world/world_membership.h"
#include "tests/framework/world/world_engine.h"

namespace {

using frameworktest::WorldEngineTest;

class ModelTest : public WorldEngineTest {
protected:
    void TearDown() override {
        model_.Unload();
        WorldEngineTest::TearDown();
    }

    // A clump of two atomics on frames of their own, one triangle each, the
    // second 10 m up the y axis.
    void MakeTwoAtomicClump() {
        QfClump* clump = QfClumpCreate();
        QfFrame* root = QfFrameCreate();
        QfClumpSetFrame(clump, root);
        for (int i = 0; i < 2; ++i) {
            QfGeometry* g = QfGeometryCreate(3, 1, qfGEOMETRYPOSITIONS);
            QfMorphTarget& target = g->morphTarget[0];
            target.verts[0] = {0, 0, 0};
            target.verts[1] = {1, 0, 0};
            target.verts[2] = {0, 0, 1.0f + i};
            QfGeometryTriangleSetVertexIndices(g, &g->triangles[0], 0, 1, 2);
            QfMorphTargetCalcBoundingSphere(&target, &target.boundingSphere);
            QfGeometryUnlock(g);
            QfFrame* frame = QfFrameCreate();
            const QfVector3 up{0, 10.0f * i, 0};
            QfFrameTranslate(frame, &up, qfCOMBINEREPLACE);
            QfFrameAddChild(root, frame);
            QfAtomic* atomic = QfAtomicCreate();
            QfAtomicSetGeometry(atomic, g, 0);
            QfAtomicSetFrame(atomic, frame);
            QfClumpAddAtomic(clump, atomic);
            QfGeometryDestroy(g);
        }
        model_.m_Clump = clump;
    }

    CModel model_;
};

TEST_F(ModelTest, NamesDefaultToNonameAndAreCutToFit) {
    EXPECT_STREQ(model_.GetName(), "Noname");
    EXPECT_EQ(model_.SetName("crate"), 1);
    EXPECT_STREQ(model_.GetName(), "crate");
    EXPECT_EQ(model_.SetName(nullptr), 1);
    EXPECT_STREQ(model_.GetName(), "Noname");
    const std::string longName(40, 'x');
    model_.SetName(longName.c_str());
    EXPECT_EQ(std::string(model_.GetName()), std::string(31, 'x'));
    EXPECT_EQ(model_.m_RayTestTarget, 0);
    EXPECT_EQ(model_.m_Visible, 1);
    EXPECT_EQ(model_.m_InWorld, 0);
}

TEST_F(ModelTest, ScalesCompoundAndHeadingStartsTheFrameAfresh) {
    MakeTwoAtomicClump();
    const QfVector3 at{3, 4, 5};
    model_.SetPosition(&at);
    model_.SetScale(1.0f);
    model_.SetScale(1.0f);
    const QfMatrix* m = QfFrameGetMatrix(model_.GetFrame());
    EXPECT_NEAR(m->right.x, 0.002f * 0.002f, 1e-9);
    EXPECT_NEAR(m->up.y, 0.002f * 0.002f, 1e-9);
    model_.SetHeading(90.0f);
    EXPECT_NEAR(m->right.x, 0.0f, 1e-6);
    EXPECT_NEAR(std::fabs(m->right.z), 0.002f, 1e-6);
    EXPECT_NEAR(m->up.y, 0.002f, 1e-6);
    EXPECT_FLOAT_EQ(m->pos.x, 3.0f);
    EXPECT_FLOAT_EQ(m->pos.z, 5.0f);
    model_.SetScale(2.0f);
    model_.SetHeading(0.0f);
    EXPECT_NEAR(m->right.x, 0.004f, 1e-6);
}

TEST_F(ModelTest, BoundingSphereIsTheLastAtomics) {
    EXPECT_EQ(model_.GetBoundingSphere(), nullptr);
    EXPECT_EQ(model_.GetFirstAtomic(), nullptr);
    MakeTwoAtomicClump();
    QfFrameSyncDirty();
    std::vector<QfAtomic*> walked;
    QfClumpForEachAtomic(
        model_.GetClump(),
        [](QfAtomic* atomic, void* data) {
            static_cast<std::vector<QfAtomic*>*>(data)->push_back(atomic);
            return atomic;
        },
        &walked);
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_EQ(model_.GetFirstAtomic(), walked[0]);
    const QfSphere* sphere = model_.GetBoundingSphere();
    ASSERT_EQ(sphere, QfAtomicGetWorldBoundingSphere(walked[1]));
    // The two spheres stand 10 m apart: the second one's is answered.
    EXPECT_NEAR(std::fabs(sphere->center.y - QfAtomicGetWorldBoundingSphere(walked[0])->center.y), 10.0f, 1e-4);
}

TEST_F(ModelTest, LoadReadsTheFirstClumpOrSaysWhichFileFailed) {
    const std::string level = MakeLevel(frameworktest::TwoWallLevel());
    ASSERT_EQ(model_.Load(level.c_str()), 1);
    EXPECT_NE(model_.GetClump(), nullptr);
    EXPECT_NE(model_.GetFirstAtomic(), nullptr);
    EXPECT_TRUE(Messages().empty());
    CModel missing;
    EXPECT_EQ(missing.Load("models/none.qfm"), 0);
    EXPECT_EQ(missing.GetClump(), nullptr);
    // The reader's reason follows on the next line.
    EXPECT_EQ(Messages(), std::vector<std::string>{"Can not load clump in file models/none.qfm\n please check your data\n"
                                                   "the file does not open: Unable to open the file: no such file"});
}

TEST_F(ModelTest, WorldKeepsVisibleModelsInItsFirstWorldAndUnloadLeavesIt) {
    const std::string level = MakeLevel(frameworktest::TwoWallLevel());
    gWorld = new CGameWorld(1.0f);
    EXPECT_FALSE(gWorld->AddModel(&model_));  // no world loaded yet
    ASSERT_TRUE(gWorld->LoadWorldFile(level.c_str(), kWorldDrawNormal));
    auto* model = new CModel();
    ASSERT_EQ(model->Load(level.c_str()), 1);
    ASSERT_TRUE(gWorld->AddModel(model));
    EXPECT_EQ(QfClumpGetWorld(model->GetClump()), gWorld->GetWorld(0));
    EXPECT_TRUE(model->SetVisible(false));
    EXPECT_EQ(model->m_InWorld, 0);
    EXPECT_EQ(QfClumpGetWorld(model->GetClump()), nullptr);
    EXPECT_TRUE(model->SetVisible(true));
    EXPECT_EQ(model->m_InWorld, 1);
    // Unload leaves the world; the slot is freed and taken again.
    model->Unload();
    EXPECT_EQ(gWorld->GetModel(1), nullptr);
    delete model;
    auto* again = new CModel();
    ASSERT_EQ(again->Load(level.c_str()), 1);
    ASSERT_TRUE(gWorld->AddModel(again));
    EXPECT_EQ(gWorld->GetModel(1), again);
    EXPECT_EQ(gWorld->GetModelCount(), 2);
    // A hidden model (out of the graphics world) leaves the table as well
    // when unloaded: its owner may delete it, and the world's release at
    // shut-down does not reach it again.
    again->SetVisible(false);
    again->Unload();
    EXPECT_EQ(gWorld->GetModel(1), nullptr);
    delete again;
    EXPECT_TRUE(gWorld->RemoveModel(&model_));  // never registered: nothing to do
    EXPECT_FALSE(gWorld->RemoveModel(nullptr));
    EXPECT_FALSE(model_.SetVisible(true));  // not registered
    // The world's release (in the teardown) finds no deleted model to
    // unload again.
}

}  // namespace
