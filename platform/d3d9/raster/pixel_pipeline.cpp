/*
 * Builds a PixelSetup from a draw call's state and shades pixel spans the generic way, one pixel
 * at a time. PixelSetupBuild runs once per draw: it records the target and depth surfaces, the
 * clip rectangle, the test, blend and fog states and the combiner stages, gives each sampling
 * stage four attribute slots, and then has the span builders pick a specialised routine.
 * SpanGeneric reads that set-up for each row. It unpacks the target into 32-bit ARGB in chunks of
 * up to 4096 pixels, then evaluates the planes, samples, combines, adds specular and fog, and runs
 * the alpha, stencil and depth tests. Blending and the write mask follow before the row is packed
 * back. The byte-level helpers take the specialised spans' integer steps, so both paths give the
 * same bytes.
 */
#include "platform/d3d9/raster/pixel_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/raster/draw_call.h"
#include "platform/d3d9/raster/fast_spans.h"
#include "platform/d3d9/raster/fog.h"
#include "platform/d3d9/resources/surface.h"
#include "platform/d3d9/resources/texture.h"

namespace qfd3d9 {
namespace {

DWORD LoadDepth(const PixelSetup& s, const BYTE* p) {
    switch (s.depthKind) {
    // Depth is read little-endian. D16 uses both bytes; D15S1 keeps the low 15 bits, because the
    // top bit of the second byte is stencil.
    case kDepth16: return static_cast<DWORD>(p[0] | (p[1] << 8));
    case kDepth15S1: return static_cast<DWORD>(p[0] | (p[1] << 8)) & 0x7FFF;
    case kDepth24: {
        DWORD v;
        std::memcpy(&v, p, 4);
        // The 24-bit kind keeps depth in the upper three bytes of the 32-bit word and stencil in
        // the low byte.
        return v >> 8;
    }
    case kDepth32: {
        DWORD v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default: return 0;
    }
}

void StoreDepth(const PixelSetup& s, BYTE* p, DWORD z) {
    switch (s.depthKind) {
    case kDepth16:
        p[0] = static_cast<BYTE>(z);
        p[1] = static_cast<BYTE>(z >> 8);
        break;
    case kDepth15S1:
        p[0] = static_cast<BYTE>(z);
        // Bit 7 of the second byte is the stencil bit, so it is kept while the 15 depth bits are
        // written.
        p[1] = static_cast<BYTE>((p[1] & 0x80) | ((z >> 8) & 0x7F));
        break;
    case kDepth24: {
        DWORD v;
        std::memcpy(&v, p, 4);
        // The low byte, which holds stencil, is kept; any bits of z above 24 are shifted out of
        // the word.
        v = (v & 0xFF) | (z << 8);
        std::memcpy(p, &v, 4);
        break;
    }
    case kDepth32: std::memcpy(p, &z, 4); break;
    default: break;
    }
}

DWORD LoadStencil(const PixelSetup& s, const BYTE* p) {
    // D15S1's single stencil bit is the top bit of the second byte.
    if (s.depthKind == kDepth15S1) return p[1] >> 7;
    // Otherwise stencil is the low byte, masked to the format's width: 8 bits give 0xFF.
    return s.stencilBits > 0 ? p[0] & ((1u << s.stencilBits) - 1u) : 0;
}

void StoreStencil(const PixelSetup& s, BYTE* p, DWORD value) {
    // Only bits inside both the format's stencil width and the write mask change. With 8 bits and
    // a write mask of 0x0F, the upper nibble of the stored byte is kept.
    const DWORD mask = ((1u << s.stencilBits) - 1u) & s.stencilWriteMask;
    if (s.depthKind == kDepth15S1) {
        // For D15S1, only bit 0 of the mask decides whether the one stencil bit is written.
        if (mask & 1) p[1] = static_cast<BYTE>((p[1] & 0x7F) | ((value & 1) << 7));
        return;
    }
    p[0] = static_cast<BYTE>((p[0] & ~mask) | (value & mask));
}

DWORD StencilOp(DWORD op, DWORD value, DWORD ref, int bits) {
    // max is the largest stencil value. The saturating ops stop at 0 and max, and the wrapping ops
    // mask to it: DECR of 0 with 8 bits gives 255.
    const DWORD max = (1u << bits) - 1u;
    switch (op) {
    case D3DSTENCILOP_ZERO: return 0;
    case D3DSTENCILOP_REPLACE: return ref & max;
    case D3DSTENCILOP_INCRSAT: return value < max ? value + 1 : max;
    case D3DSTENCILOP_DECRSAT: return value > 0 ? value - 1 : 0;
    case D3DSTENCILOP_INVERT: return ~value & max;
    case D3DSTENCILOP_INCR: return (value + 1) & max;
    case D3DSTENCILOP_DECR: return (value - 1) & max;
    // KEEP, and any unrecognised op, leaves the stored value.
    default: return value;
    }
}

ColorF BlendFactor(DWORD factor, const ColorF& src, const ColorF& dst) {
    switch (factor) {
    case D3DBLEND_ZERO: return {0, 0, 0, 0};
    case D3DBLEND_ONE: return {1, 1, 1, 1};
    case D3DBLEND_SRCCOLOR: return src;
    case D3DBLEND_INVSRCCOLOR: return {1 - src.r, 1 - src.g, 1 - src.b, 1 - src.a};
    case D3DBLEND_SRCALPHA: return {src.a, src.a, src.a, src.a};
    case D3DBLEND_INVSRCALPHA: return {1 - src.a, 1 - src.a, 1 - src.a, 1 - src.a};
    case D3DBLEND_DESTALPHA: return {dst.a, dst.a, dst.a, dst.a};
    case D3DBLEND_INVDESTALPHA: return {1 - dst.a, 1 - dst.a, 1 - dst.a, 1 - dst.a};
    case D3DBLEND_DESTCOLOR: return dst;
    case D3DBLEND_INVDESTCOLOR: return {1 - dst.r, 1 - dst.g, 1 - dst.b, 1 - dst.a};
    case D3DBLEND_SRCALPHASAT: {
        const float f = std::min(src.a, 1 - dst.a);
        // Colour is scaled by min(source alpha, 1 - destination alpha), and alpha is scaled by 1.
        return {f, f, f, 1};
    }
    // An unknown factor acts as ONE.
    default: return {1, 1, 1, 1};
    }
}

float BlendChannel(DWORD op, float s, float fs, float d, float fd) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return s * fs - d * fd;
    case D3DBLENDOP_REVSUBTRACT: return d * fd - s * fs;
    // MIN and MAX compare the raw colours and ignore both factors.
    case D3DBLENDOP_MIN: return std::min(s, d);
    case D3DBLENDOP_MAX: return std::max(s, d);
    // ADD, and any unrecognised op, adds the weighted source and destination.
    default: return s * fs + d * fd;
    }
}

ColorF Blend(const PixelSetup& s, const ColorF& src, const ColorF& dst) {
    ColorF fs, fd;
    // BOTHSRCALPHA and BOTHINVSRCALPHA set both factors from the source.
    DWORD srcFactor = s.srcBlend, destFactor = s.destBlend;
    // The comma operator assigns both factors, overriding whatever destBlend held.
    if (srcFactor == D3DBLEND_BOTHSRCALPHA) srcFactor = D3DBLEND_SRCALPHA, destFactor = D3DBLEND_INVSRCALPHA;
    else if (srcFactor == D3DBLEND_BOTHINVSRCALPHA) srcFactor = D3DBLEND_INVSRCALPHA, destFactor = D3DBLEND_SRCALPHA;
    fs = BlendFactor(srcFactor, src, dst);
    fd = BlendFactor(destFactor, src, dst);
    // Each channel is clamped to 0..1 after the op, since SUBTRACT can go negative and ADD can
    // exceed 1.
    return ColorF{std::clamp(BlendChannel(s.blendOp, src.r, fs.r, dst.r, fd.r), 0.0f, 1.0f),
                  std::clamp(BlendChannel(s.blendOp, src.g, fs.g, dst.g, fd.g), 0.0f, 1.0f),
                  std::clamp(BlendChannel(s.blendOp, src.b, fs.b, dst.b, fd.b), 0.0f, 1.0f),
                  std::clamp(BlendChannel(s.blendOp, src.a, fs.a, dst.a, fd.a), 0.0f, 1.0f)};
}

DWORD ToByte(float v) {
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN as 0
    // Rounds to the nearest byte: 0.5 gives 127.5 + 0.5, which truncates to 128.
    return static_cast<DWORD>(c * 255.0f + 0.5f);
}

D3DCOLOR ToArgb(const ColorF& c) {
    return (ToByte(c.a) << 24) | (ToByte(c.r) << 16) | (ToByte(c.g) << 8) | ToByte(c.b);
}

// The colour channels of a and b added, each saturating at 255; a's alpha.
D3DCOLOR AddRgbSaturated(D3DCOLOR a, D3DCOLOR b) {
    D3DCOLOR out = a & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        // Each channel saturates on its own, so 200 + 100 gives 255 without carrying into the next
        // channel.
        out |= std::min<D3DCOLOR>(((a >> shift) & 0xFF) + ((b >> shift) & 0xFF), 255) << shift;
    }
    return out;
}

