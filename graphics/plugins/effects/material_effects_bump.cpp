// The bump pass's textures: the combined bump texture (the material
// texture's colour with the height texture's intensity in alpha), found
// by its interleaved name in the current dictionary or made and added
// there, so that materials of the same two textures share one.
#include "graphics/core/engine/error.h"
#include "graphics/core/images/image.h"
#include "graphics/core/images/image_resample.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/core/textures/texture.h"
#include "graphics/d3d9/rasters/raster.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/effects/material_effects_internal.h"

namespace {

// The longest combined-texture name; the buffers hold one more byte for the terminator.
constexpr int32_t kNameLimit = 30;

// The bump draw later divides by the combined raster's width, so a texture without a raster or
// with width 0 is refused before any work is done.
bool HasWidth(const QfTexture* texture) { return texture->raster && texture->raster->width > 0; }

// Compression is the Direct3D 9 driver's to know; rasters of any other
// driver are never compressed.
bool Compressed(const QfTexture* texture) {
    // A null texture, a missing raster, or no Direct3D 9 raster plug-in registered all count as
    // uncompressed.
    if (!texture || !texture->raster) return false;
    if (!QfPluginRegistryFindEntry(&QfRasterRegistry, qfD3D9RASTERPLUGINID)) return false;
    return QfD3D9RasterIsCompressed(QfD3D9TopRaster(texture->raster)) != 0;
}

// The raster's top level as a new 32-bit image, or null.
QfImage* ImageOf(QfRaster* raster) {
    // On any failure the half-made image is destroyed here, so callers only free an image they got
    // back.
    QfImage* image = QfImageCreate(raster->width, raster->height, 32);
    if (!image) return nullptr;
    if (!QfImageAllocatePixels(image) || !QfImageSetFromRaster(image, raster)) {
        QfImageDestroy(image);
        return nullptr;
    }
    return image;
}

QfImage* WhiteImage(int32_t width, int32_t height) {
    QfImage* image = QfImageCreate(width, height, 32);
    if (!image || !QfImageAllocatePixels(image)) {
        if (image) QfImageDestroy(image);
        return nullptr;
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image->pixels + static_cast<size_t>(y) * static_cast<size_t>(image->stride);
        // Only the 4 * width pixel bytes of each row are set; any stride padding beyond them is
        // left as allocated.
        for (int32_t x = 0; x < 4 * width; ++x) row[x] = 0xFF;
    }
    return image;
}

// The colour image's raster: the driver's format for it, with mip levels
// (made by the device) when the source had them.
QfRaster* RasterFor(QfImage* colour, const QfRaster* source) {
    int32_t width = 0, height = 0, depth = 0, format = 0;
    // The driver may choose a size other than the image's own. The colour image is then resampled
    // to that size before the raster is filled.
    if (!QfImageFindRasterFormat(colour, qfRASTERTYPETEXTURE, &width, &height, &depth, &format)) return nullptr;
    // A mip-mapped source gives the combined raster mip levels too.
    if (source->format & qfRASTERFORMATBYTEMIPMAP) format |= qfRASTERFORMATMIPMAP | qfRASTERFORMATAUTOMIPMAP;
    QfImage* fitted = colour;
    if (width != colour->width || height != colour->height) {
        fitted = QfImageCreateResampled(colour, width, height);
        if (!fitted) return nullptr;
    }
    QfRaster* raster = QfRasterCreate(width, height, depth, format);
    if (raster && !QfRasterSetFromImage(raster, fitted)) {
        QfRasterDestroy(raster);
        raster = nullptr;
    }
    // Only a resampled copy is freed; the caller still owns colour.
    if (fitted != colour) QfImageDestroy(fitted);
    return raster;
}

}  // namespace

void QfMaterialEffectsBumpTextureName(const char* textureName, const char* heightName, char out[31]) {
    // Without a texture name, the height name is interleaved with itself. For example, "ab" gives
    // "aabb".
    const char* a = textureName ? textureName : heightName;
    const char* b = heightName;
    int32_t n = 0;
    // Example: "abc" and "XY" give "aXbYc". At n = 29, the inner limit check stops the second
    // character, so the name never passes 30.
    while (n < kNameLimit && (*a || *b)) {
        if (*a) out[n++] = *a++;
        if (n < kNameLimit && *b) out[n++] = *b++;
    }
    out[n] = '\0';
}

