// Native textures: the reader. Every read stays inside the struct chunk's
// body, every level's byte count is checked against the level it fills.
#include <cstring>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/core/textures/texture.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/rasters/native_texture.h"
#include "graphics/d3d9/rasters/native_texture_level.h"
#include "graphics/d3d9/rasters/raster.h"

namespace {

constexpr uint32_t kMipBoth = qfRASTERFORMATMIPMAP | qfRASTERFORMATAUTOMIPMAP;

struct Stored {
    uint32_t filterAddressing;
    char name[32];
    char mask[32];
    uint32_t formatFlags;
    uint32_t d3dFormat;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t levels;
    uint32_t type;
    uint32_t flags;  // bit 0 alpha, bit 1 cube, bit 2 device-made mips, bit 3 compressed
};

// The chunk body being read: no read may pass its end.
struct Body {
    QfStream* stream;
    uint64_t remaining;

    // remaining is reduced before the stream read. A short read answers false, and the body is not
    // read past its end.
    bool Read(void* buffer, uint64_t bytes) {
        if (bytes > remaining) return false;
        remaining -= bytes;
        return QfStreamRead(stream, buffer, static_cast<size_t>(bytes)) == bytes;
    }
    bool Skip(uint64_t bytes) {
        if (bytes > remaining) return false;
        remaining -= bytes;
        // A zero-byte skip succeeds without touching the stream.
        return bytes == 0 || QfStreamSkip(stream, static_cast<size_t>(bytes)) != nullptr;
    }
};

uint32_t PaletteBytes(uint32_t formatFlags) {
    // PAL4 is tested first, so flags with both palette bits count as PAL4.
    if (formatFlags & qfRASTERFORMATPAL4) return 128;
    if (formatFlags & qfRASTERFORMATPAL8) return 1024;
    return 0;
}

bool ReadBlocks(Body* body, Stored* s) {
    uint8_t b[88];
    // The 88-byte block must start with qfD3D9NATIVEPLATFORMID. Then come a 32-bit filter word,
    // 32-byte name and mask, format flags, the Direct3D format, 16-bit width and height, and four
    // single bytes.
    if (!body->Read(b, sizeof b) || QfReadLittleEndian32(b) != qfD3D9NATIVEPLATFORMID) return false;
    s->filterAddressing = QfReadLittleEndian32(b + 4);
    std::memcpy(s->name, b + 8, 32);
    std::memcpy(s->mask, b + 40, 32);
    // Byte 31 is forced to a terminator, so a stored name or mask without one stays inside its 32
    // bytes.
    s->name[31] = '\0';
    s->mask[31] = '\0';
    s->formatFlags = QfReadLittleEndian32(b + 72);
    s->d3dFormat = QfReadLittleEndian32(b + 76);
    s->width = QfReadLittleEndian16(b + 80);
    s->height = QfReadLittleEndian16(b + 82);
    s->depth = b[84];
    s->levels = b[85];
    s->type = b[86];
    s->flags = b[87];
    return true;
}

// A raster header with its Direct3D texture (plain or cube) made here in the
// managed pool: the compressed and the cube cases.
QfRaster* DirectCreate(const Stored& s, bool compressed) {
    const bool cube = (s.flags & 0x2) != 0;
    const auto format = static_cast<D3DFORMAT>(s.d3dFormat);
    // A compressed format is checked against the device, plain or cube, before any raster is made.
    if (compressed && !QfD3D9TextureFormatCheck(format, cube)) return nullptr;
    const auto flags = static_cast<int32_t>((s.formatFlags & 0xFF00) | (s.type & qfRASTERTYPEMASK));
    QfRaster* raster = QfRasterCreate(static_cast<int32_t>(s.width), static_cast<int32_t>(s.height),
                                      static_cast<int32_t>(s.depth), flags | qfRASTERDONTALLOCATE);
    if (raster == nullptr) return nullptr;
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(raster);
    ext->mipCompression = 0;
    // The stored level count is used only when the raster's format has the mipmap bit set;
    // otherwise there is one level.
    const UINT levels = (raster->format & qfRASTERFORMATBYTEMIPMAP) ? s.levels : 1;
    const bool both = (s.formatFlags & kMipBoth) == kMipBoth;
    IDirect3DDevice9* device = QfD3D9Device.device;
    HRESULT hr = E_FAIL;
    if (cube) {
        const DWORD filters = QfD3D9DeviceCapsGet()->CubeTextureFilterCaps;
        // A cube with a mip chain needs mip filtering for cube textures; without it the raster is
        // destroyed.
        if (levels > 1 && !(filters & (D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR))) {
            QfRasterDestroy(raster);
            return nullptr;
        }
        ext->cube = 1;
        // With both mip flags set and device support, the texture is made with AUTOGENMIPMAP and a
        // level count of 0, and bit 0x01 records this.
        if (both && QfD3D9AutoMipCheck(format, false, true)) ext->mipCompression |= 0x01;
        const bool autoMip = (ext->mipCompression & 0x0F) != 0;
        IDirect3DCubeTexture9* texture = nullptr;
        hr = device->CreateCubeTexture(s.width, autoMip ? 0 : levels, autoMip ? D3DUSAGE_AUTOGENMIPMAP : 0, format,
                                       D3DPOOL_MANAGED, &texture, nullptr);
        ext->resource = SUCCEEDED(hr) ? texture : nullptr;
    } else {
        if (both && QfD3D9AutoMipCheck(format, false, false)) ext->mipCompression |= 0x01;
        const bool autoMip = (ext->mipCompression & 0x0F) != 0;
        IDirect3DTexture9* texture = nullptr;
        hr = device->CreateTexture(s.width, s.height, autoMip ? 0 : levels, autoMip ? D3DUSAGE_AUTOGENMIPMAP : 0,
                                   format, D3DPOOL_MANAGED, &texture, nullptr);
        ext->resource = SUCCEEDED(hr) ? texture : nullptr;
    }
    // The don't-allocate bit is cleared on both success and failure, before any QfRasterDestroy
    // below.
    raster->flags &= static_cast<uint8_t>(~qfRASTERDONTALLOCATE);
    if (FAILED(hr)) {
        QfRasterDestroy(raster);
        return nullptr;
    }
    ext->d3dFormat = s.d3dFormat;
    ext->hasAlpha = (s.flags & 0x1) ? 1 : 0;
    // Bit 0x10 marks the texture as compressed, beside the auto-mip bits in the low nibble.
    if (compressed) ext->mipCompression |= 0x10;
    return raster;
}

QfRaster* RasterCreate(const Stored& s) {
    if (s.flags & 0x8) return DirectCreate(s, true);
    if (s.flags & 0x2) return DirectCreate(s, false);
    const auto width = static_cast<int32_t>(s.width), height = static_cast<int32_t>(s.height);
    const auto type = static_cast<int32_t>(s.type & qfRASTERTYPEMASK);
    // Format bits other than the mip flags go to the generic raster create. Masking with 0x0F
    // keeps the auto-mip bits and clears the compressed marker.
    if (s.formatFlags & ~kMipBoth & 0xFF00) {
        QfRaster* raster = QfRasterCreate(width, height, static_cast<int32_t>(s.depth),
                                          static_cast<int32_t>(s.formatFlags & 0xFF00) | type);
        if (raster != nullptr) QfD3D9RasterExtGet(raster)->mipCompression &= 0x0F;
        return raster;
    }
    return QfD3D9RasterCreateInFormat(width, height, s.d3dFormat, static_cast<int32_t>(s.formatFlags & kMipBoth) | type);
}

// Steps 3 and 4: the raster made is the one stored.
bool Matches(QfRaster* raster, const Stored& s) {
    const QfD3D9RasterExt* ext = QfD3D9RasterExtGet(raster);
    // A texture stored with device-made mips holds only level 0, so the raster made must generate
    // its own mips.
    if ((s.flags & 0x4) && !(ext->mipCompression & 0x0F)) return false;
    // The raster's format byte is shifted by 8 to compare it with the second byte of the stored
    // flags.
    return (static_cast<uint32_t>(raster->format) << 8) == (s.formatFlags & 0xFF00) && ext->d3dFormat == s.d3dFormat &&
           static_cast<uint32_t>(raster->width) == s.width && static_cast<uint32_t>(raster->height) == s.height;
}

bool ReadPalette(Body* body, QfRaster* raster, uint32_t formatFlags) {
    const uint32_t bytes = PaletteBytes(formatFlags);
    if (bytes == 0) return true;
    uint8_t* palette = QfD3D9RasterPaletteLock(raster, qfRASTERLOCKWRITE);
    if (palette == nullptr) return false;
    // The palette is unlocked whether or not the read filled it.
    const bool ok = body->Read(palette, bytes);
    QfD3D9RasterPaletteUnlock(raster);
    return ok;
}

// One level: the stored count must be whole rows of at least the level's
// row bytes; each row goes to the reader's pitch, the writer's padding is
// skipped.
bool ReadLevel(Body* body, QfD3D9RasterExt* ext, int32_t level) {
    uint8_t word[4];
    // The count is read before the lock, so a short body fails without touching the surface.
    if (!body->Read(word, 4)) return false;
    const uint32_t count = QfReadLittleEndian32(word);
    QfD3D9NativeLevel locked;
    if (!QfD3D9NativeLevelLock(ext, level, true, &locked)) return false;
    // rows > 0 guards the division. With 100 rows of 400 bytes, a count of 51200 gives a stored
    // pitch of 512 and is accepted. A count of 40050 is not whole rows, and 30000 is 300-byte
    // rows, so both are refused before any byte is copied.
    bool ok = locked.rows > 0 && count % locked.rows == 0 && count / locked.rows >= locked.rowBytes;
    if (ok) {
        const uint32_t storedPitch = count / locked.rows;
        auto* row = static_cast<uint8_t*>(locked.locked.pBits);
        const auto pitch = static_cast<uint32_t>(locked.locked.Pitch);
        // Equal pitches read in one call. Otherwise each row reads rowBytes and skips the writer's
        // padding: with 512 stored and 400 needed, it skips 112 per row.
        if (storedPitch == pitch) {
            ok = body->Read(row, count);
        } else {
            for (uint32_t r = 0; r < locked.rows && ok; ++r, row += pitch) {
                ok = body->Read(row, locked.rowBytes) && body->Skip(storedPitch - locked.rowBytes);
            }
        }
    }
    QfD3D9NativeLevelUnlock(&locked);
    return ok;
}

bool ReadLevels(Body* body, QfRaster* raster, const Stored& s) {
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(raster);
    const int32_t faces = (s.flags & 0x2) ? 6 : 1;
    // With device-made mips only level 0 is stored; otherwise the stored level count is read.
    const int32_t levels = (s.flags & 0x4) ? 1 : static_cast<int32_t>(s.levels);
    // Unlocking a level must not remake the others while they are filled.
    const uint8_t savedFormat = raster->format;
    raster->format &= static_cast<uint8_t>(~qfRASTERFORMATBYTEAUTOMIPMAP);
    bool ok = true;
    for (int32_t face = 0; face < faces && ok; ++face) {
        // The face to lock goes in the high nibble of ext->cube, and the low nibble is kept. The
        // face bits are cleared once all faces are read.
        ext->cube = static_cast<uint8_t>((ext->cube & 0x0F) | (face << 4));
        for (int32_t level = 0; level < levels && ok; ++level) ok = ReadLevel(body, ext, level);
    }
    ext->cube &= 0x0F;
    raster->format = savedFormat;
    return ok;
}

// Before any texture is made: a plain texture raster (the reader makes a
// managed texture, which a camera, camera-texture or z-buffer raster would
// be destroyed as something else), a size the device can hold, and a chunk body long enough for level 0 of
// every face, so that a few bytes of header never make the device allocate a
// large texture.
bool Plausible(const Body& body, const Stored& s) {
    const auto type = static_cast<int32_t>(s.type & qfRASTERTYPEMASK);
    // Only normal and texture types pass, because the reader always makes a managed texture.
    if (type != qfRASTERTYPENORMAL && type != qfRASTERTYPETEXTURE) return false;
    const D3DCAPS9* caps = QfD3D9DeviceCapsGet();
    // If the caps cannot be had, the chunk is refused.
    if (caps == nullptr || s.width > caps->MaxTextureWidth || s.height > caps->MaxTextureHeight) return false;
    uint32_t rowBytes = 0, rows = 0;
    if (!QfD3D9NativeLevelShape(static_cast<D3DFORMAT>(s.d3dFormat), s.width, s.height, &rowBytes, &rows)) {
        return true;  // the level locks refuse what cannot be shaped
    }
    const uint64_t faces = (s.flags & 0x2) ? 6 : 1;
    // Each face needs a 4-byte count plus level 0's bytes. A plain 256x256 DXT1 needs 4 + 512 x 64
    // = 32772 bytes, plus the palette if there is one.
    return body.remaining >= PaletteBytes(s.formatFlags) + faces * (4 + static_cast<uint64_t>(rowBytes) * rows);
}

}  // namespace