// c f + fog (1 - f) per colour channel with f as a 0..256 weight, rounded;
// c's alpha.
D3DCOLOR FogMix(D3DCOLOR c, D3DCOLOR fog, float f) {
    const float unit = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;  // NaN as 0, as the spans' clamp
    // The clamped weight becomes an integer t in 0..256. A weight of 1 gives 256, so c is returned
    // exactly.
    const int t = static_cast<int>(unit * 256.0f + 0.5f);
    D3DCOLOR out = c & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const int x = static_cast<int>((fog >> shift) & 0xFF), y = static_cast<int>((c >> shift) & 0xFF);
        // This is fog + (c - fog) t / 256, rounded, and the sum is never negative because it
        // equals fog (256 - t) + c t. Worked case: fog 0, c 255, f 0.5 gives t 128 and (32640 +
        // 128) >> 8 = 128.
        out |= static_cast<D3DCOLOR>((x * 256 + (y - x) * t + 128) >> 8) << shift;
    }
    return out;
}

// log2 of texels per pixel at level 0, from the screen derivatives of a
// perspective-correct coordinate (u = U / Q: du = w (dU - u dQ)).
float Lod(const PixelSetup& s, const Gradients& g, int stage, float w, const float* tex, int attribute) {
    if (s.sampler[stage].cube) {
        // Face coordinates are direction / major axis, scaled to half the
        // face: the change of the direction over the major axis length.
        float dx2 = 0, dy2 = 0;
        for (int k = 0; k < 3; ++k) {
            // The derivative of tex = A w along x and y is w (dA - tex dInvW), taken per component
            // of the direction.
            const float dx = w * (g.dadx[attribute + k] - tex[k] * g.dInvWdx);
            const float dy = w * (g.dady[attribute + k] - tex[k] * g.dInvWdy);
            dx2 += dx * dx;
            dy2 += dy * dy;
        }
        // The major axis is the largest absolute component. The face coordinate is the other
        // components divided by it, scaled by half the face width.
        const float major = std::max({std::fabs(tex[0]), std::fabs(tex[1]), std::fabs(tex[2])});
        const float scale = 0.5f * static_cast<float>(s.sampler[stage].texture->desc().width) / std::max(major, 1e-20f);
        // rho is a squared length: the larger of the x and y derivative lengths, in texels of
        // level 0.
        const float rho = std::max(dx2, dy2) * scale * scale;
        return LodFromRho(rho);
    }
    const DecodedLevel* l0 = s.sampler[stage].level[0];
    // Without a decoded level 0, the planar case uses a size of 1 x 1.
    const float width = l0 != nullptr ? static_cast<float>(l0->width) : 1.0f;
    const float height = l0 != nullptr ? static_cast<float>(l0->height) : 1.0f;
    return LodPlanar(w, tex[0], tex[1], g.dadx[attribute], g.dadx[attribute + 1], g.dady[attribute],
                     g.dady[attribute + 1], g.dInvWdx, g.dInvWdy, width, height);
}

