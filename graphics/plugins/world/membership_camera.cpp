// Cameras in worlds: the visible-sector list rebuilt at each frame
// synchronisation, the begin and end update that make the camera's world
// current, and rendering the current world through the visible sectors.
#include <cmath>

#include "graphics/core/engine/error.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/memory/memory.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/world/membership_module.h"
#include "graphics/plugins/world/world.h"
#include "graphics/plugins/world/world_ids.h"
#include "graphics/plugins/world/world_membership.h"

namespace {

// The hint for the reallocated visible-sector array.
constexpr uint32_t kVisibleHint = QfMemoryHint(qfMEMHINTOBJECT, qfMODULEWORLD) | qfMEMHINTREALLOCATED;

// type is a byte offset into the vector, not an axis index, so plane types pick x, y or z by
// offset.
float At(const QfVector3& v, int32_t type) { return *reinterpret_cast<const float*>(reinterpret_cast<const char*>(&v) + type); }

// Equal values give +0.0, so 1 is not below 1.
bool Below(float a, float b) { return std::signbit(a - b); }

// Culled when the box's innermost corner against some plane lies outside.
bool OutsideFrustum(const QfCamera* camera, const QfBBox& box) {
    // For each plane, the sign flags pick the corner the test is run on. A positive distance culls
    // the whole box. A distance of exactly 0 keeps it, and a box survives unless a single plane
    // excludes it.
    for (const QfFrustumPlane& plane : camera->frustumPlanes) {
        const QfVector3 corner{plane.sign[0] ? box.minimum.x : box.maximum.x,
                               plane.sign[1] ? box.minimum.y : box.maximum.y,
                               plane.sign[2] ? box.minimum.z : box.maximum.z};
        const float d = plane.normal.x * corner.x + plane.normal.y * corner.y + plane.normal.z * corner.z - plane.distance;
        if (d > 0.0f) return true;
    }
    return false;
}

// False (0x80000013) when the list cannot grow; what it holds stays.
bool Append(QfCameraMembership* m, QfWorldSector* sector) {
    // The list grows by qfVISIBLESECTORSGROW each time it is full. The sum is taken in 64 bits so
    // the addition itself cannot overflow int32. On failure the old block, count and capacity are
    // left as they were.
    if (m->count == m->capacity) {
        const int64_t grown = int64_t{m->capacity} + qfVISIBLESECTORSGROW;
        void* block = QfRealloc(m->sectors, sizeof(QfWorldSector*) * static_cast<size_t>(grown), kVisibleHint);
        if (!block) {
            QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Visible sectors beyond %d", m->capacity));
            return false;
        }
        m->sectors = static_cast<QfWorldSector**>(block);
        m->capacity = static_cast<int32_t>(grown);
    }
    m->sectors[m->count++] = sector;
    return true;
}

// Empties the list and walks the BSP from the root with an explicit stack, testing the camera's
// frustum box against each split. A leaf whose box passes OutsideFrustum is appended. A tree
// deeper than the stack, or a failed append, stops the walk and leaves a partial list.
void CollectVisible(QfCamera* camera, QfCameraMembership* m) {
    m->count = 0;
    const QfWorld* world = m->world;
    const QfBBox& box = camera->frustumBoundBox;
    const QfVector3& eye = QfFrameGetWorldMatrix(QfObjectGetFrame(&camera->object))->pos;
    QfSector* stack[qfWORLDMAXBSPDEPTH];
    int32_t pending = 0;
    QfSector* sector = world->rootSector;
    while (sector) {
        QfSector* next = nullptr;
        if (!QfSectorIsAtomic(sector)) {
            const auto* plane = reinterpret_cast<const QfPlaneSector*>(sector);
            // With leftValue 10, rightValue 5 and a box from 0 to 20 on that axis, both sides are
            // reached. When one or neither side is reached, the walk goes left if left is set and
            // right otherwise.
            const bool left = Below(At(box.minimum, plane->type), plane->leftValue);
            const bool right = Below(plane->rightValue, At(box.maximum, plane->type));
            if (left && right) {
                if (pending == qfWORLDMAXBSPDEPTH) {
                    QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRWORLDBADDATA, "BSP deeper than %d", pending));
                    return;
                }
                // Example: renderOrder 2 with the eye at 7 above a split value of 5 collects the
                // left side first. Any other order with the same eye goes right first.
                const bool cameraHigh = Below(plane->value, At(eye, plane->type));
                // Order 2 collects the far side of every split first.
                const bool leftFirst = (world->renderOrder == 2) == cameraHigh;
                next = leftFirst ? plane->leftSubTree : plane->rightSubTree;
                stack[pending++] = leftFirst ? plane->rightSubTree : plane->leftSubTree;
            } else {
                next = left ? plane->leftSubTree : plane->rightSubTree;
            }
        } else {
            auto* worldSector = reinterpret_cast<QfWorldSector*>(sector);
            if (!OutsideFrustum(camera, worldSector->boundingBox) && !Append(m, worldSector)) return;
        }
        sector = next ? next : (pending > 0 ? stack[--pending] : nullptr);
    }
}

}  // namespace

