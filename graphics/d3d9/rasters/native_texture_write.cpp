// Native textures: the size query and the writer.
#include <cstring>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/core/textures/texture.h"
#include "graphics/d3d9/rasters/native_texture.h"
#include "graphics/d3d9/rasters/native_texture_level.h"
#include "graphics/d3d9/rasters/raster.h"

namespace {

// Bytes of the palette that follows block 2, by the raster's format byte.
uint32_t PaletteBytes(uint8_t formatByte) {
    // A format byte with both palette bits set counts as the 4-bit palette, because that bit is
    // tested first.
    if (formatByte & qfRASTERFORMATBYTEPAL4) return 128;
    if (formatByte & qfRASTERFORMATBYTEPAL8) return 1024;
    return 0;
}

// Only the low nibble is read, so a face number kept in the high nibble of the cube byte never
// reads as a cube map or as device-made mips.
bool AutoMip(const QfD3D9RasterExt* ext) { return (ext->mipCompression & 0x0F) != 0; }
bool Cube(const QfD3D9RasterExt* ext) { return (ext->cube & 0x0F) != 0; }

// Levels stored per face: level 0 only when the device makes the others.
int32_t StoredLevels(const QfD3D9RasterExt* ext) {
    // A raster with no resource stores no levels, so the size holds no level data. With
    // device-made mips only level 0 is stored; otherwise every level of the Direct3D texture is.
    if (ext->resource == nullptr) return 0;
    if (AutoMip(ext)) return 1;
    return static_cast<int32_t>(static_cast<IDirect3DBaseTexture9*>(ext->resource)->GetLevelCount());
}

// Selects a cube face in the extension (the level locks read it).
void FaceSelect(QfD3D9RasterExt* ext, int32_t face) {
    // Keeps the cube flag in the low nibble and puts the face in the high one; for example, cube
    // byte 0x01 with face 3 becomes 0x31.
    ext->cube = static_cast<uint8_t>((ext->cube & 0x0F) | (face << 4));
}

// The total size, or false when a level cannot be locked or the size passes
// what the chunk header's 32-bit length can say.
bool TotalSize(QfTexture* texture, uint64_t* total) {
    *total = qfD3D9NATIVETEXTUREBASESIZE;
    QfRaster* raster = texture->raster;
    // A texture with no raster is only the base size, and still succeeds; the writer refuses it
    // separately.
    if (raster == nullptr) return true;
    if (!QfD3D9NativeTypeHoldsTexture(QfD3D9RasterType(raster))) return false;
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(raster);
    *total += 16 + PaletteBytes(raster->format);
    // FaceSelect overwrites the high nibble, so the caller's face is saved here and put back after
    // the loop, even when a lock fails.
    const uint8_t savedCube = ext->cube;
    // Only face 0 is measured; for a cube map the face total is multiplied by six, so all faces
    // are taken to match face 0 level by level.
    FaceSelect(ext, 0);
    uint64_t faceBytes = 0;
    const int32_t levels = StoredLevels(ext);
    bool ok = true;
    // The loop stops at the first level that cannot be locked, and the function then returns
    // false.
    for (int32_t level = 0; level < levels && ok; ++level) {
        QfD3D9NativeLevel locked;
        ok = QfD3D9NativeLevelLock(ext, level, false, &locked);
        // Each level adds a 4-byte count plus its stored bytes, the same layout WriteLevels emits.
        if (ok) faceBytes += 4 + QfD3D9NativeLevelStoredBytes(locked);
        QfD3D9NativeLevelUnlock(&locked);
    }
    ext->cube = savedCube;
    *total += faceBytes * (Cube(ext) ? 6 : 1);
    // The sum is kept in 64 bits so that a total past UINT32_MAX is caught here rather than
    // wrapping in the chunk header's length.
    return ok && *total <= UINT32_MAX;
}

// Little-endian 16-bit store; bits above 0xFFFF are dropped, so a width of 70000 is written as
// 4464.
void Put16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// Writes the chunk header and then an 88-byte block at fixed offsets. The caller must already have
// checked that total fits in 32 bits and covers the header.
bool WriteBlocks(QfStream* stream, QfTexture* texture, uint32_t total) {
    QfRaster* raster = texture->raster;
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(raster);
    uint8_t blocks[88] = {};
    QfWriteLittleEndian32(blocks + 0, qfD3D9NATIVEPLATFORMID);
    // Only the low 16 bits of the filter and addressing value are kept.
    QfWriteLittleEndian32(blocks + 4, QfTextureGetFilterAddressing(texture) & 0xFFFF);
    // Name and mask are copied as fixed 32-byte fields, whatever their string length.
    std::memcpy(blocks + 8, texture->name, 32);
    std::memcpy(blocks + 40, texture->mask, 32);
    QfWriteLittleEndian32(blocks + 72, static_cast<uint32_t>(raster->format) << 8);
    QfWriteLittleEndian32(blocks + 76, ext->d3dFormat);
    Put16(blocks + 80, static_cast<uint32_t>(raster->width));
    Put16(blocks + 82, static_cast<uint32_t>(raster->height));
    blocks[84] = static_cast<uint8_t>(raster->depth);
    blocks[85] = static_cast<uint8_t>(QfRasterGetNumLevels(raster));
    blocks[86] = raster->type;
    // Flag byte: 0x1 alpha, 0x2 cube map, 0x4 device-made mips, 0x8 compressed.
    blocks[87] = static_cast<uint8_t>((ext->hasAlpha ? 0x1 : 0) | (Cube(ext) ? 0x2 : 0) | (AutoMip(ext) ? 0x4 : 0) |
                                      (QfD3D9RasterIsCompressed(raster) ? 0x8 : 0));
    // The header's length excludes the header itself. The blocks are written only if the header
    // was.
    return QfStreamWriteChunkHeader(stream, qfCHUNKSTRUCT, total - qfCHUNKHEADERSIZE, qfENGINEVERSION,
                                    qfENGINEBUILD) != nullptr &&
           QfStreamWrite(stream, blocks, sizeof blocks) != nullptr;
}

// Formats without a palette write nothing and succeed. The palette is unlocked only when the lock
// returned entries.
bool WritePalette(QfStream* stream, QfRaster* raster) {
    const uint32_t bytes = PaletteBytes(raster->format);
    if (bytes == 0) return true;
    const uint8_t* palette = QfD3D9RasterPaletteLock(raster, qfRASTERLOCKREAD);
    const bool ok = palette != nullptr && QfStreamWrite(stream, palette, bytes) != nullptr;
    if (palette != nullptr) QfD3D9RasterPaletteUnlock(raster);
    return ok;
}

// Writes faces in order, with all levels of one face before the next, each level as a 32-bit count
// followed by its bytes.
bool WriteLevels(QfStream* stream, QfRaster* raster) {
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(raster);
    const int32_t faces = Cube(ext) ? 6 : 1;
    const int32_t levels = StoredLevels(ext);
    const uint8_t savedCube = ext->cube;
    bool ok = true;
    for (int32_t face = 0; face < faces && ok; ++face) {
        FaceSelect(ext, face);
        for (int32_t level = 0; level < levels && ok; ++level) {
            QfD3D9NativeLevel locked;
            // A failed lock skips the unlock and ends both loops.
            if (!QfD3D9NativeLevelLock(ext, level, false, &locked)) {
                ok = false;
                break;
            }
            const uint64_t bytes = QfD3D9NativeLevelStoredBytes(locked);
            const auto count = static_cast<int32_t>(bytes);
            // A level over INT32_MAX bytes is refused before its count is written, since the count
            // is a signed 32-bit value.
            ok = bytes <= INT32_MAX && QfStreamWriteInt32(stream, &count, 4) != nullptr &&
                 QfStreamWrite(stream, locked.locked.pBits, static_cast<size_t>(bytes)) != nullptr;
            QfD3D9NativeLevelUnlock(&locked);
        }
    }
    // Restores the face the caller had selected, as TotalSize does.
    ext->cube = savedCube;
    return ok;
}

}  // namespace