// The level of detail of a stage for the span segment holding pixel x of a
// row whose attribute planes are `aRow` and 1/w plane `invWRow`, from the
// segment's centre.
float SegmentLod(const PixelSetup& s, const Gradients& g, int stage, const float* aRow, float invWRow, int x) {
    // Every pixel in a segment is evaluated at the same position, from LodSegmentCentre, so a
    // stage's level of detail is constant across the segment.
    const float fx = LodSegmentCentre(x);
    const float w = LodSegmentW(invWRow + g.dInvWdx * fx);
    const int attribute = s.texAttribute[stage];
    // All three components come from the planes without the projective divide. The level of detail
    // therefore ignores D3DTTFF_PROJECTED.
    const float tex[3] = {(aRow[attribute] + g.dadx[attribute] * fx) * w,
                          (aRow[attribute + 1] + g.dadx[attribute + 1] * fx) * w,
                          (aRow[attribute + 2] + g.dadx[attribute + 2] * fx) * w};
    return Lod(s, g, stage, w, tex, attribute);
}

}  // namespace

bool Compare(DWORD func, DWORD value, DWORD reference) {
    switch (func) {
    case D3DCMP_NEVER: return false;
    // The new value is tested against the reference: LESS passes when value < reference.
    case D3DCMP_LESS: return value < reference;
    case D3DCMP_EQUAL: return value == reference;
    case D3DCMP_LESSEQUAL: return value <= reference;
    case D3DCMP_GREATER: return value > reference;
    case D3DCMP_NOTEQUAL: return value != reference;
    case D3DCMP_GREATEREQUAL: return value >= reference;
    // ALWAYS, and any unrecognised function, passes.
    default: return true;
    }
}

