// Failure sweeps over a driver session: every engine allocation and every
// refused device call in turn, with a reset, leave no object behind, touch
// nothing dead, and a second session on the same device works.
#include "graphics/d3d9/buffers/vertex_buffers.h"
#include "graphics/d3d9/state/state_cache_internal.h"
#include "tests/graphics/d3d9/driver_fixture.h"

using qfd3d9test::OpenedDriverTest;

namespace {
const D3DVERTEXELEMENT9 kA[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
const D3DVERTEXELEMENT9 kB[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}, D3DDECL_END()};

// Lights, shared declarations (one bound, then given back), shared and
// dynamic vertex buffers, transforms, then optionally a reset.
void Session(bool reset) {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    QfD3D9LightSet(3, &light);
    QfD3D9LightEnable(3, 1);
    IDirect3DVertexDeclaration9* a = nullptr;
    IDirect3DVertexDeclaration9* b = nullptr;
    QfD3D9VertexDeclarationCreate(kA, &a);
    QfD3D9VertexDeclarationCreate(kB, &b);
    QfD3D9VertexDeclarationSet(a);
    IDirect3DVertexBuffer9* vb = nullptr;
    uint32_t off = 0;
    QfD3D9VertexBufferCreate(24, 100, &vb, &off);
    QfD3D9VertexBufferCreate(32, 200000, &vb, &off);
    IDirect3DVertexBuffer9* dyn = nullptr;
    void* data = nullptr;
    uint32_t base = 0;
    if (QfD3D9DynamicVertexBufferLock(16, 20000, &dyn, &data, &base)) QfD3D9VertexBufferUnlock(dyn);
    D3DMATRIX m{};
    m._11 = 2;
    QfD3D9TransformSet(D3DTS_VIEW, &m);
    QfD3D9WorldTransformSet(nullptr);
    if (reset) {
        qfd3d9::DeviceAllowReset(QfD3D9Device.device);
        QfD3D9DeviceLostCheck();
    }
    if (a) QfD3D9VertexDeclarationDestroy(a);
    if (b) QfD3D9VertexDeclarationDestroy(b);
}
}  // namespace

TEST_F(OpenedDriverTest, EveryFailedAllocationOfASessionFailsCleanly) {
    for (int withReset = 0; withReset < 2; ++withReset) {
        for (int64_t k = 1; k < 200; ++k) {
            ASSERT_EQ(QfEngineStart(), 1);
            QfCountingAllocator::failAt = QfCountingAllocator::allocations + k;
            Session(withReset != 0);
            const bool hit = QfCountingAllocator::allocations >= QfCountingAllocator::failAt;
            QfCountingAllocator::failAt = 0;
            ASSERT_EQ(QfEngineStop(), 1);
            for (int kind = 1; kind < static_cast<int>(qfd3d9::ObjectKind::Count); ++kind) {
                ASSERT_EQ(qfd3d9::LiveObjects(static_cast<qfd3d9::ObjectKind>(kind)), 0)
                    << qfd3d9::ObjectKindName(static_cast<qfd3d9::ObjectKind>(kind)) << " k " << k;
            }
            ASSERT_TRUE(qfd3d9::StrictViolations().empty()) << k;
            if (!hit) break;
        }
    }
}

// Each listed call refused once, at each of its first calls in turn.
TEST_F(OpenedDriverTest, EveryRefusedDeviceCallOfASessionFailsCleanly) {
    const char* methods[] = {"CreateVertexBuffer", "CreateVertexDeclaration", "SetLight", "LightEnable",
                             "SetTransform", "SetVertexDeclaration", "Lock", "IDirect3DDevice9::Reset",
                             "GetRenderTarget", "GetDepthStencilSurface", "SetRenderTarget",
                             "SetDepthStencilSurface"};
    for (const char* method : methods) {
        for (int skip = 0; skip < 4; ++skip) {
            ASSERT_EQ(QfEngineStart(), 1);
            qfd3d9::FaultInject(method, D3DERR_INVALIDCALL, skip, 1);
            Session(true);
            qfd3d9::FaultClearAll();
            // A second round on the recovered device must work.
            Session(true);
            ASSERT_EQ(QfEngineStop(), 1);
            for (int kind = 1; kind < static_cast<int>(qfd3d9::ObjectKind::Count); ++kind) {
                ASSERT_EQ(qfd3d9::LiveObjects(static_cast<qfd3d9::ObjectKind>(kind)), 0)
                    << qfd3d9::ObjectKindName(static_cast<qfd3d9::ObjectKind>(kind)) << method << " " << skip;
            }
            ASSERT_TRUE(qfd3d9::StrictViolations().empty()) << method << " " << skip << ": "
                                                             << qfd3d9::StrictViolations().front();
        }
    }
}
