/*
 * Tests surface operations on a device created in SetUp: Clear with its viewport, rectangle and
 * scissor clipping, ColorFill, GetRenderTargetData, UpdateSurface, StretchRect, autogen mip
 * regeneration, Present to PNG files and additional swap chains. Results are read back through
 * qfd3d9 helpers such as ReadBackBuffer, ReadSurface, ReadSurfaceDepth and ReadSurfaceStencil.
 * Tests of threaded clears run the same sequence on one thread and then on several, and require
 * identical output. Tests that change the thread count, the PNG directory or the render target set
 * them back before they end, because the device is shared by the test's later steps.
 */
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/d3d9/device/device.h"
#include "platform/d3d9/resources/surface.h"
#include "platform/d3d9/diagnostics/test_hooks.h"
#include "platform/d3d9/present/present.h"
#include "platform/d3d9/resources/texture.h"
#include "tests/platform/d3d9/d3d9_fixture.h"

namespace {

class D3D9SurfaceOps : public D3D9Fixture {
protected:
    // Unlike the base fixture, every test here starts with a device already created.
    void SetUp() override {
        D3D9Fixture::SetUp();
        CreateDevice();
    }

    // Row jobs split however small, so these small targets are cleared over
    // every thread (the device's own minimum keeps them on one).
    void SplitEveryClear() { dynamic_cast<qfd3d9::Device*>(device_)->raster().rowPixelsPerThread = 1; }

    // Uses EXPECT, so a failure is recorded and null is returned. The caller owns the reference.
    IDirect3DSurface9* Plain(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool) {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(device_->CreateOffscreenPlainSurface(w, h, format, pool, &s, nullptr), D3D_OK);
        return s;
    }
};

// The first clear covers the whole target with black, depth 1 and stencil 0. The viewport then
// spans x 10..109 and y 20..69. The rectangles clip to x 10..14, y 20..24 and x 105..109, y
// 65..69. Right and bottom edges are exclusive, so (15, 25) stays red and (110, 69) stays black.
TEST_F(D3D9SurfaceOps, ClearTouchesOnlyViewportAndRects) {
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0),
              D3D_OK);
    D3DVIEWPORT9 vp{10, 20, 100, 50, 0.0f, 1.0f};
    device_->SetViewport(&vp);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 0.5f, 0), D3D_OK);
    // Rectangles are clipped to the viewport too.
    const D3DRECT rects[] = {{0, 0, 15, 25}, {105, 65, 300, 200}};
    ASSERT_EQ(device_->Clear(2, rects, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF00FF00, 1.0f, 7), D3D_OK);
    const qfd3d9::Image frame = qfd3d9::ReadBackBuffer(device_);
    struct Probe {
        UINT x, y;
        D3DCOLOR colour;
    };
    const Probe probes[] = {
        {9, 20, 0xFF000000},   {10, 19, 0xFF000000}, {10, 20, 0xFF00FF00}, {14, 24, 0xFF00FF00},
        {15, 25, 0xFFFF0000},  {109, 69, 0xFF00FF00}, {104, 64, 0xFFFF0000}, {110, 69, 0xFF000000},
        {109, 70, 0xFF000000}, {319, 239, 0xFF000000},
    };
    for (const Probe& p : probes) EXPECT_EQ(frame.at(p.x, p.y), p.colour) << p.x << "," << p.y;
    IDirect3DSurface9* depth = nullptr;
    device_->GetDepthStencilSurface(&depth);
    EXPECT_NEAR(qfd3d9::ReadSurfaceDepth(depth, 50, 40), 0.5f, 1e-6);
    EXPECT_NEAR(qfd3d9::ReadSurfaceDepth(depth, 5, 5), 1.0f, 1e-6);
    EXPECT_EQ(qfd3d9::ReadSurfaceStencil(depth, 12, 22), 7u);
    // The red clear did not include stencil, so the viewport keeps the 0 from the first clear.
    EXPECT_EQ(qfd3d9::ReadSurfaceStencil(depth, 50, 40), 0u);
    depth->Release();
}

