// Material records: creation from the material pool, references, texture.
#include "graphics/plugins/geometry/material.h"

#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/world/world_ids.h"
#include "graphics/plugins/world/world_modules.h"

QfPluginRegistry QfMaterialRegistry = QfPluginRegistryMake(sizeof(QfMaterial));

QfMaterial* QfMaterialCreate() {
    // Records come from the material module's free list, not the general heap.
    auto* material = static_cast<QfMaterial*>(QfFreeListEntryAlloc(QfMaterialModuleData()->freeList, qfHINTMATERIAL));
    if (!material) {
        QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRNOMEMORY, "No material left in the pool"));
        return nullptr;
    }
    material->texture = nullptr;
    material->color = QfRGBA{255, 255, 255, 255};
    material->pipeline = nullptr;
    material->surfaceProps = QfSurfaceProperties{1.0f, 1.0f, 1.0f};
    material->refCount = 1;
    // Unlike geometries, a material whose plug-in constructors fail is returned to the pool and
    // not handed out.
    if (!QfPluginRegistryInitObject(&QfMaterialRegistry, material)) {
        QfFreeListEntryFree(QfMaterialModuleData()->freeList, material);
        return nullptr;
    }
    return material;
}

int32_t QfMaterialDestroy(QfMaterial* material) {
    // Any count other than 1 is only decremented.
    if (material->refCount != 1) {
        --material->refCount;
        return 1;
    }
    QfPluginRegistryDeinitObject(&QfMaterialRegistry, material);
    // Releases the reference QfMaterialSetTexture took.
    if (material->texture) QfTextureDestroy(material->texture);
    QfFreeListEntryFree(QfMaterialModuleData()->freeList, material);
    return 1;
}

QfMaterial* QfMaterialSetTexture(QfMaterial* material, QfTexture* texture) {
    // Taking the new reference before releasing the old keeps a texture set onto the material that
    // already holds it from reaching zero in between.
    if (texture) ++texture->refCount;
    if (material->texture) QfTextureDestroy(material->texture);
    material->texture = texture;
    return material;
}

bool QfMaterialIsTransparent(const QfMaterial* material) {
    if (material->color.alpha != 255) return true;
    if (material->texture && material->texture->raster) {
        // Only the low four bits of the raster format count; values 1, 3 and 5 are treated as
        // carrying alpha.
        const uint8_t format = material->texture->raster->format & 0x0F;
        return format == 1 || format == 3 || format == 5;
    }
    return false;
}

int32_t QfMaterialRegisterPlugin(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                                 QfPluginDestructor destructor, QfPluginCopy copy) {
    return QfPluginRegistryAddPlugin(&QfMaterialRegistry, size, pluginId, constructor, destructor, copy);
}

int32_t QfMaterialRegisterPluginStream(int32_t pluginId, QfPluginStreamRead read, QfPluginStreamWrite write,
                                       QfPluginStreamSize size) {
    return QfPluginRegistryAddStream(&QfMaterialRegistry, pluginId, read, write, size);
}
