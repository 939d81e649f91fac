/*
 * Turns texture levels into plain 32-bit ARGB arrays for the sampler. DecodedLevelGet creates a
 * per-texture cache in the texture's holder on first use, with one slot per face and level. It
 * decodes a slot again only when the texture's content version, or for P8 the palette version,
 * differs from what the slot recorded. The decode path follows the format: DXT blocks, P8 through
 * a palette or grey ramp, or the pixel format's span unpacker. DecodedLevelWrapped builds a padded
 * copy with wrap-around edges from a slot's texels when it is asked for.
 */
#include "platform/d3d9/raster/decoded_texture.h"

#include <algorithm>

#include "platform/d3d9/resources/pixel_format.h"
#include "platform/d3d9/resources/texture.h"

namespace qfd3d9 {

// Frees the cache created by DecodedLevelGet; deleting null does nothing.
void DecodedTextureFree(DecodedTexture* decoded) { delete decoded; }

namespace {

D3DCOLOR Rgb565(WORD c) {
    // Widens 5-6-5 to 8 bits per channel by repeating the top bits in the low ones, so 31 maps to
    // 255 and 0 to 0; alpha is opaque.
    const DWORD r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

// Rounded weighted average of the three colour bytes, with alpha left 0 for the caller. E.g. bytes
// 255 and 0 with weights 2 and 1 over 3 give (510 + 1) / 3 = 170.
DWORD Mix(D3DCOLOR a, D3DCOLOR b, int wa, int wb, int total) {
    DWORD out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
        out |= static_cast<DWORD>((ca * wa + cb * wb + total / 2) / total) << shift;
    }
    return out;
}

// The four colours of a colour block; `opaque` forces four-colour mode.
void Palette4(const BYTE* block, bool opaque, D3DCOLOR out[4]) {
    const WORD c0 = static_cast<WORD>(block[0] | (block[1] << 8));
    const WORD c1 = static_cast<WORD>(block[2] | (block[3] << 8));
    out[0] = Rgb565(c0);
    out[1] = Rgb565(c1);
    // c0 > c1 selects four opaque colours; otherwise there are three plus transparent black.
    // DXT2-5 pass opaque, so only DXT1 can get the transparent entry.
    if (c0 > c1 || opaque) {
        out[2] = 0xFF000000u | Mix(out[0], out[1], 2, 1, 3);
        out[3] = 0xFF000000u | Mix(out[0], out[1], 1, 2, 3);
    } else {
        out[2] = 0xFF000000u | Mix(out[0], out[1], 1, 1, 2);
        out[3] = 0;  // transparent black
    }
}

}  // namespace

void DecodeDxt(D3DFORMAT format, const BYTE* blocks, UINT pitch, UINT width, UINT height, D3DCOLOR* out) {
    const bool dxt1 = format == D3DFMT_DXT1;
    // A DXT1 block is 8 bytes of colour; DXT2-5 put 8 bytes of alpha before the colour half.
    const UINT blockBytes = dxt1 ? 8 : 16;
    // Block counts round up: a 5x3 level has 2x1 blocks, and texels past the edge are skipped
    // below.
    for (UINT by = 0; by < (height + 3) / 4; ++by) {
        for (UINT bx = 0; bx < (width + 3) / 4; ++bx) {
            const BYTE* block = blocks + by * pitch + bx * blockBytes;
            const BYTE* colour = dxt1 ? block : block + 8;
            D3DCOLOR palette[4];
            Palette4(colour, !dxt1, palette);
            DWORD alphas[8] = {};
            // DXT4/5 alpha is two endpoints plus six interpolated values, or four plus fixed 0 and
            // 255 when a0 <= a1. E.g. a0 = 210, a1 = 0 gives alphas[2] = (6 * 210 + 3) / 7 = 180.
            if (format == D3DFMT_DXT4 || format == D3DFMT_DXT5) {
                const DWORD a0 = block[0], a1 = block[1];
                alphas[0] = a0;
                alphas[1] = a1;
                if (a0 > a1) {
                    for (int i = 1; i < 7; ++i) alphas[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
                } else {
                    for (int i = 1; i < 5; ++i) alphas[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
                    alphas[6] = 0;
                    alphas[7] = 255;
                }
            }
            for (UINT py = 0; py < 4; ++py) {
                for (UINT px = 0; px < 4; ++px) {
                    const UINT x = bx * 4 + px, y = by * 4 + py;
                    if (x >= width || y >= height) continue;
                    const UINT i = py * 4 + px;
                    // Sixteen 2-bit palette indices, with texel 0 in the lowest bits.
                    const DWORD bits = static_cast<DWORD>(colour[4] | (colour[5] << 8) | (colour[6] << 16)) |
                                       (static_cast<DWORD>(colour[7]) << 24);
                    D3DCOLOR c = palette[(bits >> (2 * i)) & 3];
                    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
                        // DXT2/3 carry an explicit 4-bit alpha, two texels per byte, low nibble
                        // first. Multiplying by 17 maps 15 to 255.
                        const DWORD a = (block[i / 2] >> ((i & 1) * 4)) & 0xF;
                        c = (c & 0x00FFFFFF) | ((a * 17) << 24);
                    } else if (format == D3DFMT_DXT4 || format == D3DFMT_DXT5) {
                        unsigned long long abits = 0;
                        // 48 bits of 3-bit indices follow the two endpoints, and texel i uses bits
                        // 3i to 3i + 2.
                        for (int k = 0; k < 6; ++k) abits |= static_cast<unsigned long long>(block[2 + k]) << (8 * k);
                        c = (c & 0x00FFFFFF) | (alphas[(abits >> (3 * i)) & 7] << 24);
                    }
                    out[y * width + x] = c;
                }
            }
        }
    }
}

const DecodedLevel& DecodedLevelGet(TextureLevels* texture, UINT face, UINT level, const PALETTEENTRY* palette,
                                    unsigned paletteVersion) {
    // The cache is made on first use with one slot per face and level, sized from the texture at
    // that moment.
    DecodedTextureHolder& holder = texture->decoded();
    if (holder.decoded == nullptr) {
        holder.decoded = new DecodedTexture;
        holder.decoded->faces = texture->faces();
        holder.decoded->levels = texture->desc().levels;
        holder.decoded->level.resize(static_cast<std::size_t>(texture->faces()) * texture->desc().levels);
    }
    DecodedTexture& decoded = *holder.decoded;
    // Reading the level first lets a stale automatic chain regenerate.
    const Surface* surface = texture->level(face, level);
    // Slots are ordered face by face: face 1, level 2 of a 5-level texture is slot 7.
    DecodedLevel& out = decoded.level[face * decoded.levels + level];
    const D3DFORMAT format = texture->desc().format;
    const bool paletted = format == D3DFMT_P8;
    // Unchanged content, and for P8 an unchanged palette, returns the cached slot. The initial
    // version ~0u forces the first decode.
    if (out.version == texture->contentVersion() && (!paletted || out.paletteVersion == paletteVersion)) return out;
    const UINT w = surface->desc().width, h = surface->desc().height;
    out.width = w;
    out.height = h;
    out.texels.resize(static_cast<std::size_t>(w) * h);
    const PixelFormatInfo* info = FindPixelFormat(format);
    // Block formats are tried first, then P8, then any format with a colour unpacker. A format
    // matching none leaves the texels as resized, with new ones zero.
    if (info != nullptr && info->block) {
        DecodeDxt(format, surface->bits(), surface->pitch(), w, h, out.texels.data());
    } else if (paletted) {
        for (UINT y = 0; y < h; ++y) {
            const BYTE* row = surface->bits() + static_cast<std::size_t>(y) * surface->pitch();
            for (UINT x = 0; x < w; ++x) {
                const BYTE i = row[x];
                // With a palette, P8 takes peFlags as alpha. Without one, index i becomes the
                // opaque grey (i, i, i); e.g. 0x80 gives 0xFF808080.
                out.texels[y * w + x] = palette != nullptr
                    ? (static_cast<DWORD>(palette[i].peFlags) << 24) | (static_cast<DWORD>(palette[i].peRed) << 16) |
                          (static_cast<DWORD>(palette[i].peGreen) << 8) | palette[i].peBlue
                    : 0xFF000000u | (i * 0x010101u);
            }
        }
    } else if (info != nullptr && info->color) {
        for (UINT y = 0; y < h; ++y) {
            info->span.unpack(surface->bits() + static_cast<std::size_t>(y) * surface->pitch(), &out.texels[y * w], w);
        }
    }
    // Emptying the wrapped copy makes DecodedLevelWrapped rebuild it from the new texels.
    out.wrapped.clear();
    out.version = texture->contentVersion();
    out.paletteVersion = paletteVersion;
    ++decoded.decodes;
    return out;
}

const D3DCOLOR* DecodedLevelWrapped(const DecodedLevel& level) {
    if (level.wrapped.empty()) {
        const UINT w = level.width, h = level.height, pitch = DecodedLevelWrappedPitch(level);
        // Holds pitch * (h + 1) texels: h rows plus a copy of row 0. Columns past w stay zero and
        // are not read. E.g. a 4x2 level has pitch 8 and 24 texels.
        level.wrapped.assign(static_cast<std::size_t>(pitch) * (h + 1), 0);
        for (UINT y = 0; y <= h; ++y) {
            // Row h takes the texels of row 0, and each row's column w repeats its column 0. So (x
            // + 1, y + 1) is in range for any x < w, y < h.
            const D3DCOLOR* from = &level.texels[static_cast<std::size_t>(y < h ? y : 0) * w];
            D3DCOLOR* to = &level.wrapped[static_cast<std::size_t>(y) * pitch];
            std::copy(from, from + w, to);
            to[w] = from[0];
        }
    }
    return level.wrapped.data();
}

}  // namespace qfd3d9