QfTexture* QfMaterialEffectsCreateBumpTexture(QfTexture* texture, QfTexture* heightTexture) {
    // Null height answers the texture as given, with no new reference.
    if (!heightTexture) return texture;
    // A compressed raster answers null without recording an error.
    if (Compressed(texture) || Compressed(heightTexture)) return nullptr;
    if (!HasWidth(heightTexture) || (texture && !HasWidth(texture))) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Bump texture from a texture without a raster"));
        return nullptr;
    }
    QfImage* height = ImageOf(heightTexture->raster);
    // Without a material texture, the colour comes from opaque white at the height texture's size.
    QfImage* colour = height ? (texture ? ImageOf(texture->raster) : WhiteImage(height->width, height->height))
                             : nullptr;
    if (height && colour && (height->width != colour->width || height->height != colour->height)) {
        // The height follows the colour's size. For example, a 64x64 height with a 256x128 colour
        // is resampled to 256x128. A failed resample leaves height null, so no texture is made.
        QfImage* resampled = QfImageCreateResampled(height, colour->width, colour->height);
        QfImageDestroy(height);
        height = resampled;
    }
    QfTexture* result = nullptr;
    // The height's intensity becomes its alpha, which is then applied to the colour image, so the
    // result carries colour in RGB and height in alpha.
    if (height && colour && QfImageAlphaFromIntensity(height) && QfImageApplyMask(colour, height)) {
        const QfTexture* source = texture ? texture : heightTexture;
        if (QfRaster* raster = RasterFor(colour, source->raster)) {
            result = QfTextureCreate(raster);
            // A raster the texture could not take is destroyed here, so nothing is leaked on
            // failure.
            if (!result) QfRasterDestroy(raster);
        }
    }
    if (height) QfImageDestroy(height);
    if (colour) QfImageDestroy(colour);
    if (!result) return nullptr;
    const QfTexture* source = texture ? texture : heightTexture;
    // The low nibble is u addressing and the high nibble is v. For example, 0x11 is kept, while
    // 0x12 becomes 0.
    const uint8_t u = source->addressing & 0x0F;
    const uint8_t v = source->addressing >> 4;
    result->filterMode = source->filterMode;
    result->addressing = u == v ? source->addressing : 0;
    char name[kNameLimit + 1];
    QfMaterialEffectsBumpTextureName(texture ? texture->name : nullptr, heightTexture->name, name);
    QfTextureSetName(result, name);
    return result;
}

QfMaterial* QfMaterialEffectsSetBumpTexture(QfMaterial* material, QfTexture* heightTexture) {
    QfMaterialEffect* effect = QfMaterialEffectsGet(material);
    QfMaterialEffectPass* pass = effect ? QfMaterialEffectsFindPass(effect, qfMATERIALEFFECTPASSBUMPMAP) : nullptr;
    if (!pass) return nullptr;
    QfMaterialEffectBumpPass& bump = pass->bump;
    // The new height texture is counted before the old ones are released. Passing the height
    // texture the pass already holds therefore keeps it alive.
    if (heightTexture) ++heightTexture->refCount;
    if (bump.bumpTexture) QfTextureDestroy(bump.bumpTexture);
    if (bump.heightTexture) QfTextureDestroy(bump.heightTexture);
    bump.bumpTexture = nullptr;
    bump.heightTexture = heightTexture;
    bump.texelStep = 0.0f;
    QfTexture* texture = material->texture;
    // Without a usable height texture or material raster, the pass keeps only the height texture
    // and no combined one. The bump draw may then fall back to the material's texture.
    if (!heightTexture || !HasWidth(heightTexture) || (texture && !HasWidth(texture))) return material;
    char name[kNameLimit + 1];
    QfMaterialEffectsBumpTextureName(texture ? texture->name : nullptr, heightTexture->name, name);
    QfTexDictionary* dictionary = QfTexDictionaryGetCurrent();
    // The lookup is by the interleaved name, so every material pairing the same two textures
    // shares one combined texture.
    QfTexture* combined = dictionary ? QfTexDictionaryFindTexture(dictionary, name) : nullptr;
    if (combined) {
        ++combined->refCount;
    } else {
        combined = QfMaterialEffectsCreateBumpTexture(texture, heightTexture);
        // On failure the pass keeps the new height texture but has no bump texture, and null is
        // answered.
        if (!combined) return nullptr;
        // The dictionary keeps the first reference, the pass takes another.
        if (dictionary) {
            QfTexDictionaryAddTexture(dictionary, combined);
            ++combined->refCount;
        }
    }
    bump.bumpTexture = combined;
    // For example, a 256-wide combined raster gives a texelStep of 0.00390625, the size of one
    // texel in u.
    bump.texelStep = 1.0f / static_cast<float>(combined->raster->width);
    return material;
}
