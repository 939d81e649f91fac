// platform/d3d9/device/ holds the Direct3D object and the device, its state,
// bindings, draws and surface operations.
//
// The device: its state, bindings, implicit swap chain and depth surface,
// scene and lost-device rules. Draw calls validate, then hand a snapshot of
// the draw to the raster module.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "platform/d3d9/device/binding.h"
#include "platform/d3d9/resources/buffer.h"
#include "platform/d3d9/device/device_state.h"
#include "platform/d3d9/diagnostics/profile.h"
#include "platform/d3d9/raster/rasterizer.h"
#include "platform/d3d9/shader/shader.h"
#include "platform/d3d9/shader/vertex_shader_interpreter.h"
#include "platform/d3d9/resources/surface.h"
#include "platform/d3d9/present/swap_chain.h"
#include "platform/d3d9/resources/texture.h"

namespace qfd3d9 {

// lost_ starts as Operational; setLostState writes any of the three values directly, with no check
// on which value came before.
enum class LostState { Operational, Lost, NotReset };

// SetStreamSource writes all three fields together, and it stores offset and stride even when
// buffer is null, because its range checks run only for a non-null buffer.
struct StreamBinding {
    Binding<IDirect3DVertexBuffer9> buffer;
    UINT offset = 0;
    UINT stride = 0;
};

// The device's IDirect3DDevice9 methods share state_ and the Binding fields below. Each public
// call shown first passes through enter(), which either lets the call go on or supplies the
// HRESULT to return. The rejected calls shown return D3DERR_INVALIDCALL before any field is
// written, so the earlier state survives.
class Device : public Object<IDirect3DDevice9>, public DeviceOwner {
public:
    Device(IDirect3D9* direct3d, UINT adapter, const AdapterProfile& profile,
           const D3DDEVICE_CREATION_PARAMETERS& creation, const D3DPRESENT_PARAMETERS& pp);