// A large clear is split over the raster threads by rows: every row of the
// area, colour, depth and stencil, must come out as one thread writes it,
// and nothing outside it may change.
TEST_F(D3D9SurfaceOps, ClearsSplitOverThreadsWriteWhatOneThreadWrites) {
    struct Result {
        qfd3d9::Image frame;
        std::vector<float> depth;
        std::vector<unsigned> stencil;
    };
    IDirect3DSurface9* depth = nullptr;
    device_->GetDepthStencilSurface(&depth);
    SplitEveryClear();
    // Each run first resets the viewport and scissor, so state left by the previous run cannot
    // clip its first clears.
    const auto clearAll = [&](int threads) {
        qfd3d9::DeviceSetRasterThreads(device_, threads);
        D3DVIEWPORT9 whole{0, 0, 320, 240, 0.0f, 1.0f};
        device_->SetViewport(&whole);
        device_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF102030,
                                 0.25f, 3),
                  D3D_OK);
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFA0B0C0, 0.75f, 0), D3D_OK);
        const D3DRECT rects[] = {{3, 5, 300, 237}, {0, 0, 320, 1}};
        // Stencil 9 covers x 3..299, y 5..236, plus row 0. Everywhere else keeps the 3 from the
        // first clear.
        EXPECT_EQ(device_->Clear(2, rects, D3DCLEAR_STENCIL, 0, 1.0f, 9), D3D_OK);
        D3DVIEWPORT9 vp{1, 2, 318, 233, 0.0f, 1.0f};
        device_->SetViewport(&vp);
        const RECT scissor{0, 7, 200, 239};
        device_->SetScissorRect(&scissor);
        device_->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        // The viewport spans x 1..318, y 2..234, and the scissor spans x 0..199, y 7..238. Their
        // overlap, x 1..199 and y 7..234, gets 0xFF405060 and depth 0.5.
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF405060, 0.5f, 0), D3D_OK);
        device_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        Result r;
        r.frame = qfd3d9::ReadBackBuffer(device_);
        // A row missed or written twice shows in any column: four per row.
        for (UINT y = 0; y < 240; ++y) {
            // Column 5 lies inside the stencil rectangle and column 199 is the last one the
            // scissor admits, so a row a split misses shows in more than one region.
            for (UINT x : {0u, 5u, 199u, 319u}) {
                r.depth.push_back(qfd3d9::ReadSurfaceDepth(depth, x, y));
                r.stencil.push_back(qfd3d9::ReadSurfaceStencil(depth, x, y));
            }
        }
        return r;
    };
    const Result one = clearAll(1);
    EXPECT_EQ(one.frame.at(0, 0), 0xFFA0B0C0u);
    EXPECT_EQ(one.frame.at(10, 100), 0xFF405060u);
    EXPECT_EQ(one.frame.at(250, 100), 0xFFA0B0C0u);
    // Index 4 * y + 1 selects column 5: row 100 lies inside the stencil rectangle, while row 239
    // lies below it (its bottom is exclusive at 237) and is not row 0, so it keeps 3.
    EXPECT_EQ(one.stencil[4 * 100 + 1], 9u);
    EXPECT_EQ(one.stencil[4 * 239 + 1], 3u);
    for (int threads : {2, 3, 8, 64}) {
        const Result many = clearAll(threads);
        EXPECT_EQ(many.frame.pixels, one.frame.pixels) << threads << " threads";
        EXPECT_EQ(many.depth, one.depth) << threads << " threads";
        EXPECT_EQ(many.stencil, one.stencil) << threads << " threads";
    }
    // Sets the device back to one thread for the rest of the test.
    qfd3d9::DeviceSetRasterThreads(device_, 1);
    depth->Release();
}

