// The picture for a texture raster: found on the image search path, sized
// and re-quantised to what the driver chose.
#include <cstring>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/images/image.h"
#include "graphics/core/images/image_format.h"
#include "graphics/core/images/image_resample.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/toolkits/texture_quantise.h"
#include "graphics/toolkits/texture_read.h"

namespace {

// The name (which may carry a mip suffix), then the extension under which
// it exists on the search path.
void CopyWithExtension(char* buffer, const char* text) {
    qf_texture_read::CopyName(buffer, text, qfTEXTUREREADNAMELENGTH - 1 + qfTEXTUREREADMIPSUFFIX);
    if (const char* extension = QfImageFindFileExtension(buffer)) {
        QfEngine->stringFunctions.append(buffer, extension);
    }
}

// The 32-bit picture mapped back to depth bits with its own palette, or
// null when that cannot be made.
QfImage* Requantise(const QfImage* image, int32_t bits) {
    uint8_t palette[256][4];
    QfImage* out = nullptr;
    if (!qf_texture_read::QuantiseImages(palette, bits, &image, 1, &out)) return nullptr;
    std::memcpy(out->palette, palette, (size_t{1} << bits) * 4);
    return out;
}

}  // namespace

void qf_texture_read::CopyName(char* buffer, const char* text, int32_t limit) {
    const size_t length = QfEngine->stringFunctions.length(text);
    if (length > static_cast<size_t>(limit)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNAMETOOLONG, "Texture file name of %zu characters cut", length));
    }
    QfEngine->stringFunctions.copyBounded(buffer, text, static_cast<size_t>(limit));
    buffer[limit] = '\0';
}

QfImage* QfTextureReadImage(const char* name, const char* mask, int32_t flags, int32_t* width,
                            int32_t* height, int32_t* depth, int32_t* format) {
    char nameBuffer[qfTEXTUREREADNAMEBUFFER];
    char maskBuffer[qfTEXTUREREADNAMEBUFFER];
    CopyWithExtension(nameBuffer, name);
    const bool masked = mask && mask[0] != '\0';
    if (masked) CopyWithExtension(maskBuffer, mask);
    QfImage* image = QfImageReadMasked(nameBuffer, masked ? maskBuffer : nullptr);
    if (!image) return nullptr;
    if (*width == 0 || *height == 0) {
        if (!QfImageFindRasterFormat(image, flags, width, height, depth, format)) {
            QfImageDestroy(image);
            QfErrorRecord(0, QfErrorMakeCode(qfERRIMAGEDEPTHOPERATION, "No raster format for texture %s", name));
            return nullptr;
        }
    }
    if (image->width == *width && image->height == *height) return image;
    const int32_t sourceDepth = image->depth;
    QfImage* resampled = QfImageCreateResampled(image, *width, *height);
    QfImageDestroy(image);
    if (!resampled) return nullptr;
    if (sourceDepth != 4 && sourceDepth != 8) return resampled;
    QfImage* quantised = Requantise(resampled, sourceDepth);
    if (!quantised) return resampled;
    QfImageDestroy(resampled);
    return quantised;
}
