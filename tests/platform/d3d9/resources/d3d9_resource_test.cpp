/*
 * Tests resource creation and locking on a device created for each test: which pool and usage
 * combinations may lock, how locked pointers and pitches follow a sub-rectangle, and mip chain
 * sizes. It also covers automatic mips, cube faces, buffer lock ranges and nesting, and how strict
 * mode flags reads of discarded or unwritten vertex data during draws. Several tests release the
 * device and the Direct3D object, select another capability profile, then create both again in
 * that order. Shader and declaration tests check what the device accepts and what it hands back.
 */
#include <cstring>
#include <vector>

#include "platform/d3d9/resources/texture.h"
#include "tests/platform/d3d9/d3d9_fixture.h"

namespace {

class D3D9Resource : public D3D9Fixture {
protected:
    // Each test starts with the base fixture set up and a device already in device_.
    void SetUp() override {
        D3D9Fixture::SetUp();
        CreateDevice();
    }
};

TEST_F(D3D9Resource, SurfaceLockRulesByPoolAndUsage) {
    struct Case {
        const char* what;
        DWORD usage;
        D3DPOOL pool;
        DWORD flags;
        HRESULT want;
    };
    // Only managed, system-memory and dynamic default-pool textures lock; plain default-pool and
    // render-target textures refuse. DISCARD is refused on a managed texture but allowed on a
    // dynamic one.
    const Case cases[] = {
        {"managed texture", 0, D3DPOOL_MANAGED, 0, D3D_OK},
        {"managed texture, read only", 0, D3DPOOL_MANAGED, D3DLOCK_READONLY, D3D_OK},
        {"managed texture, no dirty update", 0, D3DPOOL_MANAGED, D3DLOCK_NO_DIRTY_UPDATE | D3DLOCK_NOSYSLOCK, D3D_OK},
        {"managed texture, discard", 0, D3DPOOL_MANAGED, D3DLOCK_DISCARD, D3DERR_INVALIDCALL},
        {"system-memory texture", 0, D3DPOOL_SYSTEMMEM, 0, D3D_OK},
        {"default-pool texture", 0, D3DPOOL_DEFAULT, 0, D3DERR_INVALIDCALL},
        {"dynamic default-pool texture", D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, D3DLOCK_DISCARD, D3D_OK},
        {"render-target texture", D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, 0, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device_->CreateTexture(16, 8, 1, c.usage, D3DFMT_A8R8G8B8, c.pool, &texture, nullptr), D3D_OK)
            << c.what;
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(texture->LockRect(0, &lr, nullptr, c.flags), c.want) << c.what;
        if (c.want == D3D_OK) {
            // 16 pixels of 4-byte A8R8G8B8 give a 64-byte pitch.
            EXPECT_EQ(lr.Pitch, 64) << c.what;
            EXPECT_NE(lr.pBits, nullptr);
            D3DLOCKED_RECT again;
            // Relocking a level that is already locked fails, so each successful lock pairs with
            // exactly one unlock.
            EXPECT_EQ(texture->LockRect(0, &again, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice: " << c.what;
            EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        }
        // Unlocking a level that is not locked fails, both after the matched unlock and when the
        // lock was refused.
        EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL) << c.what;
        texture->Release();
    }
    // Back buffers, depth surfaces and non-lockable render targets are never locked.
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* depth = nullptr;
    device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    device_->GetDepthStencilSurface(&depth);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(back->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(depth->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
    back->Release();
    depth->Release();
    IDirect3DSurface9* rt = nullptr;
    // The TRUE argument asks for a lockable render target, which is what lets the lock below
    // succeed.
    device_->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &rt, nullptr);
    EXPECT_EQ(rt->LockRect(&lr, nullptr, 0), D3D_OK);  // asked to be lockable
    rt->UnlockRect();
    rt->Release();
}

TEST_F(D3D9Resource, LockRectangleAndPitch) {
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(10, 4, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &surface, nullptr), D3D_OK);
    D3DLOCKED_RECT whole, part;
    surface->LockRect(&whole, nullptr, 0);
    surface->UnlockRect();
    const RECT r{3, 2, 5, 4};
    ASSERT_EQ(surface->LockRect(&part, &r, 0), D3D_OK);
    EXPECT_EQ(part.Pitch, 20);  // 10 pixels of 2 bytes, rows 4-byte aligned
    // The sub-rectangle pointer starts at row 2, column 3: 2 * 20 + 3 * 2 = 46 bytes past the
    // whole-surface pointer.
    EXPECT_EQ(static_cast<BYTE*>(part.pBits) - static_cast<BYTE*>(whole.pBits), 2 * 20 + 3 * 2);
    surface->UnlockRect();
    const RECT outside{8, 0, 11, 1};
    // The right edge 11 exceeds the width of 10.
    EXPECT_EQ(surface->LockRect(&part, &outside, 0), D3DERR_INVALIDCALL);
    const RECT empty{3, 3, 3, 4};
    // Left equal to right gives zero width, which is refused.
    EXPECT_EQ(surface->LockRect(&part, &empty, 0), D3DERR_INVALIDCALL);
    surface->Release();
}

TEST_F(D3D9Resource, MipChains) {
    IDirect3DTexture9* full = nullptr;
    ASSERT_EQ(device_->CreateTexture(64, 16, 0, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &full, nullptr), D3D_OK);
    // Level count 0 asks for the full chain, halving each side down to a floor of 1: 64x16, 32x8,
    // 16x4, 8x2, 4x1, 2x1, 1x1.
    EXPECT_EQ(full->GetLevelCount(), 7u);  // 64x16 down to 1x1
    D3DSURFACE_DESC desc;
    full->GetLevelDesc(6, &desc);
    EXPECT_EQ(desc.Width, 1u);
    EXPECT_EQ(desc.Height, 1u);
    full->GetLevelDesc(3, &desc);
    EXPECT_EQ(desc.Width, 8u);
    EXPECT_EQ(desc.Height, 2u);
    // Level 7 is one past the last.
    EXPECT_EQ(full->GetLevelDesc(7, &desc), D3DERR_INVALIDCALL);
    full->Release();
    IDirect3DTexture9* bad = nullptr;
    // Asking for 8 levels exceeds the 7 this size allows; the 4096-wide, P8 and managed DYNAMIC
    // requests below are refused as well.
    EXPECT_EQ(device_->CreateTexture(64, 16, 8, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &bad, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateTexture(4096, 16, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &bad, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateTexture(16, 16, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &bad, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateTexture(16, 16, 1, D3DUSAGE_DYNAMIC, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &bad, nullptr),
              D3DERR_INVALIDCALL);
}

TEST_F(D3D9Resource, AutomaticMipsFollowLevelZero) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                     nullptr),
              D3D_OK);
    // With AUTOGENMIPMAP the caller sees only level 0, so GetSurfaceLevel(1) fails.
    EXPECT_EQ(texture->GetLevelCount(), 1u);  // the device owns the other levels
    IDirect3DSurface9* level1 = nullptr;
    EXPECT_EQ(texture->GetSurfaceLevel(1, &level1), D3DERR_INVALIDCALL);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Left half white, right half black.
    for (int y = 0; y < 4; ++y) {
        auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
        for (int x = 0; x < 4; ++x) row[x] = x < 2 ? 0xFFFFFFFF : 0xFF000000;
    }
    texture->UnlockRect(0);
    // The generated levels hidden from the interface are reached by casting the texture to
    // TextureLevels.
    auto* levels = dynamic_cast<qfd3d9::TextureLevels*>(static_cast<IDirect3DBaseTexture9*>(texture));
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(levels->level(0, 1)->readColor(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(levels->level(0, 1)->readColor(1, 0), 0xFF000000u);
    // Level 1 is 2x2, white at x 0 and black at x 1; level 2 is 1x1, averaging equal white and
    // black areas to 0x80 per colour channel with alpha still 0xFF.
    EXPECT_EQ(levels->level(0, 2)->readColor(0, 0), 0xFF808080u);
    texture->Release();

    // A profile without automatic mips: one level, the check says so.
    device_->Release();
    device_ = nullptr;
    d3d_->Release();
    qfd3d9::ProfileSelect(qfd3d9::ProfileNoAutoGen());
    d3d_ = Direct3DCreate9(31);
    CreateDevice();
    // D3DOK_NOAUTOGEN is a success code, so the texture below is still created, with a single
    // level.
    EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE,
                                      D3DFMT_A8R8G8B8),
              D3DOK_NOAUTOGEN);
    ASSERT_EQ(device_->CreateTexture(4, 4, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                     nullptr),
              D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    texture->Release();
}

TEST_F(D3D9Resource, CubeTextures) {
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device_->CreateCubeTexture(8, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    // Edge 8 gives levels of 8, 4, 2 and 1.
    EXPECT_EQ(cube->GetLevelCount(), 4u);
    for (DWORD face = 0; face < 6; ++face) {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 1, &lr, nullptr, 0), D3D_OK);
        *static_cast<DWORD*>(lr.pBits) = 0xFF000000 | face;
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 1);
    }
    IDirect3DSurface9* face3 = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 1, &face3), D3D_OK);
    EXPECT_EQ(qfd3d9::ReadSurface(face3).at(0, 0), 0xFF000003u);
    D3DSURFACE_DESC desc;
    face3->GetDesc(&desc);
    // Level 1 of an 8-wide cube is 4 wide.
    EXPECT_EQ(desc.Width, 4u);
    // Release on the face returns 1, the count the surface shares with the cube.
    EXPECT_EQ(face3->Release(), 1u);  // the cube's count
    // Face index 6 is past the six faces.
    EXPECT_EQ(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(6), 0, &face3), D3DERR_INVALIDCALL);
    cube->Release();
}