// Makes the camera's world current (null if it has none) and bumps renderFrame, so atomics stamped
// in earlier frames are drawn again. Then it calls the saved beginUpdate.
QfCamera* QfMembershipCameraBeginUpdate(QfCamera* camera) {
    QfCameraMembership* m = QfCameraGetMembership(camera);
    QfEngine->currentWorld = m->world;
    ++QfEngine->renderFrame;
    return m->beginUpdate(camera);
}

// The current world is cleared before the saved endUpdate runs.
QfCamera* QfMembershipCameraEndUpdate(QfCamera* camera) {
    QfEngine->currentWorld = nullptr;
    return QfCameraGetMembership(camera)->endUpdate(camera);
}

// The saved sync runs first, and if it fails the visible list is not rebuilt. Cameras with no
// world or no frame keep their old list.
QfFramedObject* QfMembershipCameraSync(QfFramedObject* object) {
    auto* camera = reinterpret_cast<QfCamera*>(object);
    QfCameraMembership* m = QfCameraGetMembership(camera);
    if (m->sync && !m->sync(object)) return nullptr;
    if (m->world && QfObjectGetFrame(&camera->object)) CollectVisible(camera, m);
    return object;
}

// Goes in collection order and stops at the first callback that returns null.
QfCamera* QfCameraForEachVisibleSector(QfCamera* camera, QfWorldSectorCallback callback, void* data) {
    const QfCameraMembership* m = QfCameraGetMembership(camera);
    for (int32_t i = 0; i < m->count; ++i) {
        if (!callback(m->sectors[i], data)) break;
    }
    return camera;
}

// Draws from the current camera's visible list, not from the world passed in, and does nothing
// without a current world and camera. A sector callback that returns null skips that sector's
// atomics. An atomic can be tied to several sectors, so the renderFrame stamp limits each to one
// test per frame. It is stamped even when its sphere is outside.
QfWorld* QfWorldRender(QfWorld* world) {
    QfWorld* current = QfEngine->currentWorld;
    QfCamera* camera = QfEngine->currentCamera;
    if (!current || !camera) return world;
    const QfCameraMembership* m = QfCameraGetMembership(camera);
    const uint16_t stamp = QfEngine->renderFrame;
    for (int32_t i = 0; i < m->count; ++i) {
        QfWorldSector* sector = m->sectors[i];
        if (!current->renderCallBack(sector)) continue;
        for (QfLink* link = sector->collAtomicsInWorldSector.next; link != &sector->collAtomicsInWorldSector;
             link = link->next) {
            auto* atomic = static_cast<QfAtomic*>(QfSectorTieFromSectorLink(link)->object);
            if (!(atomic->object.object.flags & qfATOMICRENDER) || atomic->renderFrame == stamp) continue;
            if (QfCameraFrustumTestSphere(camera, QfAtomicGetWorldBoundingSphere(atomic)) != qfSPHEREOUTSIDE) {
                QfAtomicRender(atomic);
            }
            atomic->renderFrame = stamp;
        }
    }
    return world;
}
