// Sub-chunk 0x120 of materials (the effect type, then per pass its kind and
// the kind's data with flagged texture chunks), atomics and world sectors
// (the effects flag, written only when set).
//
// The type and every pass kind are checked before anything is looked up by
// them: a type outside 0-6, or a pass whose kind is not the one the type
// gives that pass, is refused, so that pass data never land in a pass of
// another layout.
#include <initializer_list>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/effects/material_effects_internal.h"
#include "graphics/plugins/scene/scene_stream.h"
#include "graphics/plugins/world/world.h"

namespace {

// Bytes of one flagged texture: the flag, or the flag and the whole chunk.
int32_t FlaggedTextureSize(const QfTexture* texture) {
    // An absent texture is only the 4-byte flag. A present one adds its chunk body plus 16, which
    // covers the flag and the rest of the chunk around the body; a negative body size becomes -1.
    if (!texture) return 4;
    const int32_t body = QfTextureStreamGetSize(texture);
    return body < 0 ? -1 : body + 16;
}

int32_t PassSize(const QfMaterialEffectPass& pass) {
    // Starts at 4 for the kind word. The add lambda keeps the size at -1 once any part fails.
    // Example: an environment pass with no texture is 4 + 8 + 4 = 16.
    int32_t size = 4;
    auto add = [&size](int32_t part) { size = (size < 0 || part < 0) ? -1 : size + part; };
    switch (pass.kind) {
    case qfMATERIALEFFECTPASSBUMPMAP:
        add(4);
        add(FlaggedTextureSize(pass.bump.bumpTexture));
        add(FlaggedTextureSize(pass.bump.heightTexture));
        break;
    case qfMATERIALEFFECTPASSENVMAP:
        add(8);
        add(FlaggedTextureSize(pass.env.texture));
        break;
    case qfMATERIALEFFECTPASSDUAL:
        add(8);
        add(FlaggedTextureSize(pass.dual.texture));
        break;
    default: break;
    }
    return size;
}

bool WriteInts(QfStream* stream, std::initializer_list<int32_t> values) {
    for (int32_t v : values) {
        // Each value is copied into the loop variable so its address can be passed; writing stops
        // at the first failure.
        if (!QfStreamWriteInt32(stream, &v, 4)) return false;
    }
    return true;
}

bool WriteReal(QfStream* stream, float value) { return QfStreamWriteReal32(stream, &value, 4) != nullptr; }

bool WriteFlaggedTexture(QfStream* stream, const QfTexture* texture) {
    if (!WriteInts(stream, {texture ? 1 : 0})) return false;
    return !texture || QfTextureStreamWrite(texture, stream) != nullptr;
}

bool WritePass(QfStream* stream, const QfMaterialEffectPass& pass) {
    if (!WriteInts(stream, {pass.kind})) return false;
    switch (pass.kind) {
    case qfMATERIALEFFECTPASSBUMPMAP:
        // Bumpiness is written negated, and ReadBumpPass negates it again, so a write followed by
        // a read keeps the sign.
        return WriteReal(stream, -pass.bump.bumpiness) && WriteFlaggedTexture(stream, pass.bump.bumpTexture) &&
               WriteFlaggedTexture(stream, pass.bump.heightTexture);
    case qfMATERIALEFFECTPASSENVMAP:
        return WriteReal(stream, pass.env.coefficient) && WriteInts(stream, {pass.env.useFrameBufferAlpha}) &&
               WriteFlaggedTexture(stream, pass.env.texture);
    case qfMATERIALEFFECTPASSDUAL:
        return WriteInts(stream, {pass.dual.srcBlend, pass.dual.dstBlend}) &&
               WriteFlaggedTexture(stream, pass.dual.texture);
    // Kinds with no data write only the kind word, matching the 4 that PassSize counts for them.
    default: return true;
    }
}

bool ReadWord(QfStream* stream, void* word) { return QfStreamRead32(stream, word, 4) != nullptr; }

// A flagged texture: the flag, then when set the texture chunk. A texture
// that cannot be found is taken as absent; any other failure fails the
// read with its error kept. *texture holds the read's reference.
bool ReadFlaggedTexture(QfStream* stream, QfTexture** texture) {
    *texture = nullptr;
    int32_t flag = 0;
    if (!ReadWord(stream, &flag)) return false;
    if (!flag) return true;
    if (!QfSceneReadTextureChunk(stream, texture)) return false;
    if (*texture) return true;
    QfError error{};
    QfErrorGet(&error);
    // No recorded error, or the core's texture-read error, is taken as "not found" and the texture
    // as absent; for any other error, the fetched error is set again before failing.
    if (error.code == qfERRNONE || (error.pluginId == qfPLUGINCORE && error.code == qfERRTEXTUREREAD)) return true;
    QfErrorSet(&error);
    return false;
}

void Keep(QfTexture*& slot, QfTexture* texture) {
    // The slot owns its reference: the old texture is released before the new one, possibly null,
    // is stored.
    if (slot) QfTextureDestroy(slot);
    slot = texture;
}

bool ReadBumpPass(QfStream* stream, QfMaterial* material, QfMaterialEffectPass& pass) {
    float bumpiness = 0.0f;
    QfTexture* bump = nullptr;
    QfTexture* height = nullptr;
    bool ok = ReadWord(stream, &bumpiness) && ReadFlaggedTexture(stream, &bump);
    ok = ok && ReadFlaggedTexture(stream, &height);
    // On any failure both textures read so far are released and the pass is left unchanged.
    if (!ok) {
        if (bump) QfTextureDestroy(bump);
        if (height) QfTextureDestroy(height);
        return false;
    }
    pass.bump.bumpiness = -bumpiness;
    if (bump) {
        Keep(pass.bump.bumpTexture, bump);
        Keep(pass.bump.heightTexture, height);
        // Example: a bump raster 256 wide gives a step of 1/256 = 0.00390625; a missing raster or
        // zero width gives 0.
        pass.bump.texelStep = bump->raster && bump->raster->width > 0 ? 1.0f / bump->raster->width : 0.0f;
    } else if (height) {
        // Rebuilt from the height and the material's texture; the pass
        // holds its own references.
        QfMaterialEffectsSetBumpTexture(material, height);
        // The height read here is released after the rebuild, because the pass took its own
        // references.
        QfTextureDestroy(height);
    } else {
        Keep(pass.bump.bumpTexture, nullptr);
        Keep(pass.bump.heightTexture, nullptr);
    }
    return true;
}

bool ReadEnvPass(QfStream* stream, QfMaterialEffectPass& pass) {
    float coefficient = 0.0f;
    int32_t frameBufferAlpha = 0;
    QfTexture* texture = nullptr;
    if (!ReadWord(stream, &coefficient) || !ReadWord(stream, &frameBufferAlpha) ||
        !ReadFlaggedTexture(stream, &texture)) {
        // On failure the texture read so far is released and the pass is left unchanged.
        if (texture) QfTextureDestroy(texture);
        return false;
    }
    Keep(pass.env.texture, texture);
    pass.env.coefficient = coefficient;
    pass.env.useFrameBufferAlpha = frameBufferAlpha;
    return true;
}

bool ReadDualPass(QfStream* stream, QfMaterial* material, QfMaterialEffectPass& pass) {
    int32_t blends[2] = {};
    QfTexture* texture = nullptr;
    // Both blend words are read in one 8-byte read; the blends go through
    // QfMaterialEffectsSetDualBlend rather than into the pass directly.
    if (!QfStreamRead32(stream, blends, sizeof blends) || !ReadFlaggedTexture(stream, &texture)) {
        if (texture) QfTextureDestroy(texture);
        return false;
    }
    Keep(pass.dual.texture, texture);
    QfMaterialEffectsSetDualBlend(material, blends[0], blends[1]);
    return true;
}

QfStream* Refuse(const char* what, int32_t value) {
    // Records a bad-data error naming the field and the value; the null return makes the whole
    // stream read fail.
    QfErrorRecord(qfMATERIALEFFECTSPLUGINID, QfErrorMakeCode(qfERRMATERIALEFFECTSBADDATA, "%s %d", what, value));
    return nullptr;
}

int32_t& FlagOf(const void* object, int32_t offset) {
    // The const_cast lets write, size and read share one accessor for the int at the extension
    // offset.
    return *QfPluginExtension<int32_t>(const_cast<void*>(object), offset);
}

// The flag: a set flag read onto an object without it enables the effects
// pipeline there.
template <typename Object, typename Enable>
QfStream* ReadFlag(QfStream* stream, void* object, int32_t offset, Enable enable) {
    int32_t flag = 0;
    if (!ReadWord(stream, &flag)) return nullptr;
    // A flag of 0 in the stream leaves the object as it is, and an object already flagged is not
    // enabled a second time.
    if (flag && !FlagOf(object, offset)) {
        enable(static_cast<Object*>(object));
        FlagOf(object, offset) = 1;
    }
    return stream;
}

}  // namespace