void SpanGeneric(const PixelSetup& s, const Gradients& g, int y, int x0, int x1) {
    const int n = x1 - x0;
    // Pixels are shaded in this 32-bit ARGB buffer, which is unpacked from the target and packed
    // back. Spans longer than 4096 pixels are handled in chunks.
    D3DCOLOR row[4096];
    BYTE* colorRow = s.color + static_cast<std::size_t>(y) * s.colorPitch + static_cast<std::size_t>(x0) * s.colorBytes;
    // Planes are evaluated as (base + dy * y) + dx * x, the same way the
    // specialised spans evaluate them, so both land on the same texels.
    const float fy = static_cast<float>(y);
    const float zRow = g.z + g.dzdy * fy, invWRow = g.invW + g.dInvWdy * fy;
    float aRow[kMaxAttributes];
    for (int a = 0; a < s.attributeCount; ++a) aRow[a] = g.a[a] + g.dady[a] * fy;
    const D3DCOLOR fogColor8 = ToArgb(s.fogColor);
    float lod[kCombinerStages] = {};
    unsigned lodKnown = 0;  // stages whose lod holds for `segment`
    int segment = -1;
    for (int start = 0; start < n; start += 4096) {
        const int count = std::min(4096, n - start);
        BYTE* cp = colorRow + static_cast<std::size_t>(start) * s.colorBytes;
        s.span.unpack(cp, row, static_cast<UINT>(count));
        for (int i = 0; i < count; ++i) {
            const float fx = static_cast<float>(x0 + start + i);
            const float z = zRow + g.dzdx * fx;
            const float invW = invWRow + g.dInvWdx * fx;
            // A 1/w of 0 gives w = 0, so the attributes become 0 instead of infinite.
            const float w = invW != 0.0f ? 1.0f / invW : 0.0f;
            // Depth elements are 2 bytes for D16 and D15S1 and 4 bytes otherwise; with no depth
            // surface, dp stays null and the depth and stencil steps are skipped.
            BYTE* dp = s.depth != nullptr ? s.depth + static_cast<std::size_t>(y) * s.depthPitch +
                                                static_cast<std::size_t>(x0 + start + i) * (s.depthKind == kDepth16 || s.depthKind == kDepth15S1 ? 2 : 4)
                                          : nullptr;
            float attr[kMaxAttributes];
            // Each attribute plane holds value / w, so multiplying by w gives the
            // perspective-correct value.
            for (int a = 0; a < s.attributeCount; ++a) attr[a] = (aRow[a] + g.dadx[a] * fx) * w;
            // The iterated colours are bytes, as a vertex colour is.
            const ColorF diffuse = ColorFromArgb(ToArgb(ColorF{attr[0], attr[1], attr[2], attr[3]}));
            const D3DCOLOR specular8 = ToArgb(ColorF{attr[4], attr[5], attr[6], attr[7]});
            const ColorF specular = ColorFromArgb(specular8);
            ColorF samples[kCombinerStages];
            // Levels of detail are kept for the span segment.
            const int x = x0 + start + i;
            // A pixel whose masked x differs from the current segment starts a new segment.
            // Clearing lodKnown makes every stage recompute its level of detail once there.
            if ((x & kLodSegmentMask) != segment) {
                segment = x & kLodSegmentMask;
                lodKnown = 0;
            }
            for (int st = 0; st < s.combiner.count; ++st) {
                if (!s.combiner.stage[st].samples) continue;
                float* t = &attr[s.texAttribute[st]];
                float coord[3] = {t[0], t[1], t[2]};
                // Projected coordinates divide u and v by the fourth component, unless it is 0.
                if (s.projected[st] && t[3] != 0.0f) {
                    coord[0] /= t[3];
                    coord[1] /= t[3];
                }
                // Bit st of lodKnown marks stage st's level of detail as computed for this
                // segment.
                if (s.needLod[st] && !(lodKnown & (1u << st))) {
                    lod[st] = SegmentLod(s, g, st, aRow, invWRow, x);
                    lodKnown |= 1u << st;
                }
                samples[st] = SampleTexture(s.sampler[st], coord, s.needLod[st] ? lod[st] : 0.0f);
            }
            // The stages' colour leaves them as bytes: specular, fog, the
            // alpha test and blending then take the integer steps the
            // specialised spans take, so both give the same bytes.
            D3DCOLOR c = ToArgb(CombinerRun(s.combiner, diffuse, specular, samples));
            if (s.specularAdd) c = AddRgbSaturated(c, specular8);
            if (s.fog) {
                // Table fog comes from w through the fog parameters; otherwise fog is the
                // interpolated vertex fog in attribute 8.
                const float f = s.fogTable != D3DFOG_NONE ? FogFactor(FogParameters{s.fogTable, s.fogStart, s.fogEnd, s.fogDensity}, w) : attr[8];
                c = FogMix(c, fogColor8, f);
            }
            // A pixel that fails the alpha test writes nothing: no stencil, no depth and no
            // colour.
            if (s.alphaTest && !Compare(s.alphaFunc, c >> 24, s.alphaRef)) continue;
            bool depthPass = true;
            // The new depth is compared against the stored one, so LESSEQUAL passes when the
            // incoming z is at or in front of the stored value.
            if (dp != nullptr && s.zTest) depthPass = Compare(s.zFunc, DepthToInteger(s, z), LoadDepth(s, dp));
            if (s.stencil && dp != nullptr) {
                const DWORD stored = LoadStencil(s, dp);
                // The reference is the value tested, masked like the stored value.
                const bool pass = Compare(s.stencilFunc, s.stencilRef & s.stencilMask, stored & s.stencilMask);
                // The op is chosen in this order: stencil failure, then depth failure, then pass.
                // Stencil is therefore updated even for pixels that the depth test rejects below.
                const DWORD op = !pass ? s.stencilFail : !depthPass ? s.stencilZFail : s.stencilPass;
                StoreStencil(s, dp, StencilOp(op, stored, s.stencilRef, s.stencilBits));
                if (!pass) continue;
            }
            if (!depthPass) continue;
            // Depth is written only after the stencil and depth tests pass; zWrite already implies
            // zTest.
            if (dp != nullptr && s.zWrite) StoreDepth(s, dp, DepthToInteger(s, z));
            // Blending uses the destination pixel as unpacked for this chunk.
            D3DCOLOR out = s.blend ? ToArgb(Blend(s, ColorFromArgb(c), ColorFromArgb(row[i]))) : c;
            // writeMask bits 0 to 3 enable red, green, blue and alpha. For each cleared bit, the
            // destination's byte is kept: a mask of 0x7 leaves the target's alpha unchanged.
            if (s.writeMask != 0xF) {
                DWORD keep = 0;
                if (!(s.writeMask & 1)) keep |= 0x00FF0000u;
                if (!(s.writeMask & 2)) keep |= 0x0000FF00u;
                if (!(s.writeMask & 4)) keep |= 0x000000FFu;
                if (!(s.writeMask & 8)) keep |= 0xFF000000u;
                out = (out & ~keep) | (row[i] & keep);
            }
            row[i] = out;
        }
        // The whole chunk is packed back. Skipped pixels still hold their unpacked values, so they
        // are rewritten unchanged.
        s.span.pack(row, cp, static_cast<UINT>(count));
    }
}

