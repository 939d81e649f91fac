// Device behaviours with pixels to show for them: palettes, scissor-clipped
// clears, 32-bit indices, known bit patterns of the 16-bit formats, depth
// clears that keep the stencil, and world-space draws through buffers.
#include <cstring>

#include "platform/d3d9/resources/pixel_format.h"
#include "tests/platform/d3d9/d3d9_raster_fixture.h"

namespace {

// The raster fixture as it stands: a 64 x 64 back buffer with depth, cleared to opaque black.
class D3D9Behaviour : public D3D9RasterFixture {};

TEST(D3D9PixelBits, KnownSixteenBitPatterns) {
    // The bits are a little-endian 16-bit word. For example, 0xFF108420 in R5G6B5 gives red 0x10
    // >> 3 = 2 at bit 11 (0x1000), green 0x84 >> 2 = 0x21 at bit 5 (0x420) and blue 0x20 >> 3 = 4,
    // so 0x1424 in all. In A4R4G4B4, 0x8020A0C0 keeps the high nibbles 8, 2, A and C, giving
    // 0x82AC.
    struct Case {
        D3DFORMAT format;
        D3DCOLOR argb;
        WORD bits;
    };
    // Red, green and blue land in their own fields: a red/blue swap fails.
    const Case cases[] = {
        {D3DFMT_R5G6B5, 0xFFFF0000, 0xF800},   {D3DFMT_R5G6B5, 0xFF00FF00, 0x07E0},
        {D3DFMT_R5G6B5, 0xFF0000FF, 0x001F},   {D3DFMT_R5G6B5, 0xFF108420, 0x1424},
        {D3DFMT_X1R5G5B5, 0xFFFF0000, 0xFC00}, {D3DFMT_X1R5G5B5, 0xFF0000FF, 0x801F},
        {D3DFMT_A1R5G5B5, 0x80FF0000, 0xFC00}, {D3DFMT_A1R5G5B5, 0x7F0000FF, 0x001F},
        {D3DFMT_A1R5G5B5, 0xFF00FF00, 0x83E0}, {D3DFMT_A4R4G4B4, 0xF0F00000, 0xFF00},
        {D3DFMT_A4R4G4B4, 0x000000F0, 0x000F}, {D3DFMT_A4R4G4B4, 0x8020A0C0, 0x82AC},
    };
    for (const Case& c : cases) {
        const qfd3d9::PixelFormatInfo* info = qfd3d9::FindPixelFormat(c.format);
        BYTE packed[2];
        info->span.pack(&c.argb, packed, 1);
        // The low byte comes first in memory.
        EXPECT_EQ(static_cast<WORD>(packed[0] | (packed[1] << 8)), c.bits) << c.format << " " << std::hex << c.argb;
        BYTE single[2];
        qfd3d9::WritePixel(c.format, single, c.argb);
        // Writing one pixel must give the same bytes as packing a span of one.
        EXPECT_EQ(std::memcmp(single, packed, 2), 0);
        // Reading back widens each field by repeating its high bits.
        D3DCOLOR back;
        info->span.unpack(packed, &back, 1);
        EXPECT_EQ(back, qfd3d9::ReadPixel(c.format, packed));
    }
    D3DCOLOR back;
    // These bytes are the word 0xF800: red field all ones, green and blue zero, which widens to
    // opaque pure red.
    const BYTE red565[2] = {0x00, 0xF8};
    qfd3d9::FindPixelFormat(D3DFMT_R5G6B5)->span.unpack(red565, &back, 1);
    EXPECT_EQ(back, 0xFFFF0000u);
}

TEST_F(D3D9Behaviour, ScissorClipsClear) {
    // Right and bottom are exclusive: the clear covers x 8..23 and y 8..15, so (24, 15) and (8,
    // 16) keep the black.
    const RECT scissor{8, 8, 24, 16};
    device_->SetScissorRect(&scissor);
    device_->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    qfd3d9::Image frame = Frame();
    EXPECT_EQ(frame.at(8, 8), 0xFF00FF00u);
    EXPECT_EQ(frame.at(23, 15), 0xFF00FF00u);
    EXPECT_EQ(frame.at(24, 15), 0xFF000000u);
    EXPECT_EQ(frame.at(8, 16), 0xFF000000u);
    device_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    EXPECT_EQ(Frame().at(40, 40), 0xFF0000FFu);
}

TEST_F(D3D9Behaviour, DepthClearKeepsTheStencil) {
    // This clear sets depth 0.25 and stencil 0x5A; the next clear writes depth 0.75 only.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.25f, 0x5A), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.75f, 0), D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    // This adds a reference, released at the end of the test.
    device_->GetDepthStencilSurface(&depth);
    EXPECT_NEAR(qfd3d9::ReadSurfaceDepth(depth, 3, 3), 0.75f, 1e-6);
    EXPECT_EQ(qfd3d9::ReadSurfaceStencil(depth, 3, 3), 0x5Au);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 0.0f, 0x21), D3D_OK);
    EXPECT_NEAR(qfd3d9::ReadSurfaceDepth(depth, 3, 3), 0.75f, 1e-6);
    EXPECT_EQ(qfd3d9::ReadSurfaceStencil(depth, 3, 3), 0x21u);
    depth->Release();
}

