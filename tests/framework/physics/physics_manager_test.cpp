// The physics manager: its "Physics" section, the instances it places in
// the level's physics world, and the mouse grab's force.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framework/dynamics/model_dynamics.h"
#include "framework/input/input.h"
#include "framework/models/model.h"
#include "framework/physics/physics_manager.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/vector_ops.h"
#include "physics/body/body_def.h"
#include "physics/body/body_obj.h"
#include "physics/context/dyn.h"
#include "physics/context/part_def.h"
#include "physics/volume/volume.h"
#include "tests/framework/physics/physics_level.h"
#include "tests/graphics/core/counting_allocator.h"

namespace physics_manager_test {

using frameworktest::PhysicsLevelTest;

// The cases expect GrabForce(target, grab) to be 200 times target minus grab, with its length
// capped at 1000: an offset of (1.2, 1.6, 0) has length 2 and gives 400, an offset of length 5
// gives exactly 1000, and (6, 0, 8) of length 10 would give 2000 and is capped to 1000.
TEST(GrabForce, IsTwoHundredTimesTheOffsetCappedAtOneThousandAtAnyDistance) {
    struct Case {
        const char* what;
        QfVector3 offset;
        float length;
    };
    const float big = std::numeric_limits<float>::max();
    const Case cases[] = {
        {"none", {0, 0, 0}, 0.0f},
        {"half a unit", {0, 0.5f, 0}, 100.0f},
        {"two units", {2, 0, 0}, 400.0f},
        {"two units slanted", {1.2f, 1.6f, 0}, 400.0f},
        {"five units, at the cap", {0, 0, -5}, 1000.0f},
        {"ten units, capped", {6, 0, 8}, 1000.0f},
        {"a thousand units", {0, -1000, 0}, 1000.0f},
        {"beyond the float range once multiplied", {big, big, 0}, 1000.0f},
    };
    const QfVector3 grab{0.25f, 1.0f, -3.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the overflow case the grab point is zero and the target is the raw offset, so their
        // difference is exactly (big, big, 0); times 200 that is infinite before any cap.
        const QfVector3 target = c.offset.x == big ? c.offset : QfV3Add(grab, c.offset);
        const QfVector3 force = GrabForce(target, c.offset.x == big ? QfVector3{} : grab);
        const float length = std::sqrt(QfV3Dot(force, force));
        ASSERT_TRUE(std::isfinite(length));
        // The tolerance grows with the expected length, so it is 1e-3 for short forces and 1.0 at
        // the cap of 1000.
        EXPECT_NEAR(length, c.length, 1e-3f * std::max(1.0f, c.length));
        // Along the offset.
        const float offsetLength = std::sqrt(QfV3Dot(c.offset, c.offset) / 4.0f) * 2.0f;
        if (c.length > 0.0f && std::isfinite(offsetLength)) {
            // The cosine between the force and the offset must be 1, meaning the force points
            // along the offset and not merely has the right length.
            EXPECT_NEAR(QfV3Dot(force, c.offset) / (length * offsetLength), 1.0f, 1e-4);
        }
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN target is expected to give no force at all.
    const QfVector3 none = GrabForce(QfVector3{nan, 0, 0}, grab);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
}

class PhysicsManagerTest : public PhysicsLevelTest {
protected:
    void SetUp() override {
        PhysicsLevelTest::SetUp();
        // TearDown destroys this singleton and the input singleton before the level goes, so every
        // test gets its own manager.
        manager_ = CPhysicsManager::GetInstance();
    }
    void TearDown() override {
        CPhysicsManager::Destroy();
        CInput::DestroyInstance();
        PhysicsLevelTest::TearDown();
    }

    // The attributes are name and value pairs; a nullptr is appended as the terminator, and since
    // the vector is passed by value the caller's list is left unchanged.
    bool Element(const char* name, std::vector<const char*> attributes = {}) {
        attributes.push_back(nullptr);
        return manager_->StartElement(name, attributes.data());
    }

    // The models the manager registered (the level's prop comes first).
    CModel* Instance(int i) const { return gWorld->GetModel(1 + i); }
    // The model holds its body in m_PhysicsBody, which is cast back to the body object here.
    static QfpBodyObj* Body(const CModel* model) { return reinterpret_cast<QfpBodyObj*>(model->m_PhysicsBody); }

    CPhysicsManager* manager_ = nullptr;
};

TEST_F(PhysicsManagerTest, ModelsSectionDefinesSphereAndBoxTypesAndRefusesBrokenOnes) {
    ASSERT_TRUE(Element("Models"));
    struct Case {
        const char* what;
        const char* element;
        std::vector<const char*> attributes;
        bool answer;
    };
    // The cases show that attribute order matters (a sphere listing its clump before its name is
    // refused), that a box needs every one of dx, dy, dz, mass, slide and bounce, and that an
    // unknown element is answered true without defining anything.
    const std::vector<Case> cases = {
        {"sphere", "Sphere", {"name", "Ball", "clumpFilename", "models/ball.qfm", "radius", "9", "mass", "1"}, true},
        {"box", "box",
         {"name", "Crate", "clumpFilename", "models/crate.qfm", "dx", "0.5", "dy", "0.25", "dz", "0.75", "mass", "12",
          "slide", "0.6", "bounce", "0.1"},
         true},
        {"sphere without a name", "Sphere", {"clumpFilename", "models/ball.qfm"}, false},
        {"sphere with the clump first", "Sphere", {"clumpFilename", "models/ball.qfm", "name", "Ball"}, false},
        {"box without its bounce", "Box",
         {"name", "Short", "clumpFilename", "models/crate.qfm", "dx", "1", "dy", "1", "dz", "1", "mass", "1", "slide",
          "1"},
         false},
        {"name without a value", "Sphere", {"name", nullptr}, false},
        {"other elements", "Cylinder", {"name", "Can"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Element(c.element, c.attributes), c.answer);
    }
    // Refused definitions add no message.
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(manager_->m_TypeCount, 2);
    const CPhysicsManager::SModelType& ball = manager_->m_Types[0];
    EXPECT_STREQ(ball.name, "Ball");
    EXPECT_STREQ(ball.clumpFile, "models/ball.qfm");
    const QfpVolume* sphere = ball.bodyDef->partDef.volume;
    EXPECT_EQ(sphere->volumeClass->type, qfpVOLUMESPHERE);
    // The sphere's given radius of 9 and mass of 1 are not what is stored: the definition has
    // radius 0.5, friction 1, restitution 0.5 and a mass near 30.
    EXPECT_EQ(sphere->radius, 0.5f);
    EXPECT_EQ(sphere->friction, 1.0f);
    EXPECT_EQ(sphere->restitution, 0.5f);
    EXPECT_NEAR(ball.bodyDef->partDef.mass, 30.0f, 1e-4);
    const QfpVolume* box = manager_->m_Types[1].bodyDef->partDef.volume;
    EXPECT_EQ(box->volumeClass->type, qfpVOLUMEBOX);
    EXPECT_EQ(box->shape.words[0], 0.5f);
    EXPECT_EQ(box->shape.words[1], 0.25f);
    EXPECT_EQ(box->shape.words[2], 0.75f);
    // The box gets a fixed rounding radius of 0.001, while slide becomes its friction and bounce
    // its restitution.
    EXPECT_EQ(box->radius, 0.001f);
    EXPECT_EQ(box->friction, 0.6f);
    EXPECT_EQ(box->restitution, 0.1f);
    EXPECT_NEAR(manager_->m_Types[1].bodyDef->partDef.mass, 12.0f, 1e-4);
    EXPECT_TRUE(manager_->EndElement("Models"));
    // After EndElement("Models") a sphere is still answered true but adds no type, as the count of
    // 2 shows.
    EXPECT_FALSE(manager_->m_InModels);
    // Types are defined only inside "Models".
    EXPECT_TRUE(Element("Sphere", {"name", "Late", "clumpFilename", "models/ball.qfm"}));
    EXPECT_EQ(manager_->m_TypeCount, 2);
}

TEST_F(PhysicsManagerTest, MoreThanThirtyTwoTypesAreRefusedWithAMessage) {
    Element("Models");
    for (int i = 0; i < CPhysicsManager::kMaxModelTypes; ++i) {
        const std::string name = "Ball" + std::to_string(i);
        ASSERT_TRUE(Element("Sphere", {"name", name.c_str(), "clumpFilename", "models/ball.qfm"}));
    }
    // The thirty-third definition is refused with exactly one message, and the table keeps the
    // first 32.
    EXPECT_FALSE(Element("Sphere", {"name", "Extra", "clumpFilename", "models/ball.qfm"}));
    EXPECT_EQ(manager_->m_TypeCount, 32);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("Too many physics models"), std::string::npos);
}

TEST_F(PhysicsManagerTest, LongNamesAreCutToTheTablesWidth) {
    const std::string longName(400, 'n');
    Element("Models");
    EXPECT_TRUE(Element("Sphere", {"name", longName.c_str(), "clumpFilename", longName.c_str()}));
    // The name is cut to 63 characters and the clump file to 255; the radius is still the fixed
    // 0.5.
    EXPECT_EQ(std::string(manager_->m_Types[0].name).size(), 63u);
    EXPECT_EQ(std::string(manager_->m_Types[0].clumpFile).size(), 255u);
    EXPECT_EQ(manager_->m_Types[0].bodyDef->partDef.volume->radius, 0.5f);
}

TEST_F(PhysicsManagerTest, InstancesArePlacedTurnedAndSimulatedAndTheTypesReleasedAtTheEnd) {
    Element("Models");
    Element("Box", {"name", "Crate", "clumpFilename", "models/crate.qfm", "dx", "0.5", "dy", "0.5", "dz", "0.5",
                    "mass", "10", "slide", "0.8", "bounce", "0"});
    Element("Sphere", {"name", "Ball", "clumpFilename", "models/ball.qfm"});
    manager_->EndElement("Models");
    ASSERT_TRUE(Element("Instances"));
    // The instance names "crate" in lower case and still finds the type "Crate", while the model
    // keeps the name as written, as the later GetName check shows.
    EXPECT_TRUE(Element("Instance", {"model", "crate", "px", "-1", "py", "0.5", "pz", "2", "ox", "0", "oy", "1",
                                     "oz", "0", "angle", "90"}));
    EXPECT_TRUE(Element("Instance", {"model", "Ball", "px", "0", "py", "4", "pz", "-2", "ox", "0", "oy", "1", "oz",
                                     "0", "angle", "0"}));
    // An instance with no "model" attribute is refused without a message.
    EXPECT_FALSE(Element("Instance", {"name", "Ball", "px", "0", "py", "1", "pz", "0"}));
    EXPECT_TRUE(Messages().empty());
    // An unknown model is said, and ends the section: what follows is not
    // placed.
    EXPECT_FALSE(Element("Instance", {"model", "Barrel", "px", "0", "py", "1", "pz", "0"}));
    EXPECT_FALSE(Element("Instance", {"model", "Ball", "px", "0", "py", "1", "pz", "0"}));
    EXPECT_TRUE(manager_->EndElement("Instances"));
    // EndElement("Instances") releases every type's body definition.
    EXPECT_EQ(manager_->m_Types[0].bodyDef, nullptr);
    EXPECT_EQ(manager_->m_Types[1].bodyDef, nullptr);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"'Barrel' is no model of the 'Models' section.\nPlease update your XML file"});
    qfwin32::MessageBoxReset();