QfStream* QfMaterialEffectsMaterialStreamRead(QfStream* stream, int32_t, void* object, int32_t, int32_t) {
    auto* material = static_cast<QfMaterial*>(object);
    int32_t type = 0;
    if (!ReadWord(stream, &type)) return nullptr;
    // The type is checked before QfMaterialEffectsSetType, which gives the passes the kinds of
    // that type; each kind in the stream must then match.
    if (!QfMaterialEffectsTypeValid(type)) return Refuse("Material effect type", type);
    if (!QfMaterialEffectsSetType(material, type)) return nullptr;
    QfMaterialEffect* effect = QfMaterialEffectsGet(material);
    for (QfMaterialEffectPass& pass : effect->passes) {
        int32_t kind = 0;
        if (!ReadWord(stream, &kind)) return nullptr;
        // Example: if the type gives pass 0 the bump kind and the stream says environment, the
        // read is refused before any pass data are read.
        if (kind != pass.kind) return Refuse("Material effect pass kind", kind);
        bool ok = true;
        switch (kind) {
        case qfMATERIALEFFECTPASSBUMPMAP: ok = ReadBumpPass(stream, material, pass); break;
        case qfMATERIALEFFECTPASSENVMAP: ok = ReadEnvPass(stream, pass); break;
        case qfMATERIALEFFECTPASSDUAL: ok = ReadDualPass(stream, material, pass); break;
        default: break;
        }
        if (!ok) return nullptr;
    }
    return stream;
}

