// The default mipmap hook: every lower level of a raster resampled from
// the level above it.
#include "graphics/core/images/image.h"
#include "graphics/core/images/image_resample.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/toolkits/texture_read.h"

namespace {

// The 32-bit level-0 picture: the caller's 32-bit image itself, a copy of
// another, or the raster read back.
QfImage* TopLevel(QfRaster* raster, QfImage* image) {
    if (image && image->depth == 32) return image;
    QfImage* top = image ? QfImageCreate(image->width, image->height, 32)
                         : QfImageCreate(raster->width, raster->height, 32);
    if (!top) return nullptr;
    const bool ok = QfImageAllocatePixels(top) &&
                    (image ? QfImageCopy(top, image) != nullptr : QfImageSetFromRaster(top, raster) != nullptr);
    if (!ok) {
        QfImageDestroy(top);
        return nullptr;
    }
    return top;
}

}  // namespace

QfRaster* QfTextureGenerateMipmapsDefault(QfRaster* raster, QfImage* image) {
    QfImage* images[qfTEXTUREREADMAXLEVELS] = {TopLevel(raster, image)};
    if (!images[0]) return nullptr;
    // Unlocking levels here must not call back into this hook.
    const uint8_t automatic = raster->format & qfRASTERFORMATBYTEAUTOMIPMAP;
    raster->format &= static_cast<uint8_t>(~qfRASTERFORMATBYTEAUTOMIPMAP);
    const int32_t count = qf_texture_read::LevelCount(raster);
    bool ok = count > 0;
    int32_t made = 1;
    for (; ok && made < count; ++made) {
        if (!QfRasterLock(raster, static_cast<uint8_t>(made), qfRASTERLOCKREAD)) {
            ok = false;
            break;
        }
        const int32_t width = raster->width;
        const int32_t height = raster->height;
        QfRasterUnlock(raster);
        images[made] = QfImageCreateResampled(images[made - 1], width, height);
        ok = images[made] != nullptr;
    }
    uint8_t palette[256][4];
    ok = ok && qf_texture_read::PrepareLevels(raster, palette, image, images, count);
    if (ok) {
        ok = qf_texture_read::WriteLevels(raster, images, count, image);
    } else {
        for (int32_t i = 0; i < made; ++i) {
            if (images[i] && images[i] != image) QfImageDestroy(images[i]);
        }
    }
    raster->format |= automatic;
    return ok ? raster : nullptr;
}