    // The level's prop plus the two placed instances.
    ASSERT_EQ(gWorld->GetModelCount(), 3);
    EXPECT_EQ(ObjectCount(), 2);
    CModel* crate = Instance(0);
    CModel* ball = Instance(1);
    EXPECT_STREQ(crate->GetName(), "crate");
    EXPECT_EQ(crate->m_RayTestTarget, 1);
    ASSERT_NE(Body(crate), nullptr);
    // The body moves the model's frame: placed, turned a quarter about +y.
    const QfMatrix* m = QfFrameGetMatrix(crate->GetFrame());
    EXPECT_NEAR(m->pos.x, -1.0f, 1e-5);
    EXPECT_NEAR(m->pos.y, 0.5f, 1e-5);
    EXPECT_NEAR(m->pos.z, 2.0f, 1e-5);
    EXPECT_NEAR(m->right.z, -1.0f, 1e-5);
    EXPECT_NEAR(m->at.x, 1.0f, 1e-5);
    // The model's frame matrix and the body part's frame are the same matrix, so moves of the body
    // show in the model without copying.
    EXPECT_EQ(Body(crate)->object.parts[0].frame, m);
    // An angle of 0 keeps the definition's orientation.
    const QfMatrix* b = QfFrameGetMatrix(ball->GetFrame());
    EXPECT_EQ(b->right.x, 1.0f);
    EXPECT_EQ(b->at.z, 1.0f);