// Always returns 1. A size that cannot be computed falls back to the base size.
int32_t QfD3D9NativeTextureGetSize(void* size, void* texture, int32_t) {
    uint64_t total = 0;
    const bool ok = TotalSize(static_cast<QfTexture*>(texture), &total);
    // A size that cannot be computed is reported as the base size; the
    // writer refuses such a texture.
    *static_cast<uint32_t*>(size) = ok ? static_cast<uint32_t>(total) : qfD3D9NATIVETEXTUREBASESIZE;
    return 1;
}

// Recomputes the size and refuses a raster-less or unmeasurable texture before anything is
// written. Later steps run only if earlier ones succeed, so a failure can leave part of the chunk
// in the stream.
int32_t QfD3D9NativeTextureWrite(void* streamIn, void* textureIn, int32_t) {
    auto* stream = static_cast<QfStream*>(streamIn);
    auto* texture = static_cast<QfTexture*>(textureIn);
    uint64_t total = 0;
    if (texture->raster == nullptr || !TotalSize(texture, &total)) return 0;
    QfRaster* raster = texture->raster;
    return WriteBlocks(stream, texture, static_cast<uint32_t>(total)) && WritePalette(stream, raster) &&
                   WriteLevels(stream, raster)
               ? 1
               : 0;
}