// Every depth format, every flag set, targets smaller than the depth surface,
// small and large rectangles: each thread count writes what one thread
// writes. Every surface is first filled with other values on one thread, so a
// row a split misses keeps those and shows.
TEST_F(D3D9SurfaceOps, ClearsSplitOverThreadsMatchOneThreadOnEveryFormatAndTarget) {
    // The depth surface is 400 x 300, larger than both the 320 x 240 back buffer and the 200 x 150
    // target, so clears cover only part of it.
    SplitEveryClear();
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device_->GetRenderTarget(0, &back), D3D_OK);
    IDirect3DSurface9* small = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(200, 150, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, 0, FALSE, &small, nullptr),
              D3D_OK);
    const DWORD allFlags[] = {D3DCLEAR_TARGET,
                              D3DCLEAR_ZBUFFER,
                              D3DCLEAR_STENCIL,
                              D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                              D3DCLEAR_TARGET | D3DCLEAR_STENCIL,
                              D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                              D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL};
    for (const D3DFORMAT format : {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32}) {
        const bool hasStencil = format == D3DFMT_D24S8;
        IDirect3DSurface9* depth = nullptr;
        ASSERT_EQ(device_->CreateDepthStencilSurface(400, 300, format, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
                  D3D_OK);
        ASSERT_EQ(device_->SetDepthStencilSurface(depth), D3D_OK);
        for (IDirect3DSurface9* target : {back, small}) {
            ASSERT_EQ(device_->SetRenderTarget(0, target), D3D_OK);
            D3DSURFACE_DESC desc{};
            target->GetDesc(&desc);
            const LONG w = static_cast<LONG>(desc.Width), h = static_cast<LONG>(desc.Height);
            for (const DWORD flags : allFlags) {
                // A surface without stencil refuses a stencil clear, so those flag sets are
                // skipped for every format but D24S8.
                if ((flags & D3DCLEAR_STENCIL) && !hasStencil) continue;
                const auto run = [&](int threads) {
                    // The base fill always runs on one thread, so only the clears under test are
                    // split.
                    qfd3d9::DeviceSetRasterThreads(device_, 1);
                    device_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
                    D3DVIEWPORT9 whole{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
                    EXPECT_EQ(device_->SetViewport(&whole), D3D_OK);
                    EXPECT_EQ(device_->Clear(0, nullptr,
                                             D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (hasStencil ? D3DCLEAR_STENCIL : 0),
                                             0xFF010203, 0.125f, 0x5A),
                              D3D_OK);
                    qfd3d9::DeviceSetRasterThreads(device_, threads);
                    // Large and small rectangles, one a single row, one past
                    // the edges, overlapping.
                    const D3DRECT rects[] = {
                        {-5, -5, w + 80, h + 60}, {10, 10, 20, 12}, {0, h - 1, w, h}, {30, 3, w - 30, h - 40}};
                    // The first rectangle alone runs past every edge and must be clipped. The
                    // other three are cleared together: a small box, the last row and a large
                    // inset area.
                    EXPECT_EQ(device_->Clear(1, rects, flags, 0xFF80C040, 0.625f, 0xC3), D3D_OK);
                    EXPECT_EQ(device_->Clear(3, rects + 1, flags, 0xFF203040, 0.375f, 0x11), D3D_OK);
                    // On the 200-wide target the viewport spans x 3..182 and the scissor x 2..129,
                    // so the scissor, not the viewport, limits the right side.
                    D3DVIEWPORT9 vp{3, 1, desc.Width - 20, desc.Height - 3, 0.0f, 1.0f};
                    EXPECT_EQ(device_->SetViewport(&vp), D3D_OK);
                    const RECT scissor{2, 9, w - 70, h - 2};
                    device_->SetScissorRect(&scissor);
                    device_->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
                    EXPECT_EQ(device_->Clear(0, nullptr, flags, 0xFF445566, 1.0f, 0x7E), D3D_OK);
                    device_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
                    const qfd3d9::Image image = qfd3d9::ReadSurface(target);
                    // Widened to unsigned long long so depth bits and stencil values can be
                    // appended to the pixels and compared in one vector.
                    std::vector<unsigned long long> out(image.pixels.begin(), image.pixels.end());
                    // Samples every seventh column of the whole depth surface, including the part
                    // beyond the target, so a difference from the one-thread run anywhere there
                    // shows.
                    for (UINT y = 0; y < 300; ++y) {
                        for (UINT x = 0; x < 400; x += 7) {
                            const float d = qfd3d9::ReadSurfaceDepth(depth, x, y);
                            unsigned bits = 0;
                            // Compares the float's raw bits, so any difference in the stored depth
                            // counts.
                            std::memcpy(&bits, &d, 4);
                            out.push_back(bits);
                            if (hasStencil) out.push_back(qfd3d9::ReadSurfaceStencil(depth, x, y));
                        }
                    }
                    return out;
                };
                const std::vector<unsigned long long> one = run(1);
                for (int threads : {2, 3, 8, 64}) {
                    EXPECT_TRUE(run(threads) == one)
                        << "format " << format << " flags " << flags << " width " << w << ", " << threads << " threads";
                }
            }
        }
        // Puts the back buffer back as the target before the next depth format.
        device_->SetRenderTarget(0, back);
        depth->Release();
    }
    qfd3d9::DeviceSetRasterThreads(device_, 1);
    small->Release();
    back->Release();
}

// Filling rows runs at the speed of memory, which one thread nearly
// reaches: a clear is split only where each thread gets half a megapixel
// (512 K pixels) or more, so the game's 640 x 480 target is cleared on the
// calling thread alone whatever the thread count.
TEST_F(D3D9SurfaceOps, ClearsAreSplitOnlyWhereEachThreadFillsHalfAMegapixel) {
    // SplitEveryClear is not called, so the device's own minimum decides. At 8 threads, 640 x 480
    // (307,200 pixels) and 1024 x 1023 (1,047,552) stay below two half-megapixel shares of
    // 524,288. 1024 x 1024 (1,048,576) reaches exactly two shares and is split.
    auto* device = dynamic_cast<qfd3d9::Device*>(device_);
    qfd3d9::DeviceSetRasterThreads(device_, 8);
    const struct {
        UINT width, height;
        bool split;
    } cases[] = {{640, 480, false}, {1024, 1023, false}, {1024, 1024, true}, {1920, 1080, true}};
    for (const auto& c : cases) {
        const BoundTarget bound(device_, c.width, c.height, true);
        const unsigned long long before = device->raster().threadedRows;
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF304050, 0.5f, 0), D3D_OK);
        // threadedRows must rise by exactly one for a split clear and stay put otherwise.
        EXPECT_EQ(device->raster().threadedRows - before, c.split ? 1u : 0u) << c.width << " x " << c.height;
        const qfd3d9::Image frame = qfd3d9::ReadSurface(bound.target());
        EXPECT_EQ(frame.at(0, 0), 0xFF304050u);
        // The far corner proves the clear reached the last row and column whether or not it was
        // split.
        EXPECT_EQ(frame.at(c.width - 1, c.height - 1), 0xFF304050u);
        EXPECT_NEAR(qfd3d9::ReadSurfaceDepth(bound.depth(), c.width - 1, c.height - 1), 0.5f, 1e-6f);
    }
    qfd3d9::DeviceSetRasterThreads(device_, 1);
}