    // The ball falls onto the floor and comes to lie on it.
    Run(150, 1.0f / 60.0f);
    EXPECT_NEAR(QfFrameGetMatrix(ball->GetFrame())->pos.y, 0.5f, 0.05f);
    EXPECT_NEAR(QfFrameGetMatrix(crate->GetFrame())->pos.y, 0.5f, 0.05f);
}

TEST_F(PhysicsManagerTest, AnInstanceThePhysicsWorldHasNoRoomForIsRefusedWithItsMessageOnceAndEndsTheSection) {
    // A level whose physics world registers three bodies.
    delete gWorld;
    gWorld = new CGameWorld(1.0f);
    const char* bodies[] = {"maxRegistered", "3", "maxActive", "3", nullptr};
    gWorld->StartElement("PhysicsGlobalSettings", nullptr);
    // The physics settings are given to the game world before the level is loaded, limiting that
    // level's physics world to three registered bodies.
    ASSERT_TRUE(gWorld->StartElement("Bodies", bodies));
    gWorld->EndElement("PhysicsGlobalSettings");
    ASSERT_TRUE(gWorld->LoadWorldFile(MakeLevel(frameworktest::TwoWallLevel()).c_str(), kWorldDrawNormal));
    Element("Models");
    Element("Sphere", {"name", "Ball", "clumpFilename", "models/ball.qfm"});
    Element("Instances");
    // The fourth finds no room and ends the section: the instances after it
    // are refused before anything is made for them.
    for (int i = 0; i < 6; ++i) {
        const std::string x = std::to_string(2 * i);
        // The allocation count is taken before each instance; it is compared only for the fifth
        // and sixth, since the fourth may allocate before finding the world full.
        const int64_t allocations = QfCountingAllocator::allocations;
        EXPECT_EQ(Element("Instance", {"model", "Ball", "px", x.c_str(), "py", "3", "pz", "-2", "ox", "0", "oy", "1",
                                       "oz", "0", "angle", "0"}),
                  i < 3)
            << i;
        if (i > 3) {
            EXPECT_EQ(QfCountingAllocator::allocations, allocations) << i;
        }
    }
    manager_->EndElement("Instances");
    EXPECT_EQ(ObjectCount(), 3);
    int models = 0;
    // Empty slots are skipped, so this counts only the models still registered.
    for (int i = 0; i < gWorld->GetModelCount(); ++i) models += gWorld->GetModel(i) != nullptr ? 1 : 0;
    EXPECT_EQ(models, 1 + 3) << "the refused instance's model left the world";
    const std::string full =
        "Too many physics objects.\nPlease increase 'maxRegistered' in the 'PhysicsGlobalSettings' section of your XML "
        "file";
    EXPECT_EQ(Messages(), std::vector<std::string>{full});
    Run(10, 1.0f / 60.0f);

    // The full table is told once for the physics world: the bodies of the
    // sections after it (the soldiers' carriers) are refused without a word,
    // until the next physics world is full in turn.
    const std::string level = MakeLevel(frameworktest::TwoWallLevel());
    std::vector<std::unique_ptr<CModelDynamics>> carriers;
    // In the first pass the world is already full, so no carrier gets a sphere model and no new
    // message appears; after ReleaseAll and a reload the new world takes three bodies again, and
    // the fourth carrier raises the message a second time.
    for (int world = 0; world < 2; ++world) {
        if (world > 0) {
            gWorld->ReleaseAll();
            ASSERT_TRUE(gWorld->LoadWorldFile(level.c_str(), kWorldDrawNormal));
        }
        for (int i = 0; i < 5; ++i) {
            const QfVector3 place{2.0f * static_cast<float>(i), 3.0f, 2.0f};
            carriers.push_back(std::make_unique<CModelDynamics>());
            // Each carrier is attached with no model at a point 2 m apart along x.
            carriers.back()->Attach(nullptr, &place);
            EXPECT_EQ(carriers.back()->m_SphereModel != nullptr, world > 0 && i < 3) << world << " " << i;
        }
        EXPECT_EQ(ObjectCount(), 3);
        EXPECT_EQ(Messages(), std::vector<std::string>(1 + world, full)) << world;
        Run(10, 1.0f / 60.0f);
    }
}