int32_t QfD3D9NativeTextureRead(void* streamIn, void* textureOut, int32_t) {
    auto* out = static_cast<QfTexture**>(textureOut);
    *out = nullptr;
    uint32_t length = 0, version = 0;
    // A device must exist before any chunk is read, since the reader creates Direct3D textures.
    if (QfD3D9Device.device == nullptr ||
        !QfStreamFindChunk(static_cast<QfStream*>(streamIn), qfCHUNKSTRUCT, &length, &version)) {
        return 0;
    }
    // Every read below is bounded by the chunk's length.
    Body body{static_cast<QfStream*>(streamIn), length};
    Stored stored{};
    if (!ReadBlocks(&body, &stored) || !Plausible(body, stored)) return 0;
    QfRaster* raster = RasterCreate(stored);
    if (raster == nullptr) return 0;
    // The match is checked before the palette and levels are filled; on any failure the raster
    // made is destroyed.
    if (!Matches(raster, stored) || !ReadPalette(&body, raster, stored.formatFlags) ||
        !ReadLevels(&body, raster, stored)) {
        QfRasterDestroy(raster);
        return 0;
    }
    QfTexture* texture = QfTextureCreate(raster);
    if (texture == nullptr) {
        QfRasterDestroy(raster);
        return 0;
    }
    // Only the low 16 bits of the stored filter and addressing word are applied.
    QfTextureSetFilterAddressing(texture, stored.filterAddressing & 0xFFFF);
    std::memcpy(texture->name, stored.name, sizeof stored.name);
    std::memcpy(texture->mask, stored.mask, sizeof stored.mask);
    *out = texture;
    return 1;
}