// Whether a pixel program has stage `i`; with the first, takes the
// program's constants: 1.x programs see the device's clamped to [-1, 1],
// and the ones the program defines override them.
bool PixelProgramStage(PixelSetup* s, const DrawCall& draw, int i) {
    const Combiner& program = *draw.pixelProgram;
    if (i >= program.count) return false;
    // The i == 0 in the condition loads the constants only for the first stage.
    for (int k = 0; i == 0 && k < 8; ++k) {
        const float* f = &draw.state->pixelConstants[4 * k];
        // Bit k of definedConstants selects the program's own constant k.
        s->combiner.constant[k] = (program.definedConstants >> k) & 1u
                                      ? program.constant[k]
                                      : ColorF{std::clamp(f[0], -1.0f, 1.0f), std::clamp(f[1], -1.0f, 1.0f),
                                               std::clamp(f[2], -1.0f, 1.0f), std::clamp(f[3], -1.0f, 1.0f)};
    }
    return true;
}

void PixelSetupBuild(PixelSetup* s, const DrawCall& draw) {
    const DeviceState& st = *draw.state;
    const auto& rs = st.renderStates;
    Surface* target = draw.target;
    const PixelFormatInfo* info = FindPixelFormat(target->desc().format);
    s->color = target->bits();
    s->colorPitch = target->pitch();
    // Bytes per pixel come from the format's bit count.
    s->colorBytes = static_cast<UINT>(info->bitsPerPixel / 8);
    s->colorFormat = target->desc().format;
    s->span = info->span;
    // These are reset first so that a draw with no depth surface has no depth or stencil.
    s->depth = nullptr;
    s->depthKind = kDepthNone;
    s->stencilBits = 0;
    if (draw.depth != nullptr) {
        const PixelFormatInfo* d = FindPixelFormat(draw.depth->desc().format);
        s->depth = draw.depth->bits();
        s->depthPitch = draw.depth->pitch();
        s->stencilBits = d->stencilBits;
        // The scale is the largest integer the format holds. Any format not listed here is treated
        // as 24-bit depth.
        switch (draw.depth->desc().format) {
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE: s->depthKind = kDepth16, s->depthScale = 65535.0; break;
        case D3DFMT_D15S1: s->depthKind = kDepth15S1, s->depthScale = 32767.0; break;
        case D3DFMT_D32: s->depthKind = kDepth32, s->depthScale = 4294967295.0; break;
        default: s->depthKind = kDepth24, s->depthScale = 16777215.0; break;
        }
    }
    const D3DVIEWPORT9& vp = st.viewport;
    s->clipX0 = static_cast<int>(vp.X);
    s->clipY0 = static_cast<int>(vp.Y);
    // The right and bottom clip edges are exclusive and stay inside the target.
    s->clipX1 = static_cast<int>(std::min<DWORD>(vp.X + vp.Width, target->desc().width));
    s->clipY1 = static_cast<int>(std::min<DWORD>(vp.Y + vp.Height, target->desc().height));
    if (draw.depth != nullptr) {
        // Clipping to the depth surface too keeps depth and stencil accesses inside it when it is
        // smaller than the target.
        s->clipX1 = std::min(s->clipX1, static_cast<int>(draw.depth->desc().width));
        s->clipY1 = std::min(s->clipY1, static_cast<int>(draw.depth->desc().height));
    }
    if (rs[D3DRS_SCISSORTESTENABLE]) {
        s->clipX0 = std::max(s->clipX0, static_cast<int>(st.scissor.left));
        s->clipY0 = std::max(s->clipY0, static_cast<int>(st.scissor.top));
        s->clipX1 = std::min(s->clipX1, static_cast<int>(st.scissor.right));
        s->clipY1 = std::min(s->clipY1, static_cast<int>(st.scissor.bottom));
    }
    const bool hasDepth = s->depth != nullptr;
    // The depth test needs a depth surface, and writes need the test, so turning off ZENABLE also
    // stops depth writes.
    s->zTest = hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    s->zWrite = s->zTest && rs[D3DRS_ZWRITEENABLE] != 0;
    s->zFunc = rs[D3DRS_ZFUNC];
    s->stencil = hasDepth && s->stencilBits > 0 && rs[D3DRS_STENCILENABLE] != 0;
    s->stencilFunc = rs[D3DRS_STENCILFUNC];
    s->stencilRef = rs[D3DRS_STENCILREF];
    s->stencilMask = rs[D3DRS_STENCILMASK];
    s->stencilWriteMask = rs[D3DRS_STENCILWRITEMASK];
    s->stencilFail = rs[D3DRS_STENCILFAIL];
    s->stencilZFail = rs[D3DRS_STENCILZFAIL];
    s->stencilPass = rs[D3DRS_STENCILPASS];
    s->alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
    s->alphaFunc = rs[D3DRS_ALPHAFUNC];
    // Only the low byte of the reference counts, because it is compared with the colour's alpha
    // byte.
    s->alphaRef = rs[D3DRS_ALPHAREF] & 0xFF;
    s->blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    s->srcBlend = rs[D3DRS_SRCBLEND];
    s->destBlend = rs[D3DRS_DESTBLEND];
    s->blendOp = rs[D3DRS_BLENDOP];
    s->writeMask = rs[D3DRS_COLORWRITEENABLE] & 0xF;
    s->specularAdd = rs[D3DRS_SPECULARENABLE] != 0 && draw.pixelProgram == nullptr;  // programs read v1
    s->fog = rs[D3DRS_FOGENABLE] != 0;
    s->fogTable = rs[D3DRS_FOGTABLEMODE];
    s->fogColor = ColorFromArgb(rs[D3DRS_FOGCOLOR]);
    s->fogStart = RenderStateFloat(st, D3DRS_FOGSTART);
    s->fogEnd = RenderStateFloat(st, D3DRS_FOGEND);
    s->fogDensity = RenderStateFloat(st, D3DRS_FOGDENSITY);
    s->flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    s->combiner.factor = ColorFromArgb(rs[D3DRS_TEXTUREFACTOR]);
    s->combiner.resultsAsBytes = draw.pixelProgram == nullptr;
    // Stages up to the first disabled colour operation.
    s->combiner.count = 0;
    // Attribute slots 0..8 (diffuse, specular and fog) are always present; stage coordinates are
    // appended after them.
    s->attributeCount = 9;
    for (int i = 0; i < kCombinerStages; ++i) {
        const auto& ts = st.stageStates[i];
        s->texAttribute[i] = -1;
        s->sampler[i] = StageSampler{};
        // Without a program, a stage is used only if its colour op is enabled and every stage
        // before it was used, so the first disabled stage ends the chain. With a program, the
        // stages run up to the program's count.
        if (draw.pixelProgram != nullptr ? !PixelProgramStage(s, draw, i)
                                         : ts[D3DTSS_COLOROP] == D3DTOP_DISABLE || s->combiner.count != i) {
            continue;
        }
        CombinerStage& c = s->combiner.stage[i];
        c.colorOp = ts[D3DTSS_COLOROP];
        c.colorArg[0] = ts[D3DTSS_COLORARG0];
        c.colorArg[1] = ts[D3DTSS_COLORARG1];
        c.colorArg[2] = ts[D3DTSS_COLORARG2];
        c.alphaOp = ts[D3DTSS_ALPHAOP];
        c.alphaArg[0] = ts[D3DTSS_ALPHAARG0];
        c.alphaArg[1] = ts[D3DTSS_ALPHAARG1];
        c.alphaArg[2] = ts[D3DTSS_ALPHAARG2];
        c.resultArg = ts[D3DTSS_RESULTARG];
        // Tells whether an op reads the texture through one of its arguments. SELECTARG2 ignores
        // argument 1 and SELECTARG1 ignores argument 2. Argument 0 counts only for MULTIPLYADD and
        // LERP. The BLENDTEXTUREALPHA ops always read the texture.
        auto reads = [](DWORD op, const DWORD* args) {
            const bool three = op == D3DTOP_MULTIPLYADD || op == D3DTOP_LERP;
            const bool one = op == D3DTOP_SELECTARG1, two = op == D3DTOP_SELECTARG2;
            const bool texAlpha = op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM;
            return texAlpha || (!two && (args[1] & D3DTA_SELECTMASK) == D3DTA_TEXTURE) ||
                   (!one && (args[2] & D3DTA_SELECTMASK) == D3DTA_TEXTURE) ||
                   (three && (args[0] & D3DTA_SELECTMASK) == D3DTA_TEXTURE);
        };
        c.samples = reads(c.colorOp, c.colorArg) || (c.alphaOp != D3DTOP_DISABLE && reads(c.alphaOp, c.alphaArg));
        // With a program, the whole stage, including samples, is replaced by the program's stage.
        if (draw.pixelProgram != nullptr) c = draw.pixelProgram->stage[i];  // the program replaces the states
        s->combiner.count = i + 1;
        TextureLevels* texture = draw.textures[i];
        // Stages that do not sample keep the default sampler and no coordinate slot.
        if (!c.samples) continue;
        StageSampler& sm = s->sampler[i];
        const auto& ss = st.samplerStates[i];
        sm.texture = texture;
        sm.addressU = ss[D3DSAMP_ADDRESSU];
        sm.addressV = ss[D3DSAMP_ADDRESSV];
        sm.addressW = ss[D3DSAMP_ADDRESSW];
        sm.border = ss[D3DSAMP_BORDERCOLOR];
        sm.magFilter = ss[D3DSAMP_MAGFILTER];
        sm.minFilter = ss[D3DSAMP_MINFILTER];
        sm.mipFilter = ss[D3DSAMP_MIPFILTER];
        if (texture != nullptr) {
            sm.cube = texture->faces() == 6;
            sm.levels = texture->desc().levels;
            // The base level is the larger of MAXMIPLEVEL and the texture's LOD level, capped at
            // its last level. With 5 levels and MAXMIPLEVEL 7, it is 4.
            sm.baseLevel = std::min<UINT>(std::max<DWORD>(ss[D3DSAMP_MAXMIPLEVEL], texture->lodLevel()), sm.levels - 1);
            if (texture->desc().format == D3DFMT_P8) {
                auto it = st.palettes.find(st.currentPalette);
                // If the current palette is not registered, the pointer stays null.
                sm.palette = it != st.palettes.end() ? it->second.data() : nullptr;
                sm.paletteVersion = st.paletteVersion;
            }
            StageSamplerPrepare(&sm);
        }
        s->texComponents[i] = sm.cube ? 3 : 2;
        s->projected[i] = (ts[D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED) != 0;
        // A level of detail is needed only for mipmapping over several levels, or when the min and
        // mag filters differ and the choice between them depends on it.
        s->needLod[i] = texture != nullptr &&
                        ((sm.mipFilter != D3DTEXF_NONE && sm.levels > 1) || sm.minFilter != sm.magFilter);
        // Sampling stages take successive blocks of four slots: the first takes 9..12 and the next
        // 13..16.
        s->texAttribute[i] = s->attributeCount;
        s->attributeCount += 4;
    }
    // A program's stages beyond the texture stages sample nothing.
    for (int i = kCombinerStages; draw.pixelProgram != nullptr && i < draw.pixelProgram->count; ++i) {
        s->combiner.stage[i] = draw.pixelProgram->stage[i];
        s->texAttribute[i] = -1;
        s->combiner.count = i + 1;
    }
    SpanLevelsBuild(s);
    s->outputServed = SpanOutputBuild(s->blend, s->srcBlend, s->destBlend, s->blendOp, s->alphaTest, s->alphaFunc,
                                      s->alphaRef, s->writeMask, &s->output);
    // ChooseSpan reads the whole set-up, so it runs after the stages, the levels and the output
    // stage are built.
    s->spanRoutine = ChooseSpan(*s, &s->spanName, &s->spanPlanes, &s->spanShort, &s->spanDraw);
    SpanLevelsWrap(s);
}

}  // namespace qfd3d9