QfStream* QfMaterialEffectsMaterialStreamWrite(QfStream* stream, int32_t, const void* object, int32_t, int32_t) {
    const QfMaterialEffect* effect = QfMaterialEffectsGet(static_cast<const QfMaterial*>(object));
    // A material with no effect writes nothing, matching the 0 from GetSize.
    if (!effect || effect->type == qfMATERIALEFFECTNONE) return stream;
    if (!WriteInts(stream, {effect->type})) return nullptr;
    for (const QfMaterialEffectPass& pass : effect->passes) {
        if (!WritePass(stream, pass)) return nullptr;
    }
    return stream;
}

int32_t QfMaterialEffectsMaterialStreamGetSize(const void* object, int32_t, int32_t) {
    const QfMaterialEffect* effect = QfMaterialEffectsGet(static_cast<const QfMaterial*>(object));
    if (!effect || effect->type == qfMATERIALEFFECTNONE) return 0;
    const int32_t first = PassSize(effect->passes[0]);
    const int32_t second = PassSize(effect->passes[1]);
    // 4 for the type word plus both passes; a failure in either pass makes the whole size -1.
    return first < 0 || second < 0 ? -1 : 4 + first + second;
}

QfStream* QfMaterialEffectsAtomicStreamRead(QfStream* stream, int32_t, void* atomic, int32_t offset, int32_t) {
    return ReadFlag<QfAtomic>(stream, atomic, offset, QfMaterialEffectsAtomicEnable);
}

QfStream* QfMaterialEffectsSectorStreamRead(QfStream* stream, int32_t, void* sector, int32_t offset, int32_t) {
    return ReadFlag<QfWorldSector>(stream, sector, offset, QfMaterialEffectsWorldSectorEnable);
}

QfStream* QfMaterialEffectsFlagStreamWrite(QfStream* stream, int32_t, const void* object, int32_t offset,
                                           int32_t) {
    const int32_t flag = FlagOf(object, offset);
    // An unset flag writes nothing, matching the size of 0.
    if (!flag) return stream;
    return QfStreamWriteInt32(stream, &flag, 4);
}

int32_t QfMaterialEffectsFlagStreamGetSize(const void* object, int32_t offset, int32_t) {
    return FlagOf(object, offset) ? 4 : 0;
}
