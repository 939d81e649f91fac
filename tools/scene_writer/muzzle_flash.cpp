// The muzzle flash: two crossed quads, bright yellow at the muzzle fading to
// orange at the tip, seen from both sides, in the weapon hand's frame.
#include <cstdint>

#include "graphics/core/frames/frame.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "tools/scene_writer/soldier.h"

namespace qfscene {

namespace {

// The flash starts at the muzzle; its size, in metres.
constexpr QfVector3 kMuzzle = kSoldierMuzzle;
constexpr float kFlashLength = 0.25f;
constexpr float kFlashHalfWidth = 0.06f;

QfClump* BuildFlash(QfClump* clump, float unitsPerMetre) {
    QfFrame* root = QfFrameCreate();
    if (!root) return nullptr;
    QfClumpSetFrame(clump, root);
    // Corners 0-3: the quad across y, 4-7: the quad across z; even corners
    // at the muzzle.
    const float s = unitsPerMetre;
    const QfVector3 corners[8] = {
        {kMuzzle.x * s, (kMuzzle.y - kFlashHalfWidth) * s, kMuzzle.z * s},
        {(kMuzzle.x + kFlashLength) * s, (kMuzzle.y - kFlashHalfWidth) * s, kMuzzle.z * s},
        {kMuzzle.x * s, (kMuzzle.y + kFlashHalfWidth) * s, kMuzzle.z * s},
        {(kMuzzle.x + kFlashLength) * s, (kMuzzle.y + kFlashHalfWidth) * s, kMuzzle.z * s},
        {kMuzzle.x * s, kMuzzle.y * s, (kMuzzle.z - kFlashHalfWidth) * s},
        {(kMuzzle.x + kFlashLength) * s, kMuzzle.y * s, (kMuzzle.z - kFlashHalfWidth) * s},
        {kMuzzle.x * s, kMuzzle.y * s, (kMuzzle.z + kFlashHalfWidth) * s},
        {(kMuzzle.x + kFlashLength) * s, kMuzzle.y * s, (kMuzzle.z + kFlashHalfWidth) * s},
    };
    // Each quad twice, once per winding, so no culling hides it.
    const uint16_t triangles[8][3] = {{0, 1, 2}, {2, 1, 3}, {0, 2, 1}, {2, 3, 1},
                                      {4, 5, 6}, {6, 5, 7}, {4, 6, 5}, {6, 7, 5}};
    QfGeometry* geometry = QfGeometryCreate(8, 8, qfGEOMETRYPRELIT);
    if (!geometry) return nullptr;
    QfMaterial* glow = QfMaterialCreate();
    if (!glow) {
        QfGeometryDestroy(geometry);
        return nullptr;
    }
    for (int32_t t = 0; t < 8; ++t) {
        QfGeometryTriangleSetVertexIndices(geometry, &geometry->triangles[t], triangles[t][0], triangles[t][1],
                                           triangles[t][2]);
        QfGeometryTriangleSetMaterial(geometry, &geometry->triangles[t], glow);
    }
    QfMaterialDestroy(glow);
    for (int32_t v = 0; v < 8; ++v) {
        geometry->morphTarget[0].verts[v] = corners[v];
        geometry->preLitLum[v] = v % 2 == 0 ? QfRGBA{255, 250, 190, 255} : QfRGBA{255, 140, 20, 255};
    }
    QfMorphTargetCalcBoundingSphere(&geometry->morphTarget[0], &geometry->morphTarget[0].boundingSphere);
    QfGeometryUnlock(geometry);
    QfAtomic* atomic = QfAtomicCreate();
    if (!atomic) {
        QfGeometryDestroy(geometry);
        return nullptr;
    }
    QfAtomicSetGeometry(atomic, geometry, 0);
    QfGeometryDestroy(geometry);  // the atomic holds it
    QfAtomicSetFrame(atomic, root);
    QfClumpAddAtomic(clump, atomic);
    QfFrameSyncDirty();
    return clump;
}

}  // namespace

QfClump* MakeMuzzleFlashClump(float unitsPerMetre) {
    QfClump* clump = QfClumpCreate();
    if (!clump) return nullptr;
    if (BuildFlash(clump, unitsPerMetre)) return clump;
    QfClumpDestroy(clump);
    return nullptr;
}

}  // namespace qfscene
