// Reading materials (chunk 7) and material lists (chunk 8).
#include <cstring>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/scene/pipeline_owner.h"
#include "graphics/plugins/scene/scene_stream.h"
#include "graphics/plugins/world/world_ids.h"

namespace {

// Size of the material struct body: this reader takes the color from offset 4, a texture flag from
// 12, and ambient, specular and diffuse from 16, 20 and 24.
constexpr size_t kMaterialStructBytes = 28;

}  // namespace

QfMaterial* QfMaterialStreamRead(QfStream* stream) {
    uint8_t record[kMaterialStructBytes];
    // A failed struct read answers null before any material exists, so nothing needs releasing.
    if (!QfSceneReadStruct(stream, record, sizeof record, nullptr)) return nullptr;
    QfMaterial* material = QfMaterialCreate();
    if (!material) return nullptr;
    std::memcpy(&material->color, record + 4, 4);
    material->surfaceProps.ambient = QfSceneReal32(record + 16);
    material->surfaceProps.specular = QfSceneReal32(record + 20);
    material->surfaceProps.diffuse = QfSceneReal32(record + 24);
    // A nonzero word at offset 12 means a texture chunk follows the struct.
    if (QfSceneInt32(record + 12) != 0) {
        QfTexture* texture = nullptr;
        const bool read = QfSceneReadTextureChunk(stream, &texture);
        material->texture = texture;  // the read's reference becomes the material's
        // On a failed texture read the material, now holding whatever texture came back, is
        // destroyed as a whole.
        if (!read) {
            QfMaterialDestroy(material);
            return nullptr;
        }
        // The material reads on without its texture: why it has none is told
        // as a warning, and stays out of the way of a later failure's reason.
        if (texture == nullptr) QfErrorDemoteToWarning();
    }
    // The shared holder is cleared per material, so only what this material's extension reads
    // leave in it is claimed for it at the end.
    QfMaterialPipelineOwner = QfPipelineOwnerHolder{0, 0};
    if (!QfPluginRegistryReadExtensions(&QfMaterialRegistry, stream, material)) {
        // Cleared again on failure so nothing from this material carries into the next read.
        QfMaterialPipelineOwner = QfPipelineOwnerHolder{0, 0};
        QfMaterialDestroy(material);
        return nullptr;
    }
    QfPipelineOwnerClaim(&QfMaterialRegistry, &QfMaterialPipelineOwner, material);
    return material;
}

// Reads a count, then one index word per entry: a non-negative index repeats an entry read
// earlier, and -1 means a material chunk follows inline. Any failure releases the entries read so
// far and answers null.
QfMaterialList* QfMaterialListStreamRead(QfStream* stream, QfMaterialList* list) {
    QfMaterialListInitialize(list);
    uint32_t length = 0;
    if (!QfStreamFindChunk(stream, qfCHUNKSTRUCT, &length, nullptr)) return nullptr;
    uint8_t word[4];
    // The body must hold at least the count word.
    if (length < 4) {
        QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRWORLDBADDATA, "Material list without a count"));
        return nullptr;
    }
    if (!QfSceneReadBytes(stream, word, 4)) return nullptr;
    const int32_t count = QfSceneInt32(word);
    // Every entry takes 4 bytes of the struct body, and of the stream (the
    // body's length may lie): a larger count cannot be real, and must not
    // size an allocation.
    if (count < 0 || static_cast<uint64_t>(count) > (length - 4) / 4 ||
        !QfStreamHolds(stream, static_cast<uint64_t>(count), 4)) {
        // For example, a 12-byte body leaves room for (12 - 4) / 4 = 2 entries, so a count of 3 is
        // refused here.
        QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRWORLDBADDATA, "Material count %d", count));
        return nullptr;
    }
    // An empty list still skips the rest of the body, so the stream stays at the chunk's end.
    if (count == 0) return QfStreamSkip(stream, length - 4) ? list : nullptr;
    auto* indices = static_cast<int32_t*>(QfMalloc(sizeof(int32_t) * static_cast<size_t>(count),
                                                   QfMemoryHint(qfMEMHINTTEMPORARY, 8)));
    // Sized for exactly count entries; each loop step adds at most one, so the append below never
    // has to grow the array.
    list->materials = static_cast<QfMaterial**>(
        QfMalloc(sizeof(QfMaterial*) * static_cast<size_t>(count), qfHINTMATERIALLIST));
    bool ok = indices && list->materials;
    if (!ok) QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRNOMEMORY, "No memory for %d materials", count));
    // Space is set only when both blocks exist.
    if (ok) list->space = count;
    ok = ok && QfStreamRead32(stream, indices, 4 * static_cast<size_t>(count)) != nullptr;
    // Skips whatever the body holds beyond the entries: a 20-byte body with count 3 skips 20 - 4 -
    // 12 = 4 bytes.
    ok = ok && QfStreamSkip(stream, length - 4 - 4 * static_cast<uint32_t>(count)) != nullptr;
    for (int32_t i = 0; ok && i < count; ++i) {
        const int32_t index = indices[i];
        if (index >= 0) {
            // numMaterials equals i here, so an index may only name an earlier entry; at i 2, an
            // index of 2 or more is refused.
            if (index >= list->numMaterials) {
                QfErrorRecord(qfWORLDPLUGINID,
                              QfErrorMakeCode(qfERRWORLDBADDATA, "Material %d names entry %d not read yet", i, index));
                ok = false;
                break;
            }
            // Appending takes a further reference, so each slot owns one and deinitializing
            // releases them evenly.
            ok = QfMaterialListAppendMaterial(list, list->materials[index]) >= 0;
            continue;
        }
        if (index != -1) {
            QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRWORLDBADDATA, "Material index %d", index));
            ok = false;
            break;
        }
        // Only a material chunk may follow a -1 entry.
        ok = QfStreamFindChunk(stream, qfCHUNKMATERIAL, nullptr, nullptr) == 1;
        QfMaterial* material = ok ? QfMaterialStreamRead(stream) : nullptr;
        ok = material != nullptr;
        if (ok) {
            // The list holds the read's reference.
            list->materials[list->numMaterials++] = material;
        }
    }
    QfFree(indices);
    if (!ok) {
        // Releases the references read so far and frees the array, leaving the list empty.
        QfMaterialListDeinitialize(list);
        return nullptr;
    }
    return list;
}
