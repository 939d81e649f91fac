// Unlocking a geometry builds its mesh header from its triangles, and the
// bounding sphere of a morph target.
#include "graphics/core/memory/memory.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/world/world_ids.h"

namespace {

// Position of value in a list of distinct values in order of first
// appearance, appending it when new.
uint16_t KeyOf(const void* value, const void** values, int32_t* count) {
    // Linear search over at most numMaterials values. Textures A, B, A get keys 0, 1, 0.
    for (int32_t i = 0; i < *count; ++i) {
        if (values[i] == value) return static_cast<uint16_t>(i);
    }
    // The caller sizes each list to numMaterials, and each distinct material adds at most one
    // value, so the append always fits.
    values[*count] = value;
    return static_cast<uint16_t>((*count)++);
}

// Small integers standing for a material's texture, raster and pipeline; equal keys mean the same
// pointer.
struct MaterialKeys {
    uint16_t texture, raster, pipeline;
};

}  // namespace

QfMeshHeader* QfMeshHeaderBuildForTriangles(const QfTriangle* triangles, int32_t numTriangles,
                                            const QfMaterialList* list, int32_t windowBase, bool strips) {
    const int32_t numMaterials = list->numMaterials;
    // Native geometry counts triangles it keeps no array of: nothing is
    // added then, so nothing is sized.
    QfMeshBuilder* builder = QfMeshBuilderCreate(numMaterials > 0 && triangles ? numTriangles : 0);
    if (!builder) return nullptr;
    bool ok = true;
    if (numMaterials > 0 && triangles) {
        // Keys in order of first appearance along the triangles, so each
        // material's keys are worked out once.
        auto* keys = static_cast<MaterialKeys*>(QfMalloc(sizeof(MaterialKeys) * numMaterials, qfHINTMESHSCRATCH));
        // Zeroed, so keys[i] is read only after material i was keyed once.
        auto* known = static_cast<uint8_t*>(QfCalloc(static_cast<size_t>(numMaterials), 1, qfHINTMESHSCRATCH));
        // One array split into three lists of numMaterials entries each: textures, rasters,
        // pipelines.
        auto* values = static_cast<const void**>(QfMalloc(sizeof(void*) * 3 * numMaterials, qfHINTMESHSCRATCH));
        ok = keys && known && values;
        if (!ok) QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRNOMEMORY, "No memory to key materials"));
        int32_t counts[3] = {0, 0, 0};
        for (int32_t t = 0; ok && t < numTriangles; ++t) {
            const QfTriangle& triangle = triangles[t];
            // A world sector's window shifts indices: base 10 with matIndex 2 names list entry 12.
            // For a geometry, base 0 with 0xFFFF always reaches at least numMaterials.
            const int32_t index = windowBase + triangle.matIndex;
            // Triangles without a material (or naming none of the list) are
            // not drawn.
            if (index >= numMaterials) continue;
            QfMaterial* material = list->materials[index];
            if (!known[index]) {
                const void** textures = values;
                const void** rasters = values + numMaterials;
                const void** pipelines = values + 2 * numMaterials;
                MaterialKeys& k = keys[index];
                k.texture = KeyOf(material->texture, textures, &counts[0]);
                // Every untextured material shares the null raster's key.
                k.raster = KeyOf(material->texture ? material->texture->raster : nullptr, rasters, &counts[1]);
                k.pipeline = KeyOf(material->pipeline, pipelines, &counts[2]);
                known[index] = 1;
            }
            const MaterialKeys& k = keys[index];
            ok = QfMeshBuilderAddTriangle(builder, material, triangle.vertIndex[0], triangle.vertIndex[1],
                                          triangle.vertIndex[2], static_cast<uint16_t>(index), k.texture,
                                          k.raster, k.pipeline) != nullptr;
        }
        QfFree(values);
        QfFree(known);
        QfFree(keys);
    }
    QfMeshHeader* header = ok ? QfMeshBuild(builder, strips) : nullptr;
    // The builder is destroyed here only when no header came out of it.
    if (!header) QfMeshBuilderDestroy(builder);
    return header;
}

QfGeometry* QfGeometryUnlock(QfGeometry* geometry) {
    // Keeping the existing mesh makes repeated unlocks cheap; a failed build leaves mesh null, so
    // the next unlock tries again.
    if (geometry->mesh) return geometry;
    QfMeshHeader* header = QfMeshHeaderBuildForTriangles(geometry->triangles, geometry->numTriangles, &geometry->matList,
                                                         0, (geometry->flags & qfGEOMETRYTRISTRIP) != 0);
    if (!header) return nullptr;
    geometry->mesh = header;
    return geometry;
}

QfMorphTarget* QfMorphTargetCalcBoundingSphere(QfMorphTarget* morphTarget, QfSphere* sphere) {
    const QfGeometry* geometry = morphTarget->parentGeom;
    // Native or vertex-less targets enclose nothing.
    const int32_t count = morphTarget->verts ? geometry->numVertices : 0;
    if (count == 0) {
        // No vertices: nothing to enclose.
        *sphere = QfSphere{{0.0f, 0.0f, 0.0f}, 0.0f};
        return morphTarget;
    }
    QfBBox box;
    QfBBoxCalculate(&box, morphTarget->verts, count);
    // The sphere is centred on the bounding box, and the radius is the farthest vertex from that
    // centre, so the box's half-diagonal is not used.
    const QfVector3 centre{(box.maximum.x + box.minimum.x) * 0.5f, (box.maximum.y + box.minimum.y) * 0.5f,
                           (box.maximum.z + box.minimum.z) * 0.5f};
    float largest = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const QfVector3& p = morphTarget->verts[i];
        const float dx = p.x - centre.x, dy = p.y - centre.y, dz = p.z - centre.z;
        // Squared distances are compared, so one square root serves all vertices.
        const float d = dx * dx + dy * dy + dz * dz;
        if (d > largest) largest = d;
    }
    float radius = 0.0f;
    if (largest > 0.0f) radius = QfFastSqrt(largest);
    sphere->center = centre;
    // Vertices (0,0,0) and (2,0,0) give centre (1,0,0), largest 1 and a radius of about 1.001; the
    // slight growth keeps the farthest vertex inside.
    sphere->radius = radius * 1.001f;
    return morphTarget;
}
