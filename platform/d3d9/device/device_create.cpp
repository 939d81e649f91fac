// Resource, declaration and shader creation.
#include <algorithm>

#include <string>

#include "platform/d3d9/device/device.h"
#include "platform/d3d9/resources/format_support.h"
#include "platform/d3d9/resources/pixel_format.h"
#include "platform/d3d9/shader/pixel_shader_combiner.h"
#include "platform/d3d9/diagnostics/strict_mode.h"

namespace qfd3d9 {
namespace {

// Zero is excluded explicitly, since 0 & (0 - 1) is also 0; for example 8 & 7 is 0 and passes,
// while 6 & 5 is 4 and fails.
bool IsPow2(UINT v) { return v != 0 && (v & (v - 1)) == 0; }

// Bytes of a chain of `levels` levels (per face).
std::size_t ChainBytes(D3DFORMAT format, UINT width, UINT height, UINT levels) {
    std::size_t bytes = 0;
    // Each level halves both sides and clamps them at 1, so three levels of a 16 x 4 texture add
    // up the sizes of 16 x 4, 8 x 2 and 4 x 1.
    for (UINT l = 0; l < levels; ++l) {
        // The cast widens the pitch before the multiply, so the product is formed in std::size_t.
        bytes += static_cast<std::size_t>(FormatRowPitch(format, width)) * FormatRowCount(format, height);
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
    return bytes;
}

}  // namespace

// Shared checks of CreateTexture and CreateCubeTexture; fills `desc`.
static HRESULT CheckTexture(const Device& device, D3DRESOURCETYPE type, UINT width, UINT height,
                            UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            TextureDesc* desc) {
    const D3DCAPS9& caps = device.caps();
    // Zero or oversized sides fail before any other check, and each side is compared with its own
    // cap.
    if (width == 0 || height == 0 || width > caps.MaxTextureWidth || height > caps.MaxTextureHeight) {
        return D3DERR_INVALIDCALL;
    }
    // Pools are compared by enumeration value, so any pool value past D3DPOOL_SCRATCH is refused.
    if (pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    // Any usage bit outside this set is refused. For example D3DUSAGE_WRITEONLY, which the buffer
    // checks accept, fails on a texture.
    const DWORD known = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC |
                        D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_SOFTWAREPROCESSING | D3DUSAGE_DMAP;
    if (usage & ~known) return D3DERR_INVALIDCALL;
    // Render-target and depth usages need the default pool.
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) {
        return D3DERR_INVALIDCALL;
    }
    // A dynamic texture may not be managed, and it may not be a render target or a depth texture
    // either.
    if ((usage & D3DUSAGE_DYNAMIC) && (pool == D3DPOOL_MANAGED || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))) {
        return D3DERR_INVALIDCALL;
    }
    if ((usage & D3DUSAGE_DYNAMIC) && !(caps.Caps2 & D3DCAPS2_DYNAMICTEXTURES)) return D3DERR_INVALIDCALL;
    // The requested levels may not exceed the full chain for these sides; 0 passes here and is
    // resolved to the full chain below.
    const UINT full = FullMipCount(width, height);
    if (levels > full) return D3DERR_INVALIDCALL;
    const bool autoGen = (usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    if (autoGen && (pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH || levels > 1)) {
        return D3DERR_INVALIDCALL;
    }
    // Scratch textures skip every shape limit of the adapter.
    if (pool != D3DPOOL_SCRATCH) {
        if ((caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) && width != height) return D3DERR_INVALIDCALL;
        const bool pow2 = IsPow2(width) && IsPow2(height);
        if (!pow2) {
            // Cube textures consult the cube power-of-two cap, and every other type consults the
            // plain one.
            const bool needPow2 = type == D3DRTYPE_CUBETEXTURE
                                      ? (caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2) != 0
                                      : (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
            // For example, a 100 x 64 texture on an adapter that needs powers of two passes only
            // with the conditional cap, levels exactly 1 and no autogen; levels 0 would ask for a
            // full chain and fails.
            const bool conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
            // Conditional non-power-of-two textures have no mip chain.
            if (needPow2 && !(conditional && levels == 1 && !autoGen)) return D3DERR_INVALIDCALL;
        }
    }
    // Compressed textures start from whole 4 x 4 blocks.
    const PixelFormatInfo* info = FindPixelFormat(format);
    // A format with no table entry skips the block rule and is left to the support query that
    // follows.
    if (info != nullptr && info->block && ((width % 4) != 0 || (height % 4) != 0)) return D3DERR_INVALIDCALL;
    // Only the render-target, depth and autogen bits take part in the format query. The result is
    // kept because a non-failing result other than D3D_OK turns off autogeneration below.
    const HRESULT support = CheckFormatSupport(device.profile(), usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP), type, format);
    // Every failure of the format query becomes D3DERR_INVALIDCALL, whatever its own code.
    if (FAILED(support)) return D3DERR_INVALIDCALL;
    desc->width = width;
    desc->height = height;
    desc->usage = usage;
    desc->format = format;
    desc->pool = pool;
    // The device makes the mips only where the format allows; otherwise the
    // texture has the one level.
    desc->autoGenerate = autoGen && support == D3D_OK;
    // With autogen the texture gets the full chain when the device generates mips and 1 level
    // otherwise. Without autogen, 0 asks for the full chain and any other count is kept; for
    // example, levels 0 on a texture whose full chain is 5 records 5.
    desc->levels = autoGen ? (desc->autoGenerate ? full : 1) : (levels == 0 ? full : levels);
    // Only default-pool textures are charged against video memory, and they are charged with the
    // resolved level count.
    if (pool == D3DPOOL_DEFAULT) {
        // A cube texture is charged six times the bytes of one face's chain.
        const UINT faces = type == D3DRTYPE_CUBETEXTURE ? 6 : 1;
        if (!device.videoMemoryFits(ChainBytes(format, width, height, desc->levels) * faces)) {
            return D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    return D3D_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture9** out, HANDLE* shared) {
    HRESULT hr = D3D_OK;
    // enter receives the call name and its arguments, and it can end the call early by leaving its
    // own result in hr.
    if (!enter("IDirect3DDevice9::CreateTexture", &hr, width, height, levels, usage, format, pool)) return hr;
    // The out pointer is required, and any shared handle is refused.
    if (out == nullptr || shared != nullptr) return D3DERR_INVALIDCALL;
    TextureDesc desc;
    hr = CheckTexture(*this, D3DRTYPE_TEXTURE, width, height, levels, usage, format, pool, &desc);
    if (FAILED(hr)) return hr;
    *out = new Texture(this, desc);
    return D3D_OK;
}

HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** out, HANDLE* shared) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::CreateCubeTexture", &hr, edge, levels, usage, format, pool)) return hr;
    if (out == nullptr || shared != nullptr) return D3DERR_INVALIDCALL;
    // Cube support is checked before the shared checks run.
    if (!(caps().TextureCaps & D3DPTEXTURECAPS_CUBEMAP)) return D3DERR_INVALIDCALL;
    if (usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_INVALIDCALL;
    TextureDesc desc;
    // The edge is passed as both width and height, so the square-only and block rules see one
    // side.
    hr = CheckTexture(*this, D3DRTYPE_CUBETEXTURE, edge, edge, levels, usage, format, pool, &desc);
    if (FAILED(hr)) return hr;
    // This tests the resolved desc.levels, so levels 0 or autogen that resolve to more than one
    // level also need mipmapped cube support.
    if (desc.levels > 1 && !(caps().TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP)) return D3DERR_INVALIDCALL;
    *out = new CubeTexture(this, desc);
    return D3D_OK;
}

// These checks are shared by vertex and index buffers: a nonzero length, a known pool, known usage
// bits, and the video-memory budget for the default pool.
static HRESULT CheckBuffer(const Device& device, UINT length, DWORD usage, D3DPOOL pool) {
    if (length == 0 || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    const DWORD known = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_DONOTCLIP | D3DUSAGE_POINTS |
                        D3DUSAGE_RTPATCHES | D3DUSAGE_NPATCHES | D3DUSAGE_SOFTWAREPROCESSING;
    if (usage & ~known) return D3DERR_INVALIDCALL;
    // Dynamic buffers may not be managed.
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    // Only default-pool buffers are charged, and they are charged exactly length bytes.
    if (pool == D3DPOOL_DEFAULT && !device.videoMemoryFits(length)) return D3DERR_OUTOFVIDEOMEMORY;
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** out, HANDLE* shared) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::CreateVertexBuffer", &hr, length, usage, fvf, pool)) return hr;
    if (out == nullptr || shared != nullptr) return D3DERR_INVALIDCALL;
    hr = CheckBuffer(*this, length, usage, pool);
    if (FAILED(hr)) return hr;
    // A buffer of one FVF must hold at least one vertex of it.
    if (fvf != 0 && (FvfStride(fvf) == 0 || length < FvfStride(fvf))) return D3DERR_INVALIDCALL;
    BufferDesc desc;
    desc.length = length;
    desc.usage = usage;
    desc.pool = pool;
    desc.fvf = fvf;
    *out = new VertexBuffer(this, desc);
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** out, HANDLE* shared) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::CreateIndexBuffer", &hr, length, usage, format, pool)) return hr;
    if (out == nullptr || shared != nullptr) return D3DERR_INVALIDCALL;
    // Only 16-bit and 32-bit index formats are accepted.
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    // 32-bit indices need MaxVertexIndex above 0xFFFF, the range that 16-bit indices already
    // cover.
    if (format == D3DFMT_INDEX32 && caps().MaxVertexIndex <= 0xFFFF) return D3DERR_INVALIDCALL;
    hr = CheckBuffer(*this, length, usage, pool);
    if (FAILED(hr)) return hr;
    BufferDesc desc;
    desc.length = length;
    desc.usage = usage;
    desc.pool = pool;
    desc.format = format;
    *out = new IndexBuffer(this, desc);
    return D3D_OK;
}

// Render targets and depth surfaces: the checks and the record they share.
HRESULT Device::createDefaultPoolSurface(UINT width, UINT height, D3DFORMAT format, DWORD usage,
                                         D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                                         bool lockable, IDirect3DSurface9** out, HANDLE* shared) {
    // Both creation paths reach here after enter, so these argument checks come after the call has
    // been logged.
    if (out == nullptr || shared != nullptr || width == 0 || height == 0) return D3DERR_INVALIDCALL;
    // Any multisample type other than none, or any nonzero quality, is refused.
    if (multiSample != D3DMULTISAMPLE_NONE || quality != 0) return D3DERR_INVALIDCALL;
    // Only an exact D3D_OK from the format query passes here, unlike the texture check, which also
    // accepts other non-failing results.
    if (CheckFormatSupport(profile_, usage, D3DRTYPE_SURFACE, format) != D3D_OK) {
        return D3DERR_INVALIDCALL;
    }
    // The memory charge is one row pitch for each of the height rows.
    if (!videoMemoryFits(static_cast<std::size_t>(FormatRowPitch(format, width)) * height)) {
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    SurfaceDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.usage = usage;
    desc.pool = D3DPOOL_DEFAULT;
    desc.lockable = lockable;
    *out = new Surface(this, desc, nullptr);
    return D3D_OK;
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                   D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                                   IDirect3DSurface9** out, HANDLE* shared) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::CreateRenderTarget", &hr, width, height, format, lockable)) return hr;
    // Render targets record the caller's lockable flag as given.
    return createDefaultPoolSurface(width, height, format, D3DUSAGE_RENDERTARGET, multiSample,
                                    quality, lockable != FALSE, out, shared);
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                          D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                          IDirect3DSurface9** out, HANDLE* shared) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::CreateDepthStencilSurface", &hr, width, height, format, multiSample,
               quality, discard)) {
        return hr;
    }
    // The caller's discard flag is only passed to enter. Lockability comes from the format's table
    // entry, and a format with no entry gives an unlockable surface, which the support check then
    // judges.
    const PixelFormatInfo* info = FindPixelFormat(format);
    return createDefaultPoolSurface(width, height, format, D3DUSAGE_DEPTHSTENCIL, multiSample,
                                    quality, info != nullptr && info->lockableDepth, out, shared);
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** out, HANDLE* shared) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::CreateOffscreenPlainSurface", &hr, width, height, format, pool)) return hr;
    if (out == nullptr || shared != nullptr || width == 0 || height == 0) return D3DERR_INVALIDCALL;
    // Plain surfaces may use the default, system-memory or scratch pool, but never the managed
    // pool.
    if (pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    const PixelFormatInfo* info = FindPixelFormat(format);
    // A format with no table entry, or one with any depth bits, is refused.
    if (info == nullptr || info->depthBits > 0) return D3DERR_INVALIDCALL;
    // Scratch surfaces take any format; others what the adapter offers for
    // surfaces and render targets.
    if (pool != D3DPOOL_SCRATCH && !ProfileHas(profile_.textureFormats, format) &&
        !ProfileHas(profile_.renderTargetFormats, format) && !ProfileHas(profile_.backBufferFormats, format)) {
        return D3DERR_INVALIDCALL;
    }
    // The size is the row pitch times the format's row count, and it is charged only for the
    // default pool.
    const std::size_t bytes = static_cast<std::size_t>(FormatRowPitch(format, width)) * FormatRowCount(format, height);
    if (pool == D3DPOOL_DEFAULT && !videoMemoryFits(bytes)) return D3DERR_OUTOFVIDEOMEMORY;
    SurfaceDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.pool = pool;
    // Plain surfaces are lockable in every pool.
    desc.lockable = true;
    *out = new Surface(this, desc, nullptr);
    return D3D_OK;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                        IDirect3DVertexDeclaration9** out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::CreateVertexDeclaration", &hr)) return hr;
    if (out == nullptr) return D3DERR_INVALIDCALL;
    std::vector<D3DVERTEXELEMENT9> copy;
    // Software vertex processing decodes every type.
    const DWORD declTypes = softwareVertexProcessing() ? 0x3FF : caps().DeclTypes;
    // ValidateDeclaration fills copy, which the declaration then owns by move, so the caller's
    // array is not kept.
    hr = ValidateDeclaration(elements, declTypes, &copy);
    if (FAILED(hr)) return hr;
    *out = new VertexDeclaration(this, std::move(copy));
    return D3D_OK;
}

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::CreateVertexShader", &hr)) return hr;
    if (out == nullptr || function == nullptr) return D3DERR_INVALIDCALL;
    // The high word of the first token must be the vertex-shader tag, as D3DVS_VERSION builds it,
    // so pixel-shader code fails here.
    if ((function[0] & 0xFFFF0000u) != 0xFFFE0000u) return D3DERR_INVALIDCALL;
    const std::size_t count = ShaderTokenCount(function);
    // A token count of 0 is refused before decoding starts.
    if (count == 0) return D3DERR_INVALIDCALL;
    // Software vertex processing runs every vertex-shader version with the
    // largest 2.x caps.
    ShaderLimits limits;
    const bool software = softwareVertexProcessing();
    limits.maxVersion = software ? D3DVS_VERSION(3, 0) : caps().VertexShaderVersion;
    limits.vertexTemps = software ? 32 : caps().VS20Caps.NumTemps;
    limits.dynamicFlowDepth = software ? 24 : caps().VS20Caps.DynamicFlowControlDepth;
    limits.staticFlowDepth = software ? 4 : caps().VS20Caps.StaticFlowControlDepth;
    limits.predication = software || (caps().VS20Caps.Caps & D3DVS20CAPS_PREDICATION) != 0;
    // Hardware limits use whichever is smaller, the device cap or kVertexConstantCount.
    limits.vertexConstants = software ? static_cast<int>(kVertexConstantCount)
                                      : static_cast<int>(std::min<DWORD>(caps().MaxVertexShaderConst, kVertexConstantCount));
    ShaderProgram program;
    std::string error;
    // Decoding checks the tokens against these limits. In strict mode the error text is reported
    // before the call fails.
    if (!ShaderDecode(function, count, limits, &program, &error, nullptr)) {
        if (StrictMode()) StrictReport("CreateVertexShader: " + error);
        return D3DERR_INVALIDCALL;
    }
    *out = new VertexShader(ObjectKind::VertexShader, this, std::vector<DWORD>(function, function + count),
                            std::move(program));
    return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::CreatePixelShader", &hr)) return hr;
    if (out == nullptr || function == nullptr) return D3DERR_INVALIDCALL;
    // The first token must carry the pixel-shader tag in its high word, as D3DPS_VERSION builds
    // it.
    if ((function[0] & 0xFFFF0000u) != 0xFFFF0000u) return D3DERR_INVALIDCALL;
    const std::size_t count = ShaderTokenCount(function);
    if (count == 0) return D3DERR_INVALIDCALL;
    ShaderLimits limits;
    // Only the version limit is set here, and every other field of limits keeps its default.
    limits.maxVersion = caps().PixelShaderVersion;
    ShaderProgram program;
    Combiner combiner;
    std::string error;
    // The shader must both decode and translate into a combiner. Either failure fails the call
    // with that step's error text.
    if (!ShaderDecode(function, count, limits, &program, &error, nullptr) ||
        !PixelShaderToCombiner(program, &combiner, &error)) {
        if (StrictMode()) StrictReport("CreatePixelShader: " + error);
        return D3DERR_INVALIDCALL;
    }
    PixelShader* shader = new PixelShader(ObjectKind::PixelShader, this, std::vector<DWORD>(function, function + count),
                                          std::move(program));
    // The combiner is stored on the shader so that rasterize can hand it to each draw without
    // translating again.
    shader->combiner = combiner;
    *out = shader;
    return D3D_OK;
}

}  // namespace qfd3d9
