// The default read and mip-name hooks: textures from image files, with or
// without mip levels read each from its own file.
#include "graphics/toolkits/texture_read.h"

#include "graphics/core/images/image.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/textures/texture.h"
#include "graphics/core/textures/texture_module.h"

namespace {

using namespace qf_texture_read;

// Name and mask buffers for one level, sized to leave room after the copied name for a mip suffix
// and an extension.
struct Names {
    char name[qfTEXTUREREADNAMEBUFFER];
    char mask[qfTEXTUREREADNAMEBUFFER];
};

// An empty mask buffer means no mask, and a null or empty maskName leaves it empty.
void CopyNames(Names* names, const char* name, const char* maskName) {
    CopyName(names->name, name);
    names->mask[0] = '\0';
    if (maskName && maskName[0] != '\0') CopyName(names->mask, maskName);
}

// Without a mip-name hook the names stay as copied, so every level would read the same file.
void NameLevel(Names* names, uint8_t level, int32_t format) {
    if (QfTextureMipNameHook hook = QfTextureModuleData()->mipNameHook) hook(names->name, names->mask, level, format);
}

// True when either the 8-bit or the 4-bit palette format bit is set.
bool Palettised(const QfRaster* raster) {
    return (raster->format & (qfRASTERFORMATBYTEPAL8 | qfRASTERFORMATBYTEPAL4)) != 0;
}

// The texture record on the raster, named as asked; the raster is destroyed
// when no record can be made.
QfTexture* MakeTexture(QfRaster* raster, const char* name, const char* maskName) {
    QfTexture* texture = QfTextureCreate(raster);
    if (!texture) {
        // The raster is destroyed here so a null return leaves the caller owning nothing.
        QfRasterDestroy(raster);
        return nullptr;
    }
    QfTextureSetName(texture, name);
    QfTextureSetMaskName(texture, maskName ? maskName : "");
    return texture;
}

// Reads level 0 and makes the raster the driver chose for it.
QfRaster* ReadTopLevel(Names* names, int32_t flags, QfImage** image) {
    NameLevel(names, 0, flags);
    // Width and height start at 0 so that the driver chooses the raster's size, depth and format
    // from the image.
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    int32_t format = 0;
    *image = QfTextureReadImage(names->name, names->mask, flags, &width, &height, &depth, &format);
    if (!*image) return nullptr;
    QfRaster* raster = QfRasterCreate(width, height, depth, format);
    // When the raster cannot be made the image is destroyed and *image cleared, so on a null
    // return the caller owns neither.
    if (!raster) {
        QfImageDestroy(*image);
        *image = nullptr;
    }
    return raster;
}

// Levels 1 and below, each read at its level's size from its own file.
bool ReadLowerLevels(QfRaster* raster, const char* name, const char* maskName, int32_t flags,
                     QfImage** images, int32_t count) {
    for (int32_t i = 1; i < count; ++i) {
        Names names;
        // Each level starts again from the unsuffixed names before the hook appends that level's
        // suffix.
        CopyNames(&names, name, maskName);
        NameLevel(&names, static_cast<uint8_t>(i), flags);
        int32_t width = 0;
        int32_t height = 0;
        int32_t depth = 0;
        // The raster's format is packed above its type's low byte.
        const int32_t format = (static_cast<int32_t>(raster->format) << 8) | raster->type;
        // Locking a level makes the raster report that level's size. A level that cannot be locked
        // leaves width 0, so no image is read and the whole read fails. A nonzero size also stops
        // the driver from choosing again, so the file is resampled to it.
        if (QfRasterLock(raster, static_cast<uint8_t>(i), qfRASTERLOCKWRITE | qfRASTERLOCKNOFETCH)) {
            width = raster->width;
            height = raster->height;
            depth = raster->depth;
            QfRasterUnlock(raster);
        }
        int32_t levelFormat = format;
        images[i] = width > 0 && height > 0
                        ? QfTextureReadImage(names.name, names.mask, flags, &width, &height, &depth, &levelFormat)
                        : nullptr;
        // On failure every level read so far is destroyed, level 0 included.
        if (!images[i]) {
            for (int32_t j = 0; j < i; ++j) QfImageDestroy(images[j]);
            return false;
        }
    }
    return true;
}

}  // namespace

int32_t QfTextureMipmapNameDefault(char* name, char* mask, uint8_t level, int32_t) {
    // Level 0 and levels past 15 have no single hex digit, so both names stay as they are. Level
    // 10 appends "ma".
    if (level < 1 || level > 15) return 1;
    const char suffix[3] = {'m', "0123456789abcdef"[level], '\0'};
    QfEngine->stringFunctions.append(name, suffix);
    if (mask[0] != '\0') QfEngine->stringFunctions.append(mask, suffix);
    return 1;
}