TEST_F(D3D9Resource, Pow2ProfileRefusesOtherSizes) {
    device_->Release();
    device_ = nullptr;
    d3d_->Release();
    qfd3d9::ProfileSelect(qfd3d9::ProfilePow2());
    d3d_ = Direct3DCreate9(31);
    CreateDevice();
    IDirect3DTexture9* t = nullptr;
    // 64x64 passes; 48 is not a power of two, 64x32 is refused though both sides are powers of
    // two, and 512x512 is refused too.
    EXPECT_EQ(device_->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    t->Release();
    EXPECT_EQ(device_->CreateTexture(48, 48, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateTexture(64, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateTexture(512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(D3D9Resource, BufferLocksGiveTheRealContents) {
    struct Case {
        const char* what;
        DWORD usage;
        D3DPOOL pool;
    };
    const Case cases[] = {
        {"managed write-only", D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED},
        {"dynamic default", D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT},
        {"dynamic system memory", D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM},
        {"2D own buffer", D3DUSAGE_WRITEONLY | D3DUSAGE_DONOTCLIP | D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT},
    };
    for (const Case& c : cases) {
        IDirect3DIndexBuffer9* ib = nullptr;
        // 32 bytes of 16-bit indices hold 16 entries.
        ASSERT_EQ(device_->CreateIndexBuffer(32, c.usage, D3DFMT_INDEX16, c.pool, &ib, nullptr), D3D_OK) << c.what;
        void* data = nullptr;
        ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
        for (int i = 0; i < 16; ++i) static_cast<WORD*>(data)[i] = static_cast<WORD>(i * 3);
        ib->Unlock();
        // Write-only buffers read back what was written.
        ASSERT_EQ(ib->Lock(8, 8, &data, D3DLOCK_READONLY), D3D_OK);
        // Byte offset 8 is index 4, which was written as 4 * 3 = 12.
        EXPECT_EQ(static_cast<WORD*>(data)[0], 12) << c.what;
        ib->Unlock();
        // Locks nest; ranges past the end are refused.
        void* a = nullptr;
        void* b = nullptr;
        // Locks stack: each Unlock pops one, and a third Unlock with none left fails.
        EXPECT_EQ(ib->Lock(0, 4, &a, D3DLOCK_NOOVERWRITE), D3D_OK);
        EXPECT_EQ(ib->Lock(4, 4, &b, D3DLOCK_NOOVERWRITE), D3D_OK);
        EXPECT_EQ(ib->Unlock(), D3D_OK);
        EXPECT_EQ(ib->Unlock(), D3D_OK);
        EXPECT_EQ(ib->Unlock(), D3DERR_INVALIDCALL);
        // 30 + 4 = 34 runs past the 32-byte buffer.
        EXPECT_EQ(ib->Lock(30, 4, &a, 0), D3DERR_INVALIDCALL);
        // DISCARD combined with READONLY is refused.
        EXPECT_EQ(ib->Lock(0, 4, &a, D3DLOCK_DISCARD | D3DLOCK_READONLY), D3DERR_INVALIDCALL);
        ib->Release();
    }
    IDirect3DVertexBuffer9* vb = nullptr;
    // DYNAMIC in the managed pool is refused for vertex buffers as for textures, and a zero length
    // is refused as well.
    EXPECT_EQ(device_->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_MANAGED, &vb, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(D3D9Resource, StrictModePoisonsDiscardedContents) {
    qfd3d9::StrictModeEnable(true);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(48, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vb, nullptr),
              D3D_OK);
    void* data = nullptr;
    vb->Lock(0, 0, &data, D3DLOCK_DISCARD);
    // In strict mode a DISCARD lock fills the buffer with kDiscardPoison, so the last byte still
    // holds it.
    EXPECT_EQ(static_cast<BYTE*>(data)[47], qfd3d9::kDiscardPoison);
    // 48 bytes at stride 12 hold four vertices; clearing 36 bytes covers vertices 0 to 2 and
    // leaves vertex 3 poisoned.
    std::memset(data, 0, 36);  // three XYZ vertices written, one left
    vb->Unlock();
    device_->SetFVF(D3DFVF_XYZ);
    device_->SetStreamSource(0, vb, 0, 12);
    device_->BeginScene();
    // One triangle from vertex 0 reads vertices 0 to 2, all written, so no violation.
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    EXPECT_TRUE(qfd3d9::StrictViolations().empty());
    // One line from vertex 2 reads vertices 2 and 3; vertex 3 is still poison, so the draw
    // succeeds but one violation is recorded.
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_LINELIST, 2, 1), D3D_OK);  // reads vertex 3
    EXPECT_EQ(qfd3d9::StrictViolations().size(), 1u);
    // A triangle from vertex 2 needs vertices 2 to 4, and vertex 4 lies beyond the four stored, so
    // the call is refused rather than reported.
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 2, 1), D3DERR_INVALIDCALL);  // past the end
    device_->EndScene();
    // Reading the still-poisoned last vertex back records the second violation.
    vb->Lock(36, 12, &data, D3DLOCK_READONLY);
    vb->Unlock();
    EXPECT_EQ(qfd3d9::StrictViolations().size(), 2u);
    qfd3d9::StrictViolationsClear();
    device_->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
}

TEST_F(D3D9Resource, IndexedDrawsCheckEveryIndex) {
    qfd3d9::StrictModeEnable(true);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    // Four XYZ vertices of 12 bytes, and six 16-bit indices for two triangles.
    device_->CreateVertexBuffer(4 * 12, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr);
    device_->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
    void* data = nullptr;
    ib->Lock(0, 0, &data, 0);
    const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(data, indices, sizeof indices);
    ib->Unlock();
    device_->SetFVF(D3DFVF_XYZ);
    device_->SetStreamSource(0, vb, 0, 12);
    device_->SetIndices(ib);
    device_->BeginScene();
    // Base 0, minimum 0, 4 vertices, start index 0, two triangles: indices 0 to 3 fall inside the
    // declared range.
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    EXPECT_TRUE(qfd3d9::StrictViolations().empty());
    // With only 3 vertices declared, index 3 lies outside 0 to 2; strict mode reports it but the
    // draw still runs.
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 2), D3D_OK);  // index 3 outside 0..2
    EXPECT_EQ(qfd3d9::StrictViolations().size(), 1u);
    // Base vertex 1 moves index 3 to vertex 4, past the four in the buffer.
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // vertex 4
    // Starting at index 3, two triangles would read six indices, running past the six stored.
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);  // index 9
    device_->EndScene();
    qfd3d9::StrictViolationsClear();
    device_->SetStreamSource(0, nullptr, 0, 0);
    device_->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

TEST_F(D3D9Resource, VertexDeclarations) {
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_DEC3N, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {1, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), D3D_OK);
    UINT count = 0;
    ASSERT_EQ(decl->GetDeclaration(nullptr, &count), D3D_OK);
    // The count includes the D3DDECL_END marker.
    EXPECT_EQ(count, 4u);  // the end marker counts
    std::vector<D3DVERTEXELEMENT9> copy(count);
    decl->GetDeclaration(copy.data(), &count);
    EXPECT_EQ(copy[1].Type, D3DDECLTYPE_DEC3N);
    // The end marker carries Stream 0xFF.
    EXPECT_EQ(copy[3].Stream, 0xFF);
    decl->Release();
    const D3DVERTEXELEMENT9 twice[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                       {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                       D3DDECL_END()};
    // Two POSITION elements with the same usage index are refused.
    EXPECT_EQ(device_->CreateVertexDeclaration(twice, &decl), D3DERR_INVALIDCALL);
    const D3DVERTEXELEMENT9 fp16[] = {{0, 0, D3DDECLTYPE_FLOAT16_2, 0, D3DDECLUSAGE_TEXCOORD, 0}, D3DDECL_END()};
    EXPECT_EQ(device_->CreateVertexDeclaration(fp16, &decl), D3DERR_INVALIDCALL);  // not in DeclTypes
}

TEST_F(D3D9Resource, ShadersKeepTheirTokens) {
    // vs_1_1: dcl_position v0; mov oPos, v0; end.
    const DWORD vs[] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(vs, &shader), D3D_OK);
    UINT size = 0;
    shader->GetFunction(nullptr, &size);
    // A null buffer makes GetFunction report the byte size of the token stream, matching the
    // array.
    EXPECT_EQ(size, sizeof vs);
    EXPECT_EQ(device_->SetVertexShader(shader), D3D_OK);
    // Release returns 1 because the device still holds the shader set above; clearing it next
    // drops that reference.
    EXPECT_EQ(shader->Release(), 1u);
    device_->SetVertexShader(nullptr);
    const DWORD vs30[] = {0xFFFE0300, 0x0000FFFF};
    // The version-only streams vs30 and ps14 are refused, while ps11 is accepted.
    EXPECT_EQ(device_->CreateVertexShader(vs30, &shader), D3DERR_INVALIDCALL);
    const DWORD ps14[] = {0xFFFF0104, 0x0000FFFF};
    IDirect3DPixelShader9* ps = nullptr;
    EXPECT_EQ(device_->CreatePixelShader(ps14, &ps), D3DERR_INVALIDCALL);
    const DWORD ps11[] = {0xFFFF0101, 0x0000FFFF};
    ASSERT_EQ(device_->CreatePixelShader(ps11, &ps), D3D_OK);
    const float c[8] = {};
    EXPECT_EQ(device_->SetPixelShaderConstantF(0, c, 1), D3D_OK);
    // Pixel constants from register 8 are refused, so registers 0 to 7 are valid; vertex constants
    // reach 255, and a count of 2 at 255 would write register 256.
    EXPECT_EQ(device_->SetPixelShaderConstantF(8, c, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->SetVertexShaderConstantF(255, c, 1), D3D_OK);
    EXPECT_EQ(device_->SetVertexShaderConstantF(255, c, 2), D3DERR_INVALIDCALL);
    ps->Release();
}

}  // namespace

