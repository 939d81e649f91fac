// Native textures in tests and fuzz seeds: rasters filled with a pattern on
// every face and level, written to and read from memory streams.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/core/memory/memory.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/textures/texture.h"
#include "graphics/d3d9/rasters/native_texture.h"
#include "graphics/d3d9/rasters/native_texture_level.h"
#include "graphics/d3d9/rasters/raster.h"
#include "platform/d3d9/diagnostics/profile.h"

namespace qfd3d9test {

using NativeBytes = std::vector<uint8_t>;

// The device of the fuzz target and its seeds: the compressed formats, P8
// with alpha palettes and the plain formats.
inline qfd3d9::Profile NativeFuzzProfile() {
    qfd3d9::Profile p = qfd3d9::ProfileExtraFormats();
    const qfd3d9::Profile palette = qfd3d9::ProfilePalette();
    const std::vector<D3DFORMAT> extra = p.adapters[0].textureFormats;
    p.adapters[0].caps.TextureCaps |= palette.adapters[0].caps.TextureCaps;
    p.adapters[0].textureFormats = palette.adapters[0].textureFormats;
    for (D3DFORMAT f : extra) {
        if (!qfd3d9::ProfileHas(p.adapters[0].textureFormats, f)) p.adapters[0].textureFormats.push_back(f);
    }
    return p;
}

// Faces of a raster's texture and the levels each holds.
inline int32_t NativeFaces(QfRaster* raster) { return QfD3D9RasterIsCubeMap(raster) ? 6 : 1; }
inline int32_t NativeLevels(QfRaster* raster) {
    auto* texture = static_cast<IDirect3DBaseTexture9*>(QfD3D9RasterExtGet(raster)->resource);
    return texture == nullptr ? 0 : static_cast<int32_t>(texture->GetLevelCount());
}

// Visits every face and level locked, rows of `rowBytes` at the lock's pitch.
template <typename Visit>
bool NativeEachLevel(QfRaster* raster, bool forWriting, int32_t levels, Visit visit) {
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(raster);
    const uint8_t saved = ext->cube;
    bool ok = true;
    for (int32_t face = 0; face < NativeFaces(raster) && ok; ++face) {
        ext->cube = static_cast<uint8_t>((ext->cube & 0x0F) | (face << 4));
        for (int32_t level = 0; level < levels && ok; ++level) {
            QfD3D9NativeLevel locked;
            ok = QfD3D9NativeLevelLock(ext, level, forWriting, &locked);
            if (ok) visit(face, level, locked);
            QfD3D9NativeLevelUnlock(&locked);
        }
    }
    ext->cube = saved;
    return ok;
}

inline uint8_t NativePattern(int32_t face, int32_t level, uint32_t row, uint32_t column, uint32_t seed) {
    return static_cast<uint8_t>(face * 31 + level * 17 + row * 7 + column * 13 + seed);
}

// Fills every face and level (the padding past each row too).
inline bool NativeFill(QfRaster* raster, uint32_t seed = 0) {
    return NativeEachLevel(raster, true, NativeLevels(raster), [&](int32_t face, int32_t level, QfD3D9NativeLevel& l) {
        auto* row = static_cast<uint8_t*>(l.locked.pBits);
        for (uint32_t r = 0; r < l.rows; ++r, row += l.locked.Pitch) {
            for (uint32_t c = 0; c < static_cast<uint32_t>(l.locked.Pitch); ++c) row[c] = NativePattern(face, level, r, c, seed);
        }
    });
}

// The meaningful bytes of every face and level (rows without padding).
inline NativeBytes NativePixels(QfRaster* raster, int32_t levels) {
    NativeBytes out;
    NativeEachLevel(raster, false, levels, [&](int32_t, int32_t, QfD3D9NativeLevel& l) {
        const auto* row = static_cast<const uint8_t*>(l.locked.pBits);
        for (uint32_t r = 0; r < l.rows; ++r, row += l.locked.Pitch) out.insert(out.end(), row, row + l.rowBytes);
    });
    return out;
}

inline NativeBytes NativeWrite(QfTexture* texture, int32_t* result = nullptr) {
    QfMemoryBlock none{nullptr, 0};
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    const int32_t ok = QfD3D9NativeTextureWrite(stream, texture, 0);
    if (result != nullptr) *result = ok;
    QfMemoryBlock out{};
    QfStreamClose(stream, &out);
    auto* bytes = static_cast<uint8_t*>(out.block);
    NativeBytes written(bytes, bytes + out.length);
    if (out.block != nullptr) QfFree(out.block);
    return written;
}

// Reads a texture from the bytes; null when refused.
inline QfTexture* NativeRead(const NativeBytes& bytes, size_t length) {
    NativeBytes copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    QfMemoryBlock block{copy.data(), copy.size()};
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
    if (stream == nullptr) return nullptr;
    QfTexture* texture = nullptr;
    const int32_t ok = QfD3D9NativeTextureRead(stream, &texture, 0);
    QfStreamClose(stream, nullptr);
    return ok ? texture : nullptr;
}
inline QfTexture* NativeRead(const NativeBytes& bytes) { return NativeRead(bytes, bytes.size()); }

// A texture over the raster with names and sampling settings of its own.
inline QfTexture* NativeTexture(QfRaster* raster, const char* name) {
    QfTexture* texture = QfTextureCreate(raster);
    if (texture == nullptr) return nullptr;
    std::memset(texture->name, 0, sizeof texture->name);
    std::memset(texture->mask, 0, sizeof texture->mask);
    std::strncpy(texture->name, name, sizeof texture->name - 1);
    std::strncpy(texture->mask, "mask", sizeof texture->mask - 1);
    QfTextureSetFilterAddressing(texture, 0x2104);  // mip-linear, U wrap, V clamp
    return texture;
}

}  // namespace qfd3d9test