    // Lifecycle (device.cpp)
    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT EvictManagedResources() override;
    HRESULT GetDirect3D(IDirect3D9** direct3d) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pp, IDirect3DSwapChain9** out) override;
    HRESULT GetSwapChain(UINT swapChain, IDirect3DSwapChain9** out) override;
    UINT GetNumberOfSwapChains() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* pp) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const RGNDATA* dirtyRegion) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** surface) override;
    HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) override;
    HRESULT ValidateDevice(DWORD* passes) override;

    // Creation (device_create.cpp)
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, HANDLE* shared) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, HANDLE* shared) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, HANDLE* shared) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                               D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                               IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                      IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override;
    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;

    // Surface operations (device_surface_ops.cpp)
    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect,
                          IDirect3DSurface9* destination, const POINT* destPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget,
                                IDirect3DSurface9* destination) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                        IDirect3DSurface9* destination, const RECT* destRect,
                        D3DTEXTUREFILTERTYPE filter) override;
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;

    // Targets, scenes and drawing (device_draw.cpp)
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                 UINT numVertices, UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                            UINT vertexStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                   UINT primitiveCount, const void* indexData,
                                   D3DFORMAT indexFormat, const void* vertexData,
                                   UINT vertexStride) override;

    // Fixed-function state (device_state_calls.cpp)
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetScissorRect(const RECT* rect) override;
    HRESULT GetScissorRect(RECT* rect) override;
    HRESULT SetPaletteEntries(UINT palette, const PALETTEENTRY* entries) override;
    HRESULT GetPaletteEntries(UINT palette, PALETTEENTRY* entries) override;
    HRESULT SetCurrentTexturePalette(UINT palette) override;
    HRESULT GetCurrentTexturePalette(UINT* palette) override;

    // Bindings (device_bindings.cpp)
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                            UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                            UINT* stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** indices) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count) override;
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count) override;

    // For the stand-in's own parts and test hooks.
    const DeviceState& state() const { return state_; }
    // Limits such as MaxStreams, MaxStreamStride, MaxVertexShaderConst and PixelShaderVersion come
    // from the stored adapter profile. The binding checks read them here, so a profile with
    // different caps changes which calls succeed.
    const D3DCAPS9& caps() const { return profile_.caps; }
    const AdapterProfile& profile() const { return profile_; }
    const D3DPRESENT_PARAMETERS& presentParameters() const { return pp_; }
    bool inScene() const { return inScene_; }
    LostState lostState() const { return lost_; }
    // Sets the state with no transition rule applied, so a caller can move the device straight
    // from Operational to NotReset or back.
    void setLostState(LostState state) { lost_ = state; }
    // bytes is signed, so a negative amount lowers the running total that videoMemory() returns.
    // No limit is applied here; videoMemoryFits is a separate query.
    void videoMemoryUse(long long bytes) { videoMemory_ += bytes; }
    long long videoMemory() const { return videoMemory_; }
    SwapChain* implicitSwapChain() const { return implicit_; }
    // index must be below kRenderTargetCount, because std::array::operator[] does not check its
    // argument.
    Surface* renderTarget(DWORD index) const { return AsSurface(renderTargets_[index].get()); }
    Surface* depthStencil() const { return AsSurface(depthStencil_.get()); }
    unsigned drawCount() const { return drawCount_; }
    long long rasterNanoseconds() const { return rasterNanoseconds_; }
    // Dereferences raster_, so the raster context must exist before this is called.
    RasterContext& raster() { return *raster_; }
    // Tests the BehaviorFlags given at creation. VertexConstantLimit uses the result to allow all
    // kVertexConstantCount vertex constants whatever the caps report.
    bool softwareVertexProcessing() const {
        return (creation_.BehaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
    }
    // Whether a default-pool allocation of `bytes` fits in video memory.
    bool videoMemoryFits(std::size_t bytes) const;
    // Fills in what the caller left to the device (sizes from the window,
    // formats from the desktop); INVALIDCALL when the parameters are unusable.
    HRESULT resolvePresentParameters(D3DPRESENT_PARAMETERS* pp) const;

protected:
    void finalRelease() override;

private:
    HRESULT createDefaultPoolSurface(UINT width, UINT height, D3DFORMAT format, DWORD usage,
                                     D3DMULTISAMPLE_TYPE multiSample, DWORD quality, bool lockable,
                                     IDirect3DSurface9** out, HANDLE* shared);
    // A released device stays allocated while childCount() is nonzero. The object is freed only
    // once every child object made from it is gone.
    bool freeWhenDead() const override { return childCount() == 0; }
    void lastChildGone() override;

private:
    // Creates the implicit swap chain and depth surface, and sets every
    // state to its default.
    void createImplicit();
    void releaseImplicit();
    void unbindAll();
    // Follows a full-screen window being minimised or restored.
    void refreshLostState();
    // Takes the public primitive count. drawIndexed below takes an index count instead, so a
    // caller must convert between the two before passing on.
    HRESULT checkDraw(D3DPRIMITIVETYPE type, UINT primitiveCount) const;
    // Vertex numbers in 64 bits: a first vertex near 2^32, or a 32-bit index
    // plus a base vertex, goes past 32 bits and must not wrap.
    HRESULT checkStreams(unsigned long long firstVertex, unsigned long long vertexCount) const;
    // Which streams the input layout reads and how many bytes of each vertex.
    void streamReach(std::array<UINT, kStreamCount>* reach, std::array<bool, kStreamCount>* used) const;
    HRESULT checkUserVertices(UINT stride) const;
    // indexCount counts indices, not primitives, unlike the public DrawIndexedPrimitive arguments.
    HRESULT drawIndexed(INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                        UINT startIndex, UINT indexCount);
    // The draw boundary: a validated draw as the raster module sees it.
    DrawCall snapshot(D3DPRIMITIVETYPE type, UINT primitiveCount);
    // Rasterises it through the bound shaders (if any) and tells the target
    // its pixels changed.
    void rasterize(DrawCall& draw);
    // Not const and returns a reference. fvfLayouts_ is a std::map, and references to map elements
    // stay valid when entries for other FVF values are inserted later.
    const InputLayout& currentLayout();

    IDirect3D9* direct3d_;
    UINT adapter_;
    // Copied from the constructor argument; caps() and profile() both read from this copy.
    AdapterProfile profile_;
    // Only BehaviorFlags is read in the code shown, by softwareVertexProcessing().
    D3DDEVICE_CREATION_PARAMETERS creation_;
    D3DPRESENT_PARAMETERS pp_;
    // Value-initialised, so every field starts at zero. It holds fvf and the float arrays behind
    // the shader constant calls, which use four floats per register.
    DeviceState state_{};
    SwapChain* implicit_ = nullptr;       // held through a device reference
    Surface* autoDepth_ = nullptr;        // held through a device reference
    std::array<Binding<IDirect3DSurface9>, kRenderTargetCount> renderTargets_;
    Binding<IDirect3DSurface9> depthStencil_;
    // Indexed by the value SamplerSlot(stage) returns, not by the raw stage number.
    std::array<Binding<IDirect3DBaseTexture9>, kSamplerCount> textures_;
    // SetStreamSource bounds the stream number by both caps().MaxStreams and kStreamCount.
    // GetStreamSource checks only kStreamCount.
    std::array<StreamBinding, kStreamCount> streams_;
    Binding<IDirect3DIndexBuffer9> indices_;
    // Kept exclusive with state_.fvf: SetVertexDeclaration sets state_.fvf to 0, and SetFVF clears
    // this binding.
    Binding<IDirect3DVertexDeclaration9> declaration_;
    Binding<IDirect3DVertexShader9> vertexShader_;
    Binding<IDirect3DPixelShader9> pixelShader_;
    bool inScene_ = false;
    LostState lost_ = LostState::Operational;
    bool lostByMinimise_ = false;
    // Signed, so that videoMemoryUse can apply negative amounts.
    long long videoMemory_ = 0;
    unsigned drawCount_ = 0;
    long long rasterNanoseconds_ = 0;  // spent rasterising draws, for benchmarks
    std::unique_ptr<RasterContext> raster_;
    VertexShaderRun vertexRun_;  // the bound vertex shader's program
    // Keyed by the raw FVF value, so each distinct FVF has at most one entry.
    std::map<DWORD, InputLayout> fvfLayouts_;  // fetch plans per FVF value
};

Device* AsDevice(IDirect3DDevice9* device);

}  // namespace qfd3d9