// The picker double: the point (and model) it answers, or nothing.
struct PickerDouble : IGrabPicker {
    bool hit = false;
    QfVector3 point{};
    CModel* model = nullptr;
    int calls = 0;
    // Counts every call; on a hit it writes the point and model into whichever outputs are
    // non-null, and it never writes the second output.
    bool PickUnderPointer(QfVector3* out, QfVector3*, CModel** outModel) override {
        ++calls;
        if (!hit) return false;
        if (out != nullptr) *out = point;
        if (outModel != nullptr) *outModel = model;
        return true;
    }
};

class PhysicsGrabTest : public PhysicsManagerTest {
protected:
    void SetUp() override {
        PhysicsManagerTest::SetUp();
        if (HasFatalFailure()) return;
        Element("Models");
        Element("Box", {"name", "Crate", "clumpFilename", "models/crate.qfm", "dx", "0.5", "dy", "0.5", "dz", "0.5",
                        "mass", "10", "slide", "0.8", "bounce", "0"});
        manager_->EndElement("Models");
        Element("Instances");
        // The crate's centre is at (-2, 0.5, 0) with half extents of 0.5, so its top face lies at
        // y = 1.
        ASSERT_TRUE(Element("Instance", {"model", "Crate", "px", "-2", "py", "0.5", "pz", "0"}));
        manager_->EndElement("Instances");
        crate_ = Instance(0);
        manager_->SetPicker(&picker_);
        input_ = CInput::GetInstance();
    }

