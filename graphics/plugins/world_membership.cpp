// Registrations of the world-membership plug-in.
#include "graphics/plugins/world_membership.h"

#include "graphics/core/stream.h"
#include "graphics/plugins/geometry.h"
#include "graphics/plugins/material.h"
#include "graphics/plugins/mesh.h"
#include "graphics/plugins/pipeline_owner.h"
#include "graphics/plugins/world_ids.h"

namespace {

// The same flag goes to every mesh-header read, write and size call below.
bool IsNative(const QfGeometry* geometry) { return (geometry->flags & qfGEOMETRYNATIVE) != 0; }

// The header is read against the geometry's material list and vertex count, so both must already
// hold their values when this extension chunk is read.
QfStream* GeometryMeshRead(QfStream* stream, int32_t length, void* object, int32_t, int32_t) {
    auto* geometry = static_cast<QfGeometry*>(object);
    QfMeshHeader* header =
        QfMeshHeaderStreamRead(stream, length, &geometry->matList, IsNative(geometry), geometry->numVertices);
    if (!header) return nullptr;
    // A second header in one extension chunk replaces the first.
    if (geometry->mesh) QfMeshHeaderDestroy(geometry->mesh);
    geometry->mesh = header;
    return stream;
}

QfStream* GeometryMeshWrite(QfStream* stream, int32_t, const void* object, int32_t, int32_t) {
    const auto* geometry = static_cast<const QfGeometry*>(object);
    return QfMeshHeaderStreamWrite(stream, geometry->mesh, &geometry->matList, IsNative(geometry));
}

int32_t GeometryMeshSize(const void* object, int32_t, int32_t) {
    const auto* geometry = static_cast<const QfGeometry*>(object);
    return QfMeshHeaderStreamGetSize(geometry->mesh, IsNative(geometry));
}

// Stores what it reads in the shared material pipeline-owner holder and ignores the material
// object passed in.
QfStream* MaterialOwnerRead(QfStream* stream, int32_t length, void*, int32_t, int32_t) {
    return QfPipelineOwnerRead(stream, length, &QfMaterialPipelineOwner);
}

QfStream* MaterialOwnerWrite(QfStream* stream, int32_t, const void* object, int32_t, int32_t) {
    return QfPipelineOwnerWrite(stream, static_cast<const QfMaterial*>(object)->pipeline);
}

int32_t MaterialOwnerSize(const void* object, int32_t, int32_t) {
    return QfPipelineOwnerGetSize(static_cast<const QfMaterial*>(object)->pipeline);
}

}  // namespace

// Both plug-ins take 0 bytes and no constructors, so they add only stream hooks. Each result is
// combined after its call, so every registration is attempted even after one fails. The answer is
// 1 only when all four returned zero or more.
int32_t QfWorldMembershipPluginAttach() {
    bool ok = QfGeometryRegisterPlugin(0, qfPLUGINMESHHEADER, nullptr, nullptr, nullptr) >= 0;
    ok = QfGeometryRegisterPluginStream(qfPLUGINMESHHEADER, GeometryMeshRead, GeometryMeshWrite,
                                        GeometryMeshSize) >= 0 && ok;
    ok = QfMaterialRegisterPlugin(0, qfPLUGINPIPELINEOWNER, nullptr, nullptr, nullptr) >= 0 && ok;
    ok = QfMaterialRegisterPluginStream(qfPLUGINPIPELINEOWNER, MaterialOwnerRead, MaterialOwnerWrite,
                                        MaterialOwnerSize) >= 0 && ok;
    return ok;
}