namespace {

TEST_F(D3D9Resource, OptionalFormatsComeWithTheirProfile) {
    IDirect3DTexture9* texture = nullptr;
    // DXT1 is refused under the default profile.
    EXPECT_EQ(device_->CreateTexture(16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_INVALIDCALL);
    device_->Release();
    device_ = nullptr;
    d3d_->Release();
    qfd3d9::ProfileSelect(qfd3d9::ProfileExtraFormats());
    d3d_ = Direct3DCreate9(31);
    for (D3DFORMAT depth : {D3DFMT_D15S1, D3DFMT_D24X4S4}) {
        // Under the extra-formats profile both depth formats match an X8R8G8B8 display with an
        // A8R8G8B8 target.
        EXPECT_EQ(d3d_->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, depth), D3D_OK);
    }
    CreateDevice();
    ASSERT_EQ(device_->CreateTexture(16, 8, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(lr.Pitch, 32);  // four 8-byte blocks per block row
    texture->UnlockRect(0);
    const RECT unaligned{2, 0, 6, 4};
    // Left edge 2 is not a multiple of the 4-pixel block.
    EXPECT_EQ(texture->LockRect(0, &lr, &unaligned, 0), D3DERR_INVALIDCALL);
    // 16x8 halves through 8x4, 4x2 and 2x1 to 1x1: five levels.
    EXPECT_EQ(texture->GetLevelCount(), 5u);  // down to 1 x 1
    texture->Release();
    // DXT5 is refused at width 10, which is not a multiple of 4.
    EXPECT_EQ(device_->CreateTexture(10, 8, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_INVALIDCALL);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilSurface(16, 16, D3DFMT_D15S1, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
              D3D_OK);
    depth->Release();
}

}  // namespace