    // The force gathered on the crate's rigid body for the next step.
    QfVector3 Force() const {
        // Reads the linear force gathered for the crate's dynamics entry in the manager's force
        // and torque array, at the entry's own index.
        QfpDyn* dyn = Body(crate_)->object.parts[0].dyn;
        return dyn->manager->dynArrays.forceTorque.data[dyn->index].linear.v;
    }

    CModel* crate_ = nullptr;
    CInput* input_ = nullptr;
    PickerDouble picker_;
};

TEST_F(PhysicsGrabTest, PullsTheGrabbedSpotTowardThePointUnderThePointer) {
    // The grab spot: the crate's top face, off centre.
    picker_.hit = true;
    picker_.point = QfVector3{-1.75f, 1.0f, 0.0f};
    picker_.model = crate_;
    input_->m_Grab = 1;
    input_->m_PointerX = 12.0f;
    manager_->Update(0.02f);
    ASSERT_TRUE(manager_->m_Grabbing);
    EXPECT_EQ(manager_->m_GrabbedModel, crate_);
    EXPECT_EQ(manager_->m_GrabbedBody, Body(crate_));
    EXPECT_EQ(manager_->m_GrabPointerX, 12.0f);
    // The grab spot (-1.75, 1, 0) minus the unturned crate's centre (-2, 0.5, 0) gives the local
    // point (0.25, 0.5, 0).
    EXPECT_NEAR(manager_->m_LocalGrabPoint.x, 0.25f, 1e-5);
    EXPECT_NEAR(manager_->m_LocalGrabPoint.y, 0.5f, 1e-5);
    const QfVector3 before = Force();
    EXPECT_EQ(before.y, 0.0f);  // the first frame only grabs

    struct Case {
        QfVector3 target;
        QfVector3 force;
    };
    // A target 2 above the grab spot gives 200 × 2 = 400 on y; a target 10 along z would give 2000
    // and is capped to 1000.
    const Case cases[] = {{{-1.75f, 3.0f, 0.0f}, {0, 400, 0}}, {{-1.75f, 1.0f, 10.0f}, {0, 0, 1000}}};
    for (const Case& c : cases) {
        picker_.point = c.target;
        // During a held grab the picked model is not needed, so only the point is supplied.
        picker_.model = nullptr;
        const QfVector3 start = Force();
        manager_->Update(0.02f);
        const QfVector3 added = QfV3Sub(Force(), start);
        EXPECT_NEAR(added.x, c.force.x, 1e-3);
        EXPECT_NEAR(added.y, c.force.y, 1e-3);
        EXPECT_NEAR(added.z, c.force.z, 1e-3);
        EXPECT_EQ(manager_->m_PullTarget.z, c.target.z);
    }
    // Nothing under the pointer: no pull that frame, the grab holds.
    picker_.hit = false;
    // With no hit, no force is added that frame and the grab stays in place.
    const QfVector3 start = Force();
    manager_->Update(0.02f);
    EXPECT_EQ(QfV3Sub(Force(), start).z, 0.0f);
    EXPECT_TRUE(manager_->m_Grabbing);
    // Releasing the key ends the grab.
    input_->m_Grab = 0;
    manager_->Update(0.02f);
    EXPECT_FALSE(manager_->m_Grabbing);
    EXPECT_EQ(manager_->m_GrabbedModel, nullptr);
    EXPECT_EQ(manager_->m_GrabbedBody, nullptr);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(PhysicsGrabTest, EmptySpaceOrAModelWithoutABodyGrabsNothingAndTheNextFrameTriesAgain) {
    input_->m_Grab = 1;
    manager_->Update(0.02f);
    EXPECT_FALSE(manager_->m_Grabbing);
    picker_.hit = true;
    picker_.model = gWorld->GetModel(0);  // the level's prop: no body
    manager_->Update(0.02f);
    EXPECT_FALSE(manager_->m_Grabbing);
    picker_.model = crate_;
    manager_->Update(0.02f);
    EXPECT_TRUE(manager_->m_Grabbing);
    // Each of the three frames with the grab key held and nothing grabbed asks the picker again.
    EXPECT_EQ(picker_.calls, 3);
}

TEST_F(PhysicsGrabTest, BodyWithoutDynamicsShowsItsMessage) {
    picker_.hit = true;
    picker_.point = QfVector3{-2.0f, 1.0f, 0.0f};
    picker_.model = crate_;
    input_->m_Grab = 1;
    manager_->Update(0.02f);
    // Out of the world, the body cannot be activated.
    QfpMgrRemoveObject(Manager(), &Body(crate_)->object);
    manager_->Update(0.02f);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "Dynamics not allocated");
    // The body is put back into the manager so the test ends with it there again.
    QfpMgrAddObject(Manager(), &Body(crate_)->object, -1, 7);
}

}  // namespace physics_manager_test
