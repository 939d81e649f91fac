/*
 * Creates a reference-counted body definition whose part definition uses a separately allocated,
 * 16-byte-aligned volume that starts as a null volume; releasing the last reference deinitialises
 * the part definition and frees both blocks.
 */
#include "physics/body/body_def.h"

#include "graphics/core/memory/memory.h"
#include "physics/utils/aligned_memory.h"
#include "physics/volume/volume_null.h"

QfpBodyDef* QfpBodyDefCreate() {
    auto* def = static_cast<QfpBodyDef*>(QfMalloc(sizeof(QfpBodyDef), qfpMEMHINTOBJECT));
    if (def == nullptr) return nullptr;
    auto* volume = static_cast<QfpVolume*>(QfpMemAlignedAlloc(sizeof(QfpVolume), 16, qfpMEMHINTOBJECT));
    // The definition already allocated is freed here, so creation yields both blocks or nothing.
    if (volume == nullptr) {
        QfFree(def);
        return nullptr;
    }
    def->references = 1;
    def->volumeBlock = volume;
    QfpPartDefInit(&def->partDef, volume);
    QfpNullInit(volume);
    return def;
}

std::int32_t QfpBodyDefRelease(QfpBodyDef* def) {
    if (--def->references > 0) return 1;
    QfpPartDefDeinit(&def->partDef);
    QfpMemAlignedFree(def->volumeBlock);
    QfFree(def);
    return 1;
}