TEST_F(D3D9Behaviour, PalettedTexturesSampleThroughTheCurrentPalette) {
    // P8 needs the palette profile: a device of its own.
    RecreateOn(qfd3d9::ProfilePalette());
    // The recreated device starts without the fixture's state, so lighting, depth and stage 0 are
    // set again here.
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device_->CreateTexture(2, 1, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Texel 0 holds index 3 and texel 1 index 7. Over the 16-wide quad, point sampling shows texel
    // 0 at x = 2 and texel 1 at x = 12.
    static_cast<BYTE*>(lr.pBits)[0] = 3;
    static_cast<BYTE*>(lr.pBits)[1] = 7;
    t->UnlockRect(0);
    PALETTEENTRY a[256] = {}, b[256] = {};
    // PALETTEENTRY is red, green, blue, flags: a gives red and green, b gives blue and 0x102030.
    a[3] = {0xFF, 0, 0, 0xFF};
    a[7] = {0, 0xFF, 0, 0xFF};
    b[3] = {0, 0, 0xFF, 0xFF};
    b[7] = {0x10, 0x20, 0x30, 0xFF};
    device_->SetPaletteEntries(1, a);
    device_->SetPaletteEntries(2, b);
    device_->SetCurrentTexturePalette(1);
    device_->SetTexture(0, t);
    Quad(0, 0, 16, 8, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(Frame().at(2, 2), 0xFFFF0000u);
    EXPECT_EQ(Frame().at(12, 2), 0xFF00FF00u);
    device_->SetCurrentTexturePalette(2);
    Quad(0, 0, 16, 8, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(Frame().at(2, 2), 0xFF0000FFu);
    // Changing the entries of the current palette shows at the next draw.
    b[3] = {0x40, 0x50, 0x60, 0xFF};
    device_->SetPaletteEntries(2, b);
    Quad(0, 0, 16, 8, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(Frame().at(2, 2), 0xFF405060u);
    EXPECT_EQ(Frame().at(12, 2), 0xFF102030u);
    device_->SetTexture(0, nullptr);
    t->Release();
}

// Indices 0..3 with a base vertex of 4 reach vertices 4..7, the quad from 10 to 30, and never the
// first four vertices. Its right and bottom edges are outside the fill, so (29, 29) is red and
// (30, 30) stays black.
TEST_F(D3D9Behaviour, ThirtyTwoBitIndicesWithBaseVertex) {
    struct V {
        float x, y, z, rhw;
        D3DCOLOR c;
    };
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(8 * sizeof(V), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    // Six 32-bit indices, 4 bytes each.
    ASSERT_EQ(device_->CreateIndexBuffer(6 * 4, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    V* v = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
    for (int i = 0; i < 4; ++i) v[i] = V{0, 0, 0, 1, 0};  // never used
    v[4] = {10, 10, 0.5f, 1, 0xFFFF0000};
    v[5] = {30, 10, 0.5f, 1, 0xFFFF0000};
    v[6] = {10, 30, 0.5f, 1, 0xFFFF0000};
    v[7] = {30, 30, 0.5f, 1, 0xFFFF0000};
    vb->Unlock();
    DWORD* idx = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), D3D_OK);
    const DWORD indices[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(idx, indices, sizeof indices);
    ib->Unlock();
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device_->SetStreamSource(0, vb, 0, sizeof(V));
    device_->SetIndices(ib);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    device_->EndScene();
    const qfd3d9::Image frame = Frame();
    EXPECT_EQ(frame.at(10, 10), 0xFFFF0000u);
    EXPECT_EQ(frame.at(29, 29), 0xFFFF0000u);
    EXPECT_EQ(frame.at(30, 30), 0xFF000000u);
    EXPECT_EQ(frame.at(5, 5), 0xFF000000u);
    device_->SetStreamSource(0, nullptr, 0, 0);
    device_->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

TEST_F(D3D9Behaviour, UserIndicesOutsideTheGivenRangeAreRefused) {
    const ScreenVertex v[3] = {{0, 0, 0, 1, 0, 0, 0}, {8, 0, 0, 1, 0, 0, 0}, {0, 8, 0, 1, 0, 0, 0}};
    const WORD bad[3] = {0, 1, 5};
    device_->SetFVF(kScreenFvf);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    // Minimum index 0 and 3 vertices allow indices 0..2 only, so index 5 fails the whole draw.
    EXPECT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, bad, D3DFMT_INDEX16, v,
                                              sizeof(ScreenVertex)),
              D3DERR_INVALIDCALL);
    device_->EndScene();
}

TEST_F(D3D9Behaviour, WorldSpaceTriangleThroughDeclarationAndTwoStreams) {
    // Positions in stream 0, colours in stream 1 with an offset.
    const float positions[3][3] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}};
    // Stream 1 starts 4 bytes in, so colours[0] is skipped and all three vertices read green.
    const DWORD colours[4] = {0, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
    IDirect3DVertexBuffer9* p = nullptr;
    IDirect3DVertexBuffer9* c = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(sizeof positions, 0, 0, D3DPOOL_MANAGED, &p, nullptr), D3D_OK);
    ASSERT_EQ(device_->CreateVertexBuffer(sizeof colours, 0, 0, D3DPOOL_MANAGED, &c, nullptr), D3D_OK);
    void* data = nullptr;
    p->Lock(0, 0, &data, 0);
    std::memcpy(data, positions, sizeof positions);
    p->Unlock();
    c->Lock(0, 0, &data, 0);
    std::memcpy(data, colours, sizeof colours);
    c->Unlock();
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), D3D_OK);
    device_->SetVertexDeclaration(decl);
    device_->SetStreamSource(0, p, 0, 12);
    device_->SetStreamSource(1, c, 4, 4);
    // Identity transforms: clip space is the viewport; clockwise on screen.
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    device_->EndScene();
    const qfd3d9::Image frame = Frame();
    // With identity transforms the vertices sit at the bottom-left, top-left and bottom-right
    // corners, so the triangle fills the lower-left half.
    EXPECT_EQ(frame.at(5, 58), 0xFF00FF00u);   // near the bottom-left corner
    EXPECT_EQ(frame.at(58, 5), 0xFF000000u);   // the other half is empty
    device_->SetVertexDeclaration(nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
    device_->SetStreamSource(1, nullptr, 0, 0);
    decl->Release();
    p->Release();
    c->Release();
}

TEST_F(D3D9Behaviour, IndexedPointsReadTightTwoStreamBuffersToTheirLastVertex) {
    // Enough points that the vertices run in slices on the workers; each
    // stream's buffer ends exactly where its last vertex does, behind an
    // offset, so a fetch past either end is a read outside the buffer.
    constexpr UINT kDrawn = 2400, kBase = 100, kVertices = kBase + kDrawn;
    // The position buffer is 16 bytes of offset plus 2500 vertices of 12 bytes. The colour buffer
    // is 4 + 8 * 2499 + 8 = 20004 bytes, and the last colour, at byte 4 of its vertex, ends
    // exactly at 20004.
    constexpr UINT kPositionOffset = 16, kColourOffset = 4, kColourStride = 8;
    std::vector<float> positions(kPositionOffset / 4 + 3 * kVertices, 0.0f);
    std::vector<BYTE> colours(kColourOffset + kColourStride * (kVertices - 1) + 8, 0);
    // OR-ing 0x80 into blue keeps every colour off the black background.
    auto colourOf = [](UINT i) -> D3DCOLOR { return 0xFF000000u | (i * 2654435761u & 0x00FFFFFFu) | 0x80; };
    for (UINT v = 0; v < kVertices; ++v) {
        // Vertex kBase + k lands on pixel k: centres of a 50-wide grid.
        const UINT k = v >= kBase ? v - kBase : 0;
        float* p = &positions[kPositionOffset / 4 + 3 * v];
        // Maps column k % 50 to the pixel centre: for k = 51, x = 1.5 / 32 - 1, which the 64-wide
        // viewport puts at (x + 1) * 32 = 1.5. y does the same with the axis flipped.
        p[0] = (static_cast<float>(k % 50) + 0.5f) / 32.0f - 1.0f;
        p[1] = 1.0f - (static_cast<float>(k / 50) + 0.5f) / 32.0f;
        p[2] = 0.5f;
        const D3DCOLOR c = v >= kBase ? colourOf(k) : 0xFFFFFFFFu;
        std::memcpy(&colours[kColourOffset + kColourStride * v + 4], &c, 4);
    }
    IDirect3DVertexBuffer9* p = nullptr;
    IDirect3DVertexBuffer9* c = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    const UINT positionBytes = static_cast<UINT>(positions.size() * sizeof(float));
    ASSERT_EQ(device_->CreateVertexBuffer(positionBytes, 0, 0, D3DPOOL_MANAGED, &p, nullptr), D3D_OK);
    ASSERT_EQ(device_->CreateVertexBuffer(static_cast<UINT>(colours.size()), 0, 0, D3DPOOL_MANAGED, &c, nullptr),
              D3D_OK);
    ASSERT_EQ(device_->CreateIndexBuffer(kDrawn * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    void* data = nullptr;
    p->Lock(0, 0, &data, 0);
    std::memcpy(data, positions.data(), positionBytes);
    p->Unlock();
    c->Lock(0, 0, &data, 0);
    std::memcpy(data, colours.data(), colours.size());
    c->Unlock();
    // Backwards, so the first index is the last vertex.
    ib->Lock(0, 0, &data, 0);
    // Index i is 2399 - i; with base 100 the first index fetches vertex 2499, the last in both
    // buffers.
    for (UINT i = 0; i < kDrawn; ++i) static_cast<WORD*>(data)[i] = static_cast<WORD>(kDrawn - 1 - i);
    ib->Unlock();
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {1, 4, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), D3D_OK);
    device_->SetVertexDeclaration(decl);
    device_->SetStreamSource(0, p, kPositionOffset, 12);
    device_->SetStreamSource(1, c, kColourOffset, kColourStride);
    device_->SetIndices(ib);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    // Base 100 plus indices 0..2399 covers vertices 100..2499 exactly.
    ASSERT_EQ(device_->DrawIndexedPrimitive(D3DPT_POINTLIST, kBase, 0, kDrawn, 0, kDrawn), D3D_OK);
    // One vertex further would pass the end of both buffers: refused.
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_POINTLIST, kBase + 1, 0, kDrawn, 0, kDrawn), D3DERR_INVALIDCALL);
    device_->EndScene();
    const qfd3d9::Image frame = Frame();
    int wrong = 0;
    // 2400 points in rows of 50 fill columns 0..49 of rows 0..47, so column 55 stays black.
    for (UINT k = 0; k < kDrawn; ++k) wrong += frame.at(k % 50, k / 50) != colourOf(k);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(frame.at(55, 10), 0xFF000000u);
    device_->SetVertexDeclaration(nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
    device_->SetStreamSource(1, nullptr, 0, 0);
    device_->SetIndices(nullptr);
    decl->Release();
    ib->Release();
    c->Release();
    p->Release();
}

TEST_F(D3D9Behaviour, VertexRangesPastFourBillionAreRefusedNotWrapped) {
    // Three vertices in a tight buffer. A first vertex near the top of the
    // 32-bit range, or a 32-bit index plus a base vertex past it, must not
    // wrap round to a small range that seems to fit.
    const float positions[3][3] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}};
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(sizeof positions, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device_->CreateIndexBuffer(3 * 4, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, positions, sizeof positions);
    vb->Unlock();
    // The first index is the largest 32-bit value; the other two reach real vertices.
    const DWORD indices[3] = {0xFFFFFFFFu, 0, 1};
    ib->Lock(0, 0, &data, 0);
    std::memcpy(data, indices, sizeof indices);
    ib->Unlock();
    device_->SetFVF(D3DFVF_XYZ);
    device_->SetStreamSource(0, vb, 0, 12);
    device_->SetIndices(ib);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    // Vertices 0..2 fit the three in the buffer.
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    // Vertices 0xFFFFFFFE to 0x100000000 would wrap to a range that ends at 0 in 32 bits.
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0xFFFFFFFEu, 1), D3DERR_INVALIDCALL);
    // Two points from 0xFFFFFFFF end at vertex 2^32, which would wrap to 0.
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_POINTLIST, 0xFFFFFFFFu, 2), D3DERR_INVALIDCALL);
    // Index 0xFFFFFFFF plus 1 is vertex 2^32, not vertex 0.
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_POINTLIST, 1, 0, 3, 0, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 3, 0, 1), D3DERR_INVALIDCALL);
    // Start index 1 reads index 0, so vertex 0x7FFFFFFF is far past the three in the buffer.
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_POINTLIST, 0x7FFFFFFF, 0, 3, 1, 1), D3DERR_INVALIDCALL);
    // Start index 1 reads indices 0 and 1; plus base 1 they are vertices 1 and 2, which fit.
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_POINTLIST, 1, 0, 3, 1, 2), D3D_OK);
    device_->EndScene();
    // Unbound before release, so the device holds none of these when the test ends.
    device_->SetStreamSource(0, nullptr, 0, 0);
    device_->SetIndices(nullptr);
    ib->Release();
    vb->Release();
}

}  // namespace
