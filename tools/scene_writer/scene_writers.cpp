/*
 * Writes the material, material list, geometry and light chunks. Each writer opens its chunk and
 * writes a struct chunk of fixed fields, then any nested chunks (texture, material list,
 * materials). It then writes the extension chunk from the object's plugin registry through
 * ChunkWriter::Engine and closes its chunk. Results are combined with the writer's own ok(), so a
 * failed nested engine write shows in the return.
 */
#include "tools/scene_writer/scene_writers.h"

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/scene/light.h"
#include "graphics/plugins/geometry/material.h"

namespace qfscene {

namespace {

bool Extensions(ChunkWriter& out, QfPluginRegistry* registry, const void* object) {
    return out.Engine([&](QfStream* stream) {
        return QfPluginRegistryWriteExtensions(registry, stream, object) != nullptr;
    });
}

}  // namespace

bool WriteMaterial(ChunkWriter& out, const QfMaterial* material) {
    out.Begin(qfCHUNKMATERIAL);
    out.Begin(qfCHUNKSTRUCT);
    out.U32(0);
    // The colour's four bytes are copied as they lie in memory, not through U32.
    out.Raw(&material->color, 4);
    out.U32(0);
    out.I32(material->texture ? 1 : 0);
    out.F32(material->surfaceProps.ambient).F32(material->surfaceProps.specular).F32(material->surfaceProps.diffuse);
    out.End();
    if (material->texture &&
        !out.Engine([&](QfStream* stream) { return QfTextureStreamWrite(material->texture, stream) != nullptr; })) {
        return false;
    }
    const bool ok = Extensions(out, &QfMaterialRegistry, material);
    out.End();
    return ok && out.ok();
}

bool WriteMaterialList(ChunkWriter& out, const QfMaterialList* list) {
    out.Begin(qfCHUNKMATERIALLIST);
    out.Begin(qfCHUNKSTRUCT);
    // For materials A, B, A the indices are -1, -1, 0, and only A and B get material chunks, in
    // that order.
    out.I32(list->numMaterials);
    for (int32_t i = 0; i < list->numMaterials; ++i) {
        int32_t first = -1;
        for (int32_t j = 0; j < i && first < 0; ++j) {
            if (list->materials[j] == list->materials[i]) first = j;
        }
        out.I32(first);
    }
    out.End();
    bool ok = true;
    for (int32_t i = 0; ok && i < list->numMaterials; ++i) {
        bool first = true;
        for (int32_t j = 0; j < i && first; ++j) first = list->materials[j] != list->materials[i];
        if (first) ok = WriteMaterial(out, list->materials[i]);
    }
    out.End();
    return ok && out.ok();
}

bool WriteGeometry(ChunkWriter& out, const QfGeometry* geometry) {
    const bool native = (geometry->flags & qfGEOMETRYNATIVE) != 0;
    out.Begin(qfCHUNKGEOMETRY);
    out.Begin(qfCHUNKSTRUCT);
    const uint32_t sets = static_cast<uint32_t>(geometry->numTexCoordSets);
    // The set count replaces the mask bits: two sets put 2 << 16 into the remaining flags.
    out.U32((geometry->flags & ~qfGEOMETRYTEXCOORDSETSMASK) | (sets << 16));
    out.I32(geometry->numTriangles).I32(geometry->numVertices).I32(geometry->numMorphTargets);
    const int32_t vertices = geometry->numVertices;
    // Native geometry carries no colours, texture coordinates or triangles here, but its morph
    // targets are still written.
    if (vertices != 0 && !native) {
        // Colours are written only when present, 4 bytes per vertex.
        if (geometry->preLitLum) out.Raw(geometry->preLitLum, 4 * static_cast<size_t>(vertices));
        for (int32_t s = 0; s < geometry->numTexCoordSets; ++s) {
            for (int32_t v = 0; v < vertices; ++v) out.F32(geometry->texCoords[s][v].u).F32(geometry->texCoords[s][v].v);
        }
        for (int32_t t = 0; t < geometry->numTriangles; ++t) {
            const QfTriangle& tri = geometry->triangles[t];
            // Two words per triangle: first and second vertex index, then third vertex index and
            // material index, high half first in each.
            out.U32(uint32_t{tri.vertIndex[0]} << 16 | tri.vertIndex[1]);
            out.U32(uint32_t{tri.vertIndex[2]} << 16 | tri.matIndex);
        }
    }
    for (int32_t m = 0; m < geometry->numMorphTargets; ++m) {
        const QfMorphTarget& target = geometry->morphTarget[m];
        const QfSphere& s = target.boundingSphere;
        out.F32(s.center.x).F32(s.center.y).F32(s.center.z).F32(s.radius);
        out.I32(target.verts ? 1 : 0).I32(target.normals ? 1 : 0);
        for (const QfVector3* array : {target.verts, target.normals}) {
            if (!array) continue;
            // Positions, then normals, each only when present as the two flags above say, as
            // vertices entries of three floats.
            for (int32_t v = 0; v < vertices; ++v) out.F32(array[v].x).F32(array[v].y).F32(array[v].z);
        }
    }
    out.End();
    bool ok = WriteMaterialList(out, &geometry->matList);
    ok = ok && Extensions(out, &QfGeometryRegistry, geometry);
    out.End();
    return ok && out.ok();
}

bool WriteLight(ChunkWriter& out, const QfLight* light) {
    out.Begin(qfCHUNKLIGHT);
    out.Begin(qfCHUNKSTRUCT);
    out.F32(light->radius).F32(light->color.red).F32(light->color.green).F32(light->color.blue);
    out.F32(light->minusCosAngle);
    // Flags and type go out as two 16-bit halves.
    out.U16(QfLightGetFlags(light)).U16(QfLightGetType(light));
    out.End();
    const bool ok = Extensions(out, &QfLightRegistry, light);
    out.End();
    return ok && out.ok();
}

}  // namespace qfscene
