#include "platform/d3d9/diagnostics/test_hooks.h"

#include <algorithm>

#include "platform/d3d9/device/device.h"
#include "platform/d3d9/raster/fast_spans.h"
#include "platform/d3d9/resources/pixel_format.h"
#include "platform/d3d9/raster/fast_spans_avx2.h"

namespace qfd3d9 {

void DeviceLose(IDirect3DDevice9* device) {
    if (Device* d = AsDevice(device)) d->setLostState(LostState::Lost);
}

void DeviceAllowReset(IDirect3DDevice9* device) {
    if (Device* d = AsDevice(device)) d->setLostState(LostState::NotReset);
}

unsigned DeviceDrawCount(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d == nullptr ? 0 : d->drawCount();
}

void DeviceSetRasterThreads(IDirect3DDevice9* device, int threads) {
    Device* d = AsDevice(device);
    // Out-of-range counts are pulled into range: 0 becomes 1, and anything above kMaxRasterThreads
    // becomes kMaxRasterThreads.
    if (d != nullptr) d->raster().threads = std::clamp(threads, 1, kMaxRasterThreads);
}

void RasterForceNarrowSpans(bool narrow) { WideSpansForceOff(narrow); }

void RasterForceGenericSpans(bool generic) { SpansForceGeneric(generic); }

long long DeviceVertexNanoseconds(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d == nullptr ? 0 : d->raster().vertexNanoseconds;
}

void RasterSkipSpans(bool skip) { SpansSkip(skip); }

long long DeviceRasterNanoseconds(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d == nullptr ? 0 : d->rasterNanoseconds();
}

long long DeviceVideoMemoryUsed(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d == nullptr ? 0 : d->videoMemory();
}

Image ReadSurface(IDirect3DSurface9* surface) {
    Surface* s = AsSurface(surface);
    // A surface whose dead() is true reads back as an empty image, just as a null one does.
    return s == nullptr || s->dead() ? Image{} : SurfaceToImage(*s);
}

Image ReadBackBuffer(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    if (d == nullptr || d->implicitSwapChain() == nullptr) return Image{};
    // Only the swap chain is checked for null; its back buffer 0 is then read directly.
    return SurfaceToImage(*d->implicitSwapChain()->backBuffer(0));
}

float ReadSurfaceDepth(IDirect3DSurface9* surface, UINT x, UINT y) {
    Surface* s = AsSurface(surface);
    // Coordinates outside the surface answer 0 instead of reading past it; x equal to the width is
    // already outside.
    if (s == nullptr || x >= s->desc().width || y >= s->desc().height) return 0.0f;
    return ReadDepth(s->desc().format, s->pixelAt(x, y));
}

DWORD ReadSurfaceStencil(IDirect3DSurface9* surface, UINT x, UINT y) {
    Surface* s = AsSurface(surface);
    if (s == nullptr || x >= s->desc().width || y >= s->desc().height) return 0;
    return ReadStencil(s->desc().format, s->pixelAt(x, y));
}

void TestStateReset() {
    ProfileSelect(ProfileDefault());
    CallLogEnable(false);
    CallLogClear();
    FaultClearAll();
    StrictModeEnable(false);
    StrictViolationsClear();
    ZombiesFree();
    PresentedFramesClear();
    // An empty directory flushes the current frame writer, waiting for its pending frames, and
    // starts no new one.
    PresentPngDirectory("");
    RasterForceNarrowSpans(false);
    RasterForceGenericSpans(false);
    RasterSkipSpans(false);
}

}  // namespace qfd3d9
