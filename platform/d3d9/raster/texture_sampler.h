// Texture sampling for one stage: addressing (wrap, mirror, clamp, border),
// point and linear filtering, mip selection (none, point, linear) and cube
// maps, over the decoded levels.
#pragma once

#include "platform/d3d9/raster/decoded_texture.h"

namespace qfd3d9 {

struct ColorF {
    float r, g, b, a;
};

inline ColorF ColorFromArgb(D3DCOLOR c) {
    constexpr float k = 1.0f / 255.0f;
    return ColorF{((c >> 16) & 0xFF) * k, ((c >> 8) & 0xFF) * k, (c & 0xFF) * k, (c >> 24) * k};
}

struct StageSampler {
    TextureLevels* texture = nullptr;  // null: no texture bound
    bool cube = false;
    UINT levels = 1;     // levels that can be sampled
    DWORD addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP, addressW = D3DTADDRESS_WRAP;
    DWORD magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT, mipFilter = D3DTEXF_NONE;
    D3DCOLOR border = 0;
    const PALETTEENTRY* palette = nullptr;
    unsigned paletteVersion = 0;
    const DecodedLevel* level[16]{};  // face 0 (2D) levels, fetched once per draw
};

// Makes the decoded levels current and caches their pointers.
void StageSamplerPrepare(StageSampler* sampler);
// u, v (and w for cube maps) in texture space; `lod` is log2 of texels per
// pixel at level 0 (<= 0 magnifies).
ColorF SampleTexture(const StageSampler& sampler, const float* coord, float lod);

}  // namespace qfd3d9
