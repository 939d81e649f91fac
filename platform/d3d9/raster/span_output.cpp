/*
 * Turns the blend, alpha-test and colour-write-mask states into a SpanOutput, returning false when
 * the blend operation or factors fall outside what it encodes.
 */
#include "platform/d3d9/raster/span_output.h"

namespace qfd3d9 {

bool SpanOutputBuild(bool blend, DWORD srcBlend, DWORD destBlend, DWORD blendOp, bool alphaTest, DWORD alphaFunc,
                     DWORD alphaRef, DWORD writeMask, SpanOutput* out) {
    *out = SpanOutput{};
    if (blend) {
        DWORD src = srcBlend, dest = destBlend;
        // The BOTH modes set both factors at once, so destBlend is ignored for them.
        if (src == D3DBLEND_BOTHSRCALPHA) src = D3DBLEND_SRCALPHA, dest = D3DBLEND_INVSRCALPHA;
        else if (src == D3DBLEND_BOTHINVSRCALPHA) src = D3DBLEND_INVSRCALPHA, dest = D3DBLEND_SRCALPHA;
        const auto served = [](DWORD f) { return f >= D3DBLEND_ZERO && f <= D3DBLEND_SRCALPHASAT; };
        // SRCALPHASAT is accepted only as a source factor.
        if (blendOp != D3DBLENDOP_ADD || !served(src) || !served(dest) || dest == D3DBLEND_SRCALPHASAT) return false;
        // ONE/ZERO adds nothing to the source: drawn as without blending.
        out->blend = !(src == D3DBLEND_ONE && dest == D3DBLEND_ZERO);
        out->srcFactor = src;
        out->destFactor = dest;
        if (src == D3DBLEND_SRCALPHA && dest == D3DBLEND_INVSRCALPHA) out->kind = SpanOutput::kSourceAlpha;
        if (src == D3DBLEND_ONE && dest == D3DBLEND_ONE) out->kind = SpanOutput::kAdditive;
    }
    // Unknown functions pass, as the generic span's comparison does.
    if (alphaTest && alphaFunc >= D3DCMP_NEVER && alphaFunc < D3DCMP_ALWAYS) {
        out->alphaTest = true;
        out->alphaFunc = alphaFunc;
        // Only the reference's low byte is kept.
        out->alphaRef = static_cast<int>(alphaRef & 0xFF);
    }
    // Each cleared mask bit marks its channel in the ARGB word as kept; writeMask 0x7 gives keep =
    // 0xFF000000, preserving only alpha.
    if (!(writeMask & 1)) out->keep |= 0x00FF0000u;
    if (!(writeMask & 2)) out->keep |= 0x0000FF00u;
    if (!(writeMask & 4)) out->keep |= 0x000000FFu;
    if (!(writeMask & 8)) out->keep |= 0xFF000000u;
    // Inactive means nothing alters the colour as it is written.
    out->active = out->blend || out->alphaTest || out->keep != 0;
    return true;
}

}  // namespace qfd3d9
