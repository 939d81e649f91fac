/*
 * Sets up and tears down the image module's block inside an engine instance: the image and format
 * free lists, the growable search path and scratch buffers used by path setting and name searches,
 * and the gamma table. Open stores the offset first, because QfImageModuleData finds the block
 * through it, and QfImageSetGamma calls QfImageModuleData during open. Close returns each format
 * entry to its free list. Undo then releases the rest and zeroes the block, and a failed open uses
 * the same cleanup.
 */
#include "graphics/core/images/image_module.h"

#include <cmath>
#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/memory/freelist.h"
#include "graphics/core/images/image.h"
#include "graphics/core/images/image_format.h"
#include "graphics/core/memory/memory.h"

int32_t QfImageModuleOffset = -1;

namespace {

QfFreeList imageFreeListRecord;
QfFreeList formatFreeListRecord;
constexpr int32_t imagesPerBlock = 128;
constexpr int32_t formatsPerBlock = 3;
constexpr int32_t startCapacity = 256;

// The free lists are destroyed only when they exist. The final zeroing leaves every pointer null
// and both capacities 0.
void Undo(QfImageModule* module) {
    QfFree(module->scratch);
    QfFree(module->path);
    if (module->formatFreeList) QfFreeListDestroy(module->formatFreeList);
    if (module->imageFreeList) QfFreeListDestroy(module->imageFreeList);
    std::memset(module, 0, sizeof(QfImageModule));
}

}  // namespace

void* QfImageModuleOpen(void* instance, int32_t offset, int32_t) {
    QfImageModuleOffset = offset;
    auto* module = QfPluginExtension<QfImageModule>(instance, offset);
    std::memset(module, 0, sizeof(QfImageModule));
    module->imageFreeList = QfFreeListCreateWithBlocks(QfImageRegistry.currentSize, imagesPerBlock, 4,
                                                       1, &imageFreeListRecord, qfIMAGEFREELISTHINT);
    if (module->imageFreeList == nullptr) return nullptr;
    module->formatFreeList =
        QfFreeListCreateWithBlocks(static_cast<int32_t>(sizeof(QfImageFormat)), formatsPerBlock, 4, 1,
                                   &formatFreeListRecord, qfIMAGEFORMATHINT);
    // Both buffers start at 256 bytes, the capacities recorded below, so Grow reallocates only for
    // longer text.
    module->path = static_cast<char*>(QfMalloc(startCapacity, qfIMAGEPATHHINT));
    module->scratch = static_cast<char*>(QfMalloc(startCapacity, qfIMAGESCRATCHHINT));
    if (!module->formatFreeList || !module->path || !module->scratch) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Image module cannot be opened"));
        Undo(module);
        return nullptr;
    }
    module->path[0] = '\0';
    module->pathCapacity = startCapacity;
    module->scratchCapacity = startCapacity;
    // A gamma of 1 fills the table with the identity: entry i is 255 * (i / 255) + 0.5, truncated,
    // which is i.
    QfImageSetGamma(1.0f);
    module->formats = nullptr;
    return instance;
}

void* QfImageModuleClose(void* instance, int32_t offset, int32_t) {
    auto* module = QfPluginExtension<QfImageModule>(instance, offset);
    for (QfImageFormat* format = module->formats; format;) {
        // next is read before the entry goes back to the free list.
        QfImageFormat* next = format->next;
        QfFreeListEntryFree(module->formatFreeList, format);
        format = next;
    }
    module->formats = nullptr;
    Undo(module);
    return instance;
}

int32_t QfImageSetGamma(float gamma) {
    // The negated comparison also rejects NaN, which compares false with everything.
    if (!(gamma > 0.0f)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Gamma %f is not above 0", gamma));
        return 0;
    }
    uint8_t* table = QfImageModuleData()->gammaTable;
    const float exponent = 1.0f / gamma;
    table[0] = 0;
    for (int i = 1; i < 256; ++i) {
        // 0.003921569 is 1/255. For gamma 2.2, entry 128 is 255 * 0.502^0.4545 + 0.5 = 186.9,
        // stored as 186. The clamp keeps entry 255 at 255.
        const float value = 255.0f * powf(static_cast<float>(i) * 0.003921569f, exponent) + 0.5f;
        table[i] = value >= 255.0f ? 255 : static_cast<uint8_t>(value);
    }
    return 1;
}
