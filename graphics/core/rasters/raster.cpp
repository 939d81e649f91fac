// Raster operations: thin wrappers over the driver's standard functions.
#include "graphics/core/rasters/raster.h"

#include <cstring>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/images/image.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/rasters/raster_module.h"
#include "graphics/core/memory/resources.h"

// The base size is the core record. Registered plugins raise currentSize, which sets how large
// records are.
QfPluginRegistry QfRasterRegistry = QfPluginRegistryMake(sizeof(QfRaster));

namespace {

constexpr uint32_t rasterHint = 0x30407;
constexpr uint32_t rasterTemporaryHint = 0x10407;

// Calls the engine's standard function table as (out, in, number). A nonzero answer means the
// driver accepted.
int32_t CallStandard(QfStandardFunctionIndex index, void* out, void* in, int32_t number) {
    return QfEngine->standardFunctions.slots[index](out, in, number);
}

// Only the core QfRaster part is zeroed here. Plugin extensions are set up later by
// QfPluginRegistryInitObject. Setting parent to the raster itself marks a top-level raster.
QfRaster* NewRecord() {
    auto* raster = static_cast<QfRaster*>(QfFreeListEntryAlloc(QfRasterModuleData()->freeList, rasterHint));
    if (raster != nullptr) {
        std::memset(raster, 0, sizeof(QfRaster));
        raster->parent = raster;
    }
    return raster;
}

}  // namespace

// The driver reads the size fields from the record, so they are set before its create call. Each
// failure undoes the earlier steps in reverse order.
QfRaster* QfRasterCreate(int32_t width, int32_t height, int32_t depth, int32_t flags) {
    QfRaster* raster = NewRecord();
    if (raster == nullptr) {
        return nullptr;
    }
    raster->width = width;
    raster->height = height;
    raster->depth = depth;
    if (!CallStandard(qfSTDFNRASTERCREATE, nullptr, raster, flags)) {
        QfFreeListEntryFree(QfRasterModuleData()->freeList, raster);
        return nullptr;
    }
    if (QfPluginRegistryInitObject(&QfRasterRegistry, raster) == nullptr) {
        CallStandard(qfSTDFNRASTERDESTROY, nullptr, raster, 0);
        QfFreeListEntryFree(QfRasterModuleData()->freeList, raster);
        return nullptr;
    }
    return raster;
}

// Reverses QfRasterCreate: plugins first, then the driver, then the free list. It always answers
// 1.
int32_t QfRasterDestroy(QfRaster* raster) {
    QfPluginRegistryDeinitObject(&QfRasterRegistry, raster);
    CallStandard(qfSTDFNRASTERDESTROY, nullptr, raster, 0);
    QfFreeListEntryFree(QfRasterModuleData()->freeList, raster);
    return 1;
}

uint8_t* QfRasterLock(QfRaster* raster, uint8_t level, int32_t lockMode) {
    uint8_t* pixels = nullptr;
    // The level goes into bits 8 and up and the mode into the low byte. For example, level 2 with
    // qfRASTERLOCKWRITE gives 2*256+1 = 0x201.
    if (!CallStandard(qfSTDFNRASTERLOCK, &pixels, raster, lockMode + level * 256)) {
        return nullptr;
    }
    return pixels;
}

QfRaster* QfRasterUnlock(QfRaster* raster) {
    CallStandard(qfSTDFNRASTERUNLOCK, nullptr, raster, 0);
    return raster;
}

uint8_t* QfRasterLockPalette(QfRaster* raster, int32_t lockMode) {
    uint8_t* palette = nullptr;
    if (!CallStandard(qfSTDFNRASTERLOCKPALETTE, &palette, raster, lockMode)) {
        return nullptr;
    }
    return palette;
}

QfRaster* QfRasterUnlockPalette(QfRaster* raster) {
    CallStandard(qfSTDFNRASTERUNLOCKPALETTE, nullptr, raster, 0);
    // The core clears the palette-lock bits itself after the driver's unlock.
    raster->privateFlags &= static_cast<uint8_t>(~(qfRASTERPALETTELOCKED | qfRASTERPALETTELOCKEDWRITE));
    return raster;
}

int32_t QfRasterGetNumLevels(QfRaster* raster) {
    // A raster without the mipmap bit has one level and the driver is not asked. A driver refusal
    // gives -1.
    if (!(raster->format & qfRASTERFORMATBYTEMIPMAP)) {
        return 1;
    }
    int32_t levels = 0;
    if (!CallStandard(qfSTDFNRASTERGETMIPLEVELS, &levels, raster, 0)) {
        return -1;
    }
    return levels;
}

QfRaster* QfRasterShow(QfRaster* raster, void* deviceParameter, uint32_t flags) {
    QfResourcesAgeEntries();
    if (!CallStandard(qfSTDFNRASTERSHOWRASTER, raster, deviceParameter, static_cast<int32_t>(flags))) {
        return nullptr;
    }
    return raster;
}

QfRaster* QfRasterSetFromImage(QfRaster* raster, QfImage* image) {
    if (!CallStandard(qfSTDFNRASTERSETFROMIMAGE, raster, image, 0)) {
        return nullptr;
    }
    // The gamma flag is only ever added, and only after the driver succeeded.
    if (image->flags & qfIMAGEGAMMACORRECTED) {
        raster->privateFlags |= qfRASTERGAMMACORRECTED;
    }
    return raster;
}

QfImage* QfImageSetFromRaster(QfImage* image, QfRaster* raster) {
    if (!CallStandard(qfSTDFNIMAGEGETFROMRASTER, image, raster, 0)) {
        return nullptr;
    }
    if (raster->privateFlags & qfRASTERGAMMACORRECTED) {
        image->flags |= qfIMAGEGAMMACORRECTED;
    }
    return image;
}

QfImage* QfImageFindRasterFormat(QfImage* image, int32_t flags, int32_t* width, int32_t* height,
                                 int32_t* depth, int32_t* format) {
    // A full registry-size record: the driver may touch its own extension.
    auto* raster = static_cast<QfRaster*>(
        QfCalloc(1, static_cast<size_t>(QfRasterRegistry.currentSize), rasterTemporaryHint));
    if (raster == nullptr) {
        return nullptr;
    }
    // QfCalloc has already zeroed everything, so only the self-parent mark is needed. The record
    // is freed whatever the driver answers, and the outputs are written only on success.
    raster->parent = raster;
    const int32_t ok = CallStandard(qfSTDFNIMAGEFINDRASTERFORMAT, raster, image, flags);
    if (ok) {
        *width = raster->width;
        *height = raster->height;
        *depth = raster->depth;
        *format = (static_cast<int32_t>(raster->format) << 8) | raster->type;
    }
    QfFree(raster);
    return ok ? image : nullptr;
}

QfRaster* QfRasterGetCurrentContext() {
    QfRasterModule* module = QfRasterModuleData();
    // While the module is open this is the blank raster, since contextTop stays 0.
    return module->contextStack[module->contextTop];
}

int32_t QfRasterRegisterPlugin(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                               QfPluginDestructor destructor, QfPluginCopy copy) {
    // The new size only affects records made after the raster module is next opened.
    return QfPluginRegistryAddPlugin(&QfRasterRegistry, size, pluginId, constructor, destructor, copy);
}
