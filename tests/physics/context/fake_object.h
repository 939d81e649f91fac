// A counting object type for the world manager's tests: one part whose box
// the test sets, activation that takes a rigid body from the manager's pool
// (and can be told to fail), and a count of every call.
#pragma once

#include <cstdint>

#include "physics/context/dyn.h"
#include "physics/context/mgr.h"
#include "physics/context/obj.h"

namespace qfptest {

struct FakeObject {
    QfpObj obj{};  // first: the type's operations cast back
    QfpObjPart part{};
    QfpBoundingBox box{};
    bool hasBox = true;
    bool failActivate = false;
    int activations = 0, deactivations = 0, boxes = 0, updates = 0;

    FakeObject(float x, float y, float z, float half = 0.5f, std::uint32_t flags = qfpOBJMAYREST | qfpOBJMAYDEACTIVATE);
    void MoveTo(float x, float y, float z, float half = 0.5f);
};

inline FakeObject* Fake(QfpObj* object) { return reinterpret_cast<FakeObject*>(object); }

inline QfpObj* FakeActivate(QfpObj* object) {
    FakeObject* fake = Fake(object);
    if (fake->failActivate) return nullptr;
    QfpDyn* dyn = QfpDynCreate(object->manager, nullptr, nullptr);
    if (dyn == nullptr) return nullptr;
    ++fake->activations;
    fake->part.dyn = dyn;
    return object;
}
inline QfpObj* FakeDeactivate(QfpObj* object) {
    FakeObject* fake = Fake(object);
    ++fake->deactivations;
    if (fake->part.dyn != nullptr) QfpDynRelease(fake->part.dyn);
    fake->part.dyn = nullptr;
    return object;
}
inline QfpBoundingBox* FakeBox(QfpObj* object, QfpBoundingBox* box) {
    FakeObject* fake = Fake(object);
    ++fake->boxes;
    if (!fake->hasBox) return nullptr;
    *box = fake->box;
    return box;
}
inline QfpObj* FakeUpdate(QfpObj* object) {
    ++Fake(object)->updates;
    return object;
}

inline constexpr QfpObjType kFakeType = {
    qfpOBJTYPEIDGENERIC, "fake", -1, 0, FakeActivate, FakeDeactivate, FakeBox, FakeUpdate,
};

inline FakeObject::FakeObject(float x, float y, float z, float half, std::uint32_t flags) {
    obj.type = &kFakeType;
    obj.slot = qfpNOSLOT;
    obj.flags = flags;
    obj.parts = &part;
    obj.partCount = obj.partCapacity = 1;
    MoveTo(x, y, z, half);
}

inline void FakeObject::MoveTo(float x, float y, float z, float half) {
    box = QfpBoundingBox{{x + half, y + half, z + half}, 0.0f, {x - half, y - half, z - half}, 0.0f};
}

}  // namespace qfptest