TEST_F(D3D9SurfaceOps, ClearRefusals) {
    // Refused in turn: a rectangle count with no rectangles, no flags, a depth of 1.5 outside
    // 0..1, and a depth clear with no depth surface bound.
    EXPECT_EQ(device_->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->Clear(0, nullptr, 0, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.5f, 0), D3DERR_INVALIDCALL);
    device_->SetDepthStencilSurface(nullptr);
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    IDirect3DSurface9* d16 = nullptr;
    device_->CreateDepthStencilSurface(320, 240, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE, &d16, nullptr);
    device_->SetDepthStencilSurface(d16);
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    // D16 has no stencil bits, so depth clears succeed and stencil clears are refused.
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);  // no stencil bits
    device_->SetDepthStencilSurface(nullptr);
    d16->Release();
}

TEST_F(D3D9SurfaceOps, ColorFillAndGetRenderTargetData) {
    IDirect3DSurface9* back = nullptr;
    device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    const RECT r{4, 4, 8, 6};
    // The whole surface gets 0x102030, then the rectangle covers x 4..7 and y 4..5, since right
    // and bottom are exclusive.
    ASSERT_EQ(device_->ColorFill(back, nullptr, 0xFF102030), D3D_OK);
    ASSERT_EQ(device_->ColorFill(back, &r, 0xFFFFFFFF), D3D_OK);
    IDirect3DSurface9* copy = Plain(320, 240, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    ASSERT_EQ(device_->GetRenderTargetData(back, copy), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Steps rows by Pitch and pixels by 4 bytes, masking off the undefined X byte.
    auto pixel = [&](int x, int y) {
        return *reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4) & 0xFFFFFF;
    };
    EXPECT_EQ(pixel(0, 0), 0x102030u);
    EXPECT_EQ(pixel(4, 4), 0xFFFFFFu);
    EXPECT_EQ(pixel(7, 5), 0xFFFFFFu);
    EXPECT_EQ(pixel(8, 5), 0x102030u);
    copy->UnlockRect();
    // The copy must match the target exactly; system memory cannot be filled.
    IDirect3DSurface9* small = Plain(16, 16, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    // A copy target of a different size is refused, not clipped.
    EXPECT_EQ(device_->GetRenderTargetData(back, small), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->ColorFill(small, nullptr, 0), D3DERR_INVALIDCALL);
    const RECT outside{310, 230, 330, 240};
    // A rectangle running past the surface edge is refused rather than clipped.
    EXPECT_EQ(device_->ColorFill(back, &outside, 0), D3DERR_INVALIDCALL);
    small->Release();
    copy->Release();
    back->Release();
}

TEST_F(D3D9SurfaceOps, UpdateSurfaceCopiesSystemMemoryIntoTheDefaultPool) {
    IDirect3DSurface9* src = Plain(8, 8, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM);
    D3DLOCKED_RECT lr;
    src->LockRect(&lr, nullptr, 0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Each source pixel holds y * 8 + x, so a destination value names the source pixel it
            // came from.
            reinterpret_cast<WORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = static_cast<WORD>(y * 8 + x);
        }
    }
    src->UnlockRect();
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &texture,
                                     nullptr),
              D3D_OK);
    IDirect3DSurface9* dst = nullptr;
    texture->GetSurfaceLevel(0, &dst);
    const RECT from{2, 2, 6, 4};
    const POINT to{10, 12};
    // The 4 x 2 region at (2, 2) lands at (10, 12). So (10, 12) gets source (2, 2), which is 18,
    // and (13, 13) gets source (5, 3), which is 29.
    ASSERT_EQ(device_->UpdateSurface(src, &from, dst, &to), D3D_OK);
    // Reads the level directly through the implementation's Surface rather than locking it.
    auto* level = dynamic_cast<qfd3d9::Surface*>(dst);
    EXPECT_EQ(*reinterpret_cast<const WORD*>(level->pixelAt(10, 12)), 2 * 8 + 2);
    EXPECT_EQ(*reinterpret_cast<const WORD*>(level->pixelAt(13, 13)), 3 * 8 + 5);
    const POINT tooFar{14, 14};
    // At (14, 14) the 4 x 2 region would reach column 18 of a 16-wide level, so it is refused.
    EXPECT_EQ(device_->UpdateSurface(src, &from, dst, &tooFar), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->UpdateSurface(dst, nullptr, src, nullptr), D3DERR_INVALIDCALL);  // wrong direction
    IDirect3DSurface9* other = Plain(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(device_->UpdateSurface(other, nullptr, dst, nullptr), D3DERR_INVALIDCALL);  // formats differ
    other->Release();
    dst->Release();
    texture->Release();
    src->Release();
}

