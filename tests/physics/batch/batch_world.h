// A physics context for the narrow-phase driver and static-volume tests:
// box objects of one or more parts filed in its world, static volumes in
// its table, and helpers that read the contacts back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "physics/batch/batch_driver.h"
#include "physics/context/context.h"
#include "physics/context/mgr.h"
#include "physics/pipeline/pipeline.h"
#include "physics/utils/aligned_memory.h"
#include "physics/volume/volume_box.h"
#include "physics/volume/volume_plane.h"
#include "tests/physics/contact/contact_scene.h"
#include "tests/physics/context/mgr_fixture.h"
#include "tests/physics/physics_test_engine.h"

namespace batch_world {

using contact_scene::At;

// An object of box parts, each placed by its volume's own frame; the far
// field files the box around all of them.
struct BoxObject {
    qfptest::FakeObject fake{0, 0, 0};
    std::vector<QfpObjPart> parts;
};

// Base is the engine fixture: the physics one, or one with the scene and
// collision plug-ins for tests over a generated level.
template <typename Base>
class WorldOver : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        qfptest::SmallWorldSettings(&settings_);
        settings_.words[qfpSETTINGSCONTACTS] = 100;
        settings_.words[qfpSETTINGSSTATICS] = 10;
    }
    void TearDown() override {
        ReleaseWorld();
        Base::TearDown();
    }
    // The context, objects and volumes; may run early and again.
    void ReleaseWorld() {
        if (context_ != nullptr) {
            for (auto& o : objects_) QfpMgrRemoveObject(context_->manager, &o->fake.obj);
            QfpContextDestroy(context_);
            context_ = nullptr;
        }
        objects_.clear();
        for (QfpVolume* v : volumes_) QfpVolumeDestroy(v);
        volumes_.clear();
    }
    QfpContext* Make() {
        const QfpBoundingBox world{{100, 100, 100}, 0, {-100, -100, -100}, 0};
        context_ = QfpContextCreate(&settings_, 1.0f, &world);
        return context_;
    }
    QfpVolume* Keep(QfpVolume* v) {
        volumes_.push_back(v);
        return v;
    }
    QfpVolume* NewVolume() {
        return Keep(static_cast<QfpVolume*>(QfpMemAlignedAlloc(sizeof(QfpVolume), 16, qfpMEMHINTOBJECT)));
    }
    QfpVolume* Box(QfVector3 half, QfVector3 pos) {
        QfpVolume* v = NewVolume();
        QfpBoxInit(v, &half);
        v->frame = At(pos);
        return v;
    }
    // A static plane through height z, facing +z.
    QfpVolume* Floor(float z) {
        QfpVolume* v = NewVolume();
        QfpVolumeInit(v, &QfpPlaneClass);
        v->frame = At({0, 0, z});
        EXPECT_NE(QfpContextAddStaticVolume(context_, v, nullptr), nullptr);
        return v;
    }
    // An object of unit boxes (half 0.5) centred at the given points.
    QfpObj* Boxes(const std::vector<QfVector3>& centres, std::uint32_t addFlags = 0) {
        auto o = std::make_unique<BoxObject>();
        QfpBoundingBox box{{-1e9f, -1e9f, -1e9f}, 0, {1e9f, 1e9f, 1e9f}, 0};
        for (const QfVector3& c : centres) {
            o->parts.push_back({Box({0.5f, 0.5f, 0.5f}, c), nullptr, nullptr});
            box.upper = {std::max(box.upper.x, c.x + 0.5f), std::max(box.upper.y, c.y + 0.5f),
                         std::max(box.upper.z, c.z + 0.5f)};
            box.lower = {std::min(box.lower.x, c.x - 0.5f), std::min(box.lower.y, c.y - 0.5f),
                         std::min(box.lower.z, c.z - 0.5f)};
        }
        o->fake.obj.parts = o->parts.data();
        o->fake.obj.partCount = o->fake.obj.partCapacity = static_cast<std::uint16_t>(o->parts.size());
        o->fake.box = box;
        EXPECT_NE(QfpMgrAddObject(context_->manager, &o->fake.obj, -1, addFlags), nullptr);
        objects_.push_back(std::move(o));
        return &objects_.back()->fake.obj;
    }
    QfpContact* Contacts() { return reinterpret_cast<QfpContact*>(context_->pipeline->contacts); }

    QfpContextSettings settings_{};
    QfpContext* context_ = nullptr;
    std::vector<QfpVolume*> volumes_;
    std::vector<std::unique_ptr<BoxObject>> objects_;
};

using World = WorldOver<qfptest::PhysicsEngineTest>;

}  // namespace batch_world