QfTexture* QfTextureReadDefault(const char* name, const char* maskName) {
    if (QfTextureModuleData()->mipmapping) return QfTextureReadMipmapped(name, maskName);
    Names names;
    CopyNames(&names, name, maskName);
    QfImage* image = nullptr;
    QfRaster* raster = ReadTopLevel(&names, qfTEXTUREREADPLAIN, &image);
    if (!raster) return nullptr;
    // The palette must outlive the image, which may point into it after palettising.
    uint8_t palette[256][4];
    bool ok = true;
    if (Palettised(raster)) {
        // The 4-bit bit wins when both palette bits are set.
        const int32_t bits = raster->format & qfRASTERFORMATBYTEPAL4 ? 4 : 8;
        // With keep null, a replaced top image is destroyed here and image is swapped for the new
        // one.
        ok = QfTexturePalettiseLevels(palette, nullptr, &image, 1, bits) != 0;
    }
    ok = ok && QfImageApplyGamma(image) && QfRasterSetFromImage(raster, image);
    // The image may read the palette buffer above: it goes first.
    QfImageDestroy(image);
    if (!ok) {
        QfRasterDestroy(raster);
        return nullptr;
    }
    return MakeTexture(raster, name, maskName);
}

QfTexture* QfTextureReadMipmapped(const char* name, const char* maskName) {
    const int32_t flags = QfTextureModuleData()->autoMipmapping ? qfTEXTUREREADAUTOMIPMAPPED : qfTEXTUREREADMIPMAPPED;
    Names names;
    CopyNames(&names, name, maskName);
    QfImage* image = nullptr;
    QfRaster* raster = ReadTopLevel(&names, flags, &image);
    if (!raster) return nullptr;
    bool ok = true;
    // A raster without mip levels takes the top image alone. An automatic-mip raster is written
    // once from it. Any other raster has every level read from its own file.
    if (!(raster->format & qfRASTERFORMATBYTEMIPMAP)) {
        ok = QfImageApplyGamma(image) && QfRasterSetFromImage(raster, image);
        QfImageDestroy(image);
    } else if (raster->format & qfRASTERFORMATBYTEAUTOMIPMAP) {
        // The driver makes the other levels from this one.
        ok = QfRasterSetFromImage(raster, image) != nullptr;
        QfImageDestroy(image);
    } else {
        // Level 0 is already read, and the other slots start null.
        QfImage* images[qfTEXTUREREADMAXLEVELS] = {image};
        const int32_t count = LevelCount(raster);
        uint8_t palette[256][4];
        ok = count > 0 && ReadLowerLevels(raster, name, maskName, flags, images, count);
        // With a count of 0 ReadLowerLevels is never called, so the top image is destroyed here.
        // When it fails it has already destroyed the top image itself.
        if (!ok && count <= 0) QfImageDestroy(image);
        // PrepareLevels leaves the images unchanged on failure, so all of them are destroyed here.
        if (ok && !PrepareLevels(raster, palette, nullptr, images, count)) {
            for (int32_t i = 0; i < count; ++i) QfImageDestroy(images[i]);
            ok = false;
        }
        // With keep null, WriteLevels destroys every image whether or not the writes succeed.
        ok = ok && WriteLevels(raster, images, count, nullptr);
    }
    if (!ok) {
        QfRasterDestroy(raster);
        return nullptr;
    }
    return MakeTexture(raster, name, maskName);
}

int32_t qf_texture_read::LevelCount(QfRaster* raster) {
    // A count below 1 means the driver refused; a chain of 20 levels is cut to 16.
    const int32_t count = QfRasterGetNumLevels(raster);
    if (count < 1) return 0;
    return count < qfTEXTUREREADMAXLEVELS ? count : qfTEXTUREREADMAXLEVELS;
}

bool qf_texture_read::PrepareLevels(QfRaster* raster, uint8_t (*palette)[4], QfImage* keep,
                                    QfImage** images, int32_t count) {
    if (Palettised(raster)) {
        const int32_t bits = raster->format & qfRASTERFORMATBYTEPAL4 ? 4 : 8;
        if (!QfTexturePalettiseLevels(palette, keep, images, count, bits)) return false;
        // Levels kept with equal palettes of their own each take the same
        // gamma, so they still agree.
        const int32_t corrected = images[0]->palette == palette[0] ? 1 : count;
        for (int32_t i = 0; i < corrected; ++i) QfImageApplyGamma(images[i]);
        return true;
    }
    for (int32_t i = 0; i < count; ++i) QfImageApplyGamma(images[i]);
    return true;
}

bool qf_texture_read::WriteLevels(QfRaster* raster, QfImage** images, int32_t count, const QfImage* keep) {
    bool ok = true;
    for (int32_t i = 0; i < count; ++i) {
        // After a failed write the later levels are neither locked nor written, but their images
        // are still destroyed.
        if (ok && QfRasterLock(raster, static_cast<uint8_t>(i), qfRASTERLOCKWRITE | qfRASTERLOCKNOFETCH)) {
            ok = QfRasterSetFromImage(raster, images[i]) != nullptr;
            QfRasterUnlock(raster);
        }
        if (images[i] != keep) QfImageDestroy(images[i]);
        images[i] = nullptr;
    }
    return ok;
}