TEST_F(D3D9SurfaceOps, StretchRectScalesAndConverts) {
    IDirect3DSurface9* src = Plain(2, 2, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    D3DLOCKED_RECT lr;
    src->LockRect(&lr, nullptr, 0);
    DWORD* row0 = static_cast<DWORD*>(lr.pBits);
    DWORD* row1 = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + lr.Pitch);
    row0[0] = 0xFFFF0000;
    row0[1] = 0xFF00FF00;
    row1[0] = 0xFF0000FF;
    row1[1] = 0xFFFFFFFF;
    src->UnlockRect();
    IDirect3DSurface9* dst = nullptr;
    device_->CreateRenderTarget(4, 4, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, 0, FALSE, &dst, nullptr);
    // Scaling 2 x 2 to 4 x 4 with point sampling gives each source pixel a 2 x 2 block: red at
    // (0..1, 0..1), green from x 2, white at (3, 3).
    ASSERT_EQ(device_->StretchRect(src, nullptr, dst, nullptr, D3DTEXF_POINT), D3D_OK);
    qfd3d9::Image image = qfd3d9::ReadSurface(dst);
    EXPECT_EQ(image.at(0, 0), 0xFFFF0000u);
    EXPECT_EQ(image.at(1, 1), 0xFFFF0000u);
    EXPECT_EQ(image.at(2, 0), 0xFF00FF00u);
    EXPECT_EQ(image.at(3, 3), 0xFFFFFFFFu);
    ASSERT_EQ(device_->StretchRect(src, nullptr, dst, nullptr, D3DTEXF_LINEAR), D3D_OK);
    image = qfd3d9::ReadSurface(dst);
    EXPECT_EQ(image.at(0, 0), 0xFFFF0000u);  // corners keep their colour
    const D3DCOLOR mid = image.at(1, 0);     // a blend of red and green
    // Linear filtering at (1, 0) mixes red and green, so both channels must be partly present.
    EXPECT_GT((mid >> 16) & 0xFF, 0x80u);
    EXPECT_GT((mid >> 8) & 0xFF, 0x20u);
    // Subrectangles; system memory is refused.
    const RECT one{1, 1, 2, 2};
    const RECT corner{0, 0, 1, 1};
    // With no filter, the white source pixel at (1, 1) is copied to the single pixel (0, 0).
    ASSERT_EQ(device_->StretchRect(src, &one, dst, &corner, D3DTEXF_NONE), D3D_OK);
    EXPECT_EQ(qfd3d9::ReadSurface(dst).at(0, 0), 0xFFFFFFFFu);
    IDirect3DSurface9* sys = Plain(2, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(device_->StretchRect(sys, nullptr, dst, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    sys->Release();
    dst->Release();
    src->Release();
}

TEST_F(D3D9SurfaceOps, StretchIntoAutoMipTextureRegeneratesLevels) {
    IDirect3DTexture9* texture = nullptr;
    // Zero levels asks for the full chain of a 4 x 4 texture.
    ASSERT_EQ(device_->CreateTexture(4, 4, 0, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP, D3DFMT_X8R8G8B8,
                                     D3DPOOL_DEFAULT, &texture, nullptr),
              D3D_OK);
    IDirect3DSurface9* level0 = nullptr;
    texture->GetSurfaceLevel(0, &level0);
    ASSERT_EQ(device_->ColorFill(level0, nullptr, 0xFF00FF00), D3D_OK);
    auto* levels = dynamic_cast<qfd3d9::TextureLevels*>(static_cast<IDirect3DBaseTexture9*>(texture));
    // The fill on level 0 must already show in the level read through levels->level(0, 2), with no
    // explicit regeneration call.
    EXPECT_EQ(levels->level(0, 2)->readColor(0, 0), 0xFF00FF00u);
    // Rendering into it (a clear) updates the chain too.
    device_->SetRenderTarget(0, level0);
    device_->SetDepthStencilSurface(nullptr);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    EXPECT_EQ(levels->level(0, 2)->readColor(0, 0), 0xFF0000FFu);
    IDirect3DSurface9* back = nullptr;
    device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    device_->SetRenderTarget(0, back);
    back->Release();
    level0->Release();
    texture->Release();
}

TEST_F(D3D9SurfaceOps, PresentWritesTheClearedFrameToPng) {
    // The process ID keeps concurrent test processes from sharing a folder.
    const std::string dir = (std::filesystem::temp_directory_path() / ("qf_d3d9_present_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    qfd3d9::PresentPngDirectory(dir);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
    D3DVIEWPORT9 vp{100, 50, 20, 10, 0.0f, 1.0f};
    device_->SetViewport(&vp);
    // The yellow clear fills only the viewport's x 100..119, y 50..59, so (99, 55) and (120, 59)
    // keep the first colour.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFCC00, 1.0f, 0);
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(qfd3d9::PresentedCount(window_), 1u);
    const qfd3d9::Image* shown = qfd3d9::PresentedFrame(window_);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width, 320u);
    // The file is written behind the presenting: the report waits for it.
    const qfd3d9::FrameWriterReport report = qfd3d9::PresentPngReport();
    EXPECT_EQ(report.written, 1u);
    EXPECT_EQ(report.failed, 0u);
    qfd3d9::Image png;
    // Frames are numbered from zero, so the first presented frame is frame_00000.png.
    ASSERT_TRUE(qfd3d9::ReadPng(dir + "/frame_00000.png", &png));
    ASSERT_EQ(png.width, 320u);
    ASSERT_EQ(png.height, 240u);
    EXPECT_EQ(png.at(0, 0), 0xFF336699u);
    EXPECT_EQ(png.at(99, 55), 0xFF336699u);
    EXPECT_EQ(png.at(100, 50), 0xFFFFCC00u);
    EXPECT_EQ(png.at(119, 59), 0xFFFFCC00u);
    EXPECT_EQ(png.at(120, 59), 0xFF336699u);
    // The file must hold exactly the pixels that were presented.
    EXPECT_EQ(png.pixels, shown->pixels);
    qfd3d9::Image missing;
    EXPECT_FALSE(qfd3d9::ReadPng(dir + "/none.png", &missing));
    std::filesystem::remove_all(dir);
}

TEST_F(D3D9SurfaceOps, APresentedFrameThatCannotBeWrittenIsReportedByItsFile) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qf_d3d9_present_full_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Frame 1 lands on a full disk.
    std::filesystem::create_symlink("/dev/full", dir / "frame_00001.png");
    qfd3d9::PresentPngDirectory(dir.string());
    for (int n = 0; n < 3; ++n) ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The report outlives the writing it tells of, until the next folder.
    qfd3d9::PresentPngDirectory("");
    const qfd3d9::FrameWriterReport report = qfd3d9::PresentPngReport();
    EXPECT_EQ(report.handed, 3u);
    EXPECT_EQ(report.written, 2u);
    EXPECT_EQ(report.failed, 1u);
    EXPECT_EQ(report.firstFailure, (dir / "frame_00001.png").string() + ": No space left on device");
    EXPECT_TRUE(std::filesystem::exists(dir / "frame_00002.png"));
    // Choosing a folder again starts a fresh report with no failures.
    qfd3d9::PresentPngDirectory(dir.string());
    EXPECT_EQ(qfd3d9::PresentPngReport().failed, 0u);
    qfd3d9::PresentPngDirectory("");
    std::filesystem::remove_all(dir);
}

TEST_F(D3D9SurfaceOps, PresentingCountsTheTimeItWaitsForTheFrameWriter) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qf_d3d9_present_wait_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Pipes in the frames' places hold each of the writer's threads until
    // they are read, from a fifth of a second after the presenting starts.
    constexpr int kFrames = 8;
    std::vector<std::string> pipes;
    for (int n = 0; n < kFrames; ++n) {
        // FrameFileName gives the exact path the writer uses for frame n, so each pipe sits where
        // a frame would go.
        pipes.push_back(qfd3d9::FrameFileName(dir.string(), static_cast<unsigned>(n)));
        ASSERT_EQ(::mkfifo(pipes.back().c_str(), 0600), 0);
    }
    // Opening a pipe for writing blocks until it is opened for reading. The reader starts after
    // 200 ms and drains every pipe to its end.
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (const std::string& pipe : pipes) {
            std::ifstream in(pipe, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
    });
    // The wait total is cumulative across the process, so only the difference from here is
    // measured.
    const double before = qfd3d9::PresentPngWaitSeconds();
    qfd3d9::PresentPngDirectory(dir.string());
    // More frames than the writer holds: the last ones wait for the pipe.
    for (int n = 0; n < kFrames; ++n) ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const double waited = qfd3d9::PresentPngWaitSeconds() - before;
    // Joined before the checks so all eight pipes have been drained.
    reader.join();
    EXPECT_GT(waited, 0.1);
    EXPECT_EQ(qfd3d9::PresentPngReport().written, static_cast<unsigned>(kFrames));
    qfd3d9::PresentPngDirectory("");
    // Nothing waits without a writer.
    device_->Present(nullptr, nullptr, nullptr, nullptr);
    // With no folder set, Present must add no wait at all, so the total stays exactly the same.
    EXPECT_EQ(qfd3d9::PresentPngWaitSeconds() - before, waited);
    std::filesystem::remove_all(dir);
}

TEST_F(D3D9SurfaceOps, SwapChainsPresentIntoTheirOwnWindows) {
    HWND second = qfwin32::WindowCreate(0, 0, 50, 40);
    D3DPRESENT_PARAMETERS pp = pp_;
    pp.hDeviceWindow = second;
    // Zero sizes make the chain take its size from the second window, whose client area is 50 x
    // 40.
    pp.BackBufferWidth = 0;
    pp.BackBufferHeight = 0;
    pp.EnableAutoDepthStencil = FALSE;
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(device_->CreateAdditionalSwapChain(&pp, &chain), D3D_OK);
    EXPECT_EQ(pp.BackBufferWidth, 50u);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    device_->SetRenderTarget(0, back);
    device_->SetDepthStencilSurface(nullptr);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFABCDEF, 1.0f, 0);
    ASSERT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
    // The chain presents only into its own window, so the device's window has no presented frames.
    EXPECT_EQ(qfd3d9::PresentedCount(window_), 0u);
    ASSERT_NE(qfd3d9::PresentedFrame(second), nullptr);
    // The far corner shows that the clear covered the whole 50 x 40 frame.
    EXPECT_EQ(qfd3d9::PresentedFrame(second)->at(49, 39), 0xFFABCDEFu);
    back->Release();
    IDirect3DSurface9* own = nullptr;
    device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &own);
    // Puts the device's own back buffer back as the target before the chain is released.
    device_->SetRenderTarget(0, own);
    own->Release();
    // The chain's back buffer was released earlier, so this drops the last reference.
    EXPECT_EQ(chain->Release(), 0u);
}

}  // namespace
