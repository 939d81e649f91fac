#include "tools/framework_content/carrier_clump.h"

#include <cmath>

#include "graphics/core/frames/frame.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "tools/scene_writer/chunk_writer.h"
#include "tools/scene_writer/scene_writers.h"

namespace qfcontent {

namespace {

constexpr int kSegments = 12;  // round the equator
constexpr int kRings = 8;      // pole to pole
constexpr QfRGBA kBallColour{0x90, 0x90, 0x98, 0xFF};

QfGeometry* BallGeometry() {
    const int vertices = (kRings + 1) * (kSegments + 1);
    const int triangles = 2 * kRings * kSegments;
    QfGeometry* g = QfGeometryCreate(vertices, triangles, qfGEOMETRYNORMALS | qfGEOMETRYLIGHT |
                                                              qfGEOMETRYMODULATEMATERIALCOLOR);
    QfMaterial* material = g != nullptr ? QfMaterialCreate() : nullptr;
    if (material == nullptr) {
        if (g != nullptr) QfGeometryDestroy(g);
        return nullptr;
    }
    material->color = kBallColour;
    QfMorphTarget& target = g->morphTarget[0];
    constexpr float kPi = 3.14159265f;
    for (int r = 0; r <= kRings; ++r) {
        const float theta = kPi * static_cast<float>(r) / kRings;
        for (int s = 0; s <= kSegments; ++s) {
            const float phi = 2.0f * kPi * static_cast<float>(s) / kSegments;
            const QfVector3 n{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            const int i = r * (kSegments + 1) + s;
            target.normals[i] = n;
            target.verts[i] = {n.x * kCarrierRadius, n.y * kCarrierRadius, n.z * kCarrierRadius};
        }
    }
    int t = 0;
    for (int r = 0; r < kRings; ++r) {
        for (int s = 0; s < kSegments; ++s) {
            const auto a = static_cast<uint16_t>(r * (kSegments + 1) + s);
            const auto b = static_cast<uint16_t>(a + kSegments + 1);
            // Counter-clockwise seen from outside.
            QfGeometryTriangleSetVertexIndices(g, &g->triangles[t], a, static_cast<uint16_t>(a + 1), b);
            QfGeometryTriangleSetMaterial(g, &g->triangles[t++], material);
            QfGeometryTriangleSetVertexIndices(g, &g->triangles[t], static_cast<uint16_t>(a + 1),
                                               static_cast<uint16_t>(b + 1), b);
            QfGeometryTriangleSetMaterial(g, &g->triangles[t++], material);
        }
    }
    QfMaterialDestroy(material);  // the triangles hold it
    QfMorphTargetCalcBoundingSphere(&target, &target.boundingSphere);
    if (QfGeometryUnlock(g) == nullptr) {
        QfGeometryDestroy(g);
        return nullptr;
    }
    return g;
}

}  // namespace

std::vector<uint8_t> CarrierClump() {
    QfGeometry* g = BallGeometry();
    QfClump* clump = QfClumpCreate();
    QfFrame* frame = QfFrameCreate();
    QfAtomic* atomic = QfAtomicCreate();
    std::vector<uint8_t> bytes;
    if (g != nullptr && clump != nullptr && frame != nullptr && atomic != nullptr) {
        QfClumpSetFrame(clump, frame);
        QfAtomicSetGeometry(atomic, g, 0);
        QfAtomicSetFrame(atomic, frame);
        QfClumpAddAtomic(clump, atomic);
        frame = nullptr;
        atomic = nullptr;
        qfscene::ChunkWriter writer;
        if (qfscene::WriteClump(writer, clump) && writer.complete()) bytes = writer.Take();
    }
    if (atomic != nullptr) QfAtomicDestroy(atomic);
    if (frame != nullptr) QfFrameDestroy(frame);
    if (clump != nullptr) QfClumpDestroy(clump);
    if (g != nullptr) QfGeometryDestroy(g);
    return bytes;
}

}  // namespace qfcontent
