/*
 * Tests for the driver's lost-device path and for the device objects it caches, checked through
 * the test device's call log and fault injection. DeviceReset installs a counting restore callback
 * before each test and removes it afterwards, so restoreCalls tells how often the restore hook
 * ran. FirstIndex finds log records by method-name suffix, letting tests check which calls come
 * before or after Reset. The declaration tests check that equal element lists share one
 * declaration. They also check that caller references and the device binding together decide when
 * a declaration dies, and that Stop releases nothing twice.
 */
#include <algorithm>
#include <iterator>
#include <string>

#include "graphics/core/engine/error.h"
#include "graphics/d3d9/buffers/vertex_buffers.h"
#include "platform/d3d9/d3dx9.h"
#include "tests/graphics/d3d9/driver_fixture.h"

using qfd3d9test::DriverTest;

namespace {

// A plain function pointer is passed as the callback, so its count lives in a global. SetUp zeroes
// it before each test.
int restoreCalls = 0;
void CountRestore() { ++restoreCalls; }

// The position of the first log record of a method, or -1.
int FirstIndex(const std::string& method, int from = 0) {
    const auto& log = qfd3d9::CallLog();
    for (int i = from; i < static_cast<int>(log.size()); ++i) {
        const std::string& m = log[static_cast<size_t>(i)].method;
        // The match is on the end of the recorded name, so "Reset" and "IDirect3DDevice9::Reset"
        // find the same record. Passing from starts the search after an earlier record.
        if (m.size() >= method.size() && m.compare(m.size() - method.size(), method.size(), method) == 0) {
            return i;
        }
    }
    return -1;
}

}  // namespace

class DeviceReset : public DriverTest {
protected:
    // The base setup runs first so the device exists before the callback is installed. Teardown
    // removes the callback before the base teardown runs.
    void SetUp() override {
        DriverTest::SetUp();
        restoreCalls = 0;
        QfD3D9DeviceRestoreCallbackSet(CountRestore);
    }
    void TearDown() override {
        QfD3D9DeviceRestoreCallbackSet(nullptr);
        DriverTest::TearDown();
    }
};

TEST_F(DeviceReset, ADeviceThatMayBeResetIsResetAndRestored) {
    // A non-default fog start is flushed before the reset. It must be on the device again
    // afterwards.
    QfD3D9RenderStateSet(D3DRS_FOGSTART, 0x3F000000u);
    QfD3D9RenderStateFlush();
    qfd3d9::DeviceAllowReset(Device());
    LogFrom(true);
    // A successful restore leaves a scene begun (inScene is 1). That is why the test ends with
    // EndScene.
    ASSERT_EQ(QfD3D9DeviceRestore(), 1);
    EXPECT_EQ(QfD3D9Device.inScene, 1);
    EXPECT_EQ(restoreCalls, 1);
    // Default-pool buffers go before Reset, and come back after it.
    const int reset = FirstIndex("IDirect3DDevice9::Reset");
    ASSERT_GE(reset, 0);
    // Streams are unbound before the Reset, and vertex buffers and the scene are made only after
    // it.
    EXPECT_LT(FirstIndex("SetStreamSource"), reset);
    EXPECT_GT(FirstIndex("CreateVertexBuffer", reset), reset);
    EXPECT_GT(FirstIndex("BeginScene", reset), reset);
    // Each dynamic slot has a buffer again after the restore.
    for (int slot = 0; slot < qfD3D9DYNAMICSLOTCOUNT; ++slot) {
        EXPECT_NE(QfD3D9DynamicSlotGet(slot).buffer, nullptr) << slot;
    }
    // The kept render states are on the device again.
    DWORD value = 0;
    Device()->GetRenderState(D3DRS_FOGSTART, &value);
    EXPECT_EQ(value, 0x3F000000u);
    Device()->GetRenderState(D3DRS_ZFUNC, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DCMP_LESSEQUAL));
    Device()->GetRenderState(D3DRS_LIGHTING, &value);
    EXPECT_EQ(value, static_cast<DWORD>(FALSE));
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(Device()->GetRenderTarget(0, &target), D3D_OK);
    // The restored render target 0 is the kept back buffer. GetRenderTarget added a reference,
    // released next.
    EXPECT_EQ(target, QfD3D9Device.backBuffer);
    target->Release();
    Device()->EndScene();
}

TEST_F(DeviceReset, CachedLightsAreSentAgainAfterAReset) {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    light.Direction = {0.0f, -1.0f, 0.0f};
    // Light 2 is cached in the driver. After the reset, both its enable flag and its diffuse
    // colour must reach the device again.
    ASSERT_EQ(QfD3D9LightSet(2, &light), 1);
    ASSERT_EQ(QfD3D9LightEnable(2, 1), 1);
    qfd3d9::DeviceAllowReset(Device());
    ASSERT_EQ(QfD3D9DeviceLostCheck(), 1);
    BOOL enabled = FALSE;
    ASSERT_EQ(Device()->GetLightEnable(2, &enabled), D3D_OK);
    EXPECT_TRUE(enabled);
    D3DLIGHT9 back{};
    ASSERT_EQ(Device()->GetLight(2, &back), D3D_OK);
    EXPECT_EQ(back.Diffuse.g, 0.5f);
}

TEST_F(DeviceReset, ASceneIsBegunOnce) {
    LogFrom(true);
    ASSERT_EQ(QfD3D9DeviceRestore(), 1);
    // A second restore with the scene already begun answers 1 without another BeginScene.
    ASSERT_EQ(QfD3D9DeviceRestore(), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("BeginScene"), 1u);
    Device()->EndScene();
}


// A lost device that cannot be reset yet: restore answers 0, with no Reset, no BeginScene and no
// scene flag set.
TEST_F(DeviceReset, ALostDeviceIsNotDrawnOn) {
    qfd3d9::DeviceLose(Device());
    LogFrom(true);
    EXPECT_EQ(QfD3D9DeviceRestore(), 0);
    EXPECT_EQ(QfD3D9Device.inScene, 0);
    EXPECT_EQ(qfd3d9::CallLogCount("Reset"), 0u);
    EXPECT_EQ(qfd3d9::CallLogCount("BeginScene"), 0u);
}

TEST_F(DeviceReset, AWindowedResetRefusedAsInvalidIsTriedOnceMoreWithTheDesktopFormat) {
    qfd3d9::DeviceAllowReset(Device());
    qfd3d9::FaultInject("IDirect3DDevice9::Reset", D3DERR_INVALIDCALL);
    LogFrom(true);
    // The first windowed Reset is refused as invalid. A second one is made with the desktop format
    // X8R8G8B8, which both the present parameters and the current mode then hold.
    ASSERT_EQ(QfD3D9DeviceLostCheck(), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DDevice9::Reset"), 2u);
    EXPECT_EQ(QfD3D9Device.presentParameters.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(QfD3D9Device.currentMode.format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(restoreCalls, 1);
}

TEST_F(DeviceReset, AFailedResetForgetsTheOldSurfacesAndTheNextCheckRecovers) {
    qfd3d9::DeviceAllowReset(Device());
    qfd3d9::FaultInject("IDirect3DDevice9::Reset", D3DERR_INVALIDCALL, 0, 2);
    // The injected faults make this restore fail. The callback still runs once, and the back
    // buffer and depth surface are forgotten.
    EXPECT_EQ(QfD3D9DeviceRestore(), 0);
    EXPECT_EQ(restoreCalls, 1) << "the callback runs after a failed restore too";
    EXPECT_EQ(QfD3D9Device.backBuffer, nullptr);
    EXPECT_EQ(QfD3D9Device.depthSurface, nullptr);
    // The next release step must not bind the surfaces of before.
    LogFrom(true);
    // Once the fault is gone, the next restore succeeds with new surfaces, and the callback count
    // reaches 2.
    ASSERT_EQ(QfD3D9DeviceRestore(), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetRenderTarget", "0, "), 0u);
    EXPECT_NE(QfD3D9Device.backBuffer, nullptr);
    EXPECT_NE(QfD3D9Device.depthSurface, nullptr);
    EXPECT_EQ(restoreCalls, 2);
    Device()->EndScene();
}

// A restore that fails every time is tried a few times, a frame skipped
// each time; then the device draws with what was restored and the failure
// is recorded, not reset again at every begin update.
TEST_F(DeviceReset, ARestoreThatKeepsFailingIsRetriedABoundedNumberOfTimes) {
    qfd3d9::DeviceAllowReset(Device());
    // CreateVertexBuffer fails on every call. Over 10 restores, 3 are skipped, each with its own
    // Reset; after that the driver goes on drawing and records a driver error rather than
    // resetting again.
    qfd3d9::FaultInject("IDirect3DDevice9::CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY, 0, -1);
    LogFrom(true);
    int skipped = 0;
    for (int frame = 0; frame < 10; ++frame) {
        if (QfD3D9DeviceRestore() == 0) ++skipped;
    }
    EXPECT_EQ(skipped, 3);
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DDevice9::Reset"), 3u);
    QfError error{};
    QfErrorGet(&error);
    EXPECT_EQ(error.code, qfERRDRIVER);
    EXPECT_NE(std::string(QfErrorReason()).find("could not be restored"), std::string::npos) << QfErrorReason();
    qfd3d9::FaultClearAll();
    // Faults are cleared and any scene left begun is ended. inScene is zeroed by hand so teardown
    // does not see a scene.
    if (QfD3D9Device.inScene) Device()->EndScene();
    QfD3D9Device.inScene = 0;
}

TEST_F(DeviceReset, TheResetUsesTheKeptPresentParameters) {
    qfd3d9::DeviceAllowReset(Device());
    ASSERT_EQ(QfD3D9DeviceLostCheck(), 1);
    EXPECT_NE(QfD3D9Device.backBuffer, nullptr);
    D3DSURFACE_DESC desc{};
    // The reset reuses the kept present parameters: a 320x240 A8R8G8B8 back buffer, with the
    // device's depth surface still bound.
    ASSERT_EQ(QfD3D9Device.backBuffer->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 320u);
    EXPECT_EQ(desc.Height, 240u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(Device()->GetDepthStencilSurface(&depth), D3D_OK);
    EXPECT_EQ(depth, QfD3D9Device.depthSurface);
    // GetDepthStencilSurface added a reference, which is given back.
    depth->Release();
}

// ---- vertex declarations ----

namespace {

// Element lists the driver's own drawing (2D, immediate-mode 3D) never makes:
// the counts below are on top of the declarations the driver holds.
const D3DVERTEXELEMENT9 kPositionNormal[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    D3DDECL_END()};
// A second, different element list, so its declaration must differ from the position-and-normal
// one.
const D3DVERTEXELEMENT9 kPositionOnly[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};

}  // namespace

TEST_F(DriverTest, EqualElementListsShareOneDeclaration) {
    const int32_t base = QfD3D9VertexDeclarationCacheLiveCount();
    LogFrom(true);
    D3DVERTEXELEMENT9 copy[3];
    // copy has the same elements at another address, so sharing rests on the content, not the
    // pointer.
    std::copy(std::begin(kPositionNormal), std::end(kPositionNormal), copy);
    IDirect3DVertexDeclaration9* a = nullptr;
    IDirect3DVertexDeclaration9* b = nullptr;
    IDirect3DVertexDeclaration9* c = nullptr;
    ASSERT_EQ(QfD3D9VertexDeclarationCreate(kPositionNormal, &a), 1);
    ASSERT_EQ(QfD3D9VertexDeclarationCreate(copy, &b), 1);
    ASSERT_EQ(QfD3D9VertexDeclarationCreate(kPositionOnly, &c), 1);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Two creations: one for a and b together, one for c.
    EXPECT_EQ(qfd3d9::CallLogCount("CreateVertexDeclaration"), 2u);
    // Destroy answers the references left. b and a share one declaration, so the answers are 1,
    // then 0.
    EXPECT_EQ(QfD3D9VertexDeclarationDestroy(b), 1);
    EXPECT_EQ(QfD3D9VertexDeclarationDestroy(a), 0);
    // c is still held, which accounts for the one live entry above the base.
    EXPECT_EQ(QfD3D9VertexDeclarationCacheLiveCount(), base + 1);
    // Fully released: the stored elements make it again.
    IDirect3DVertexDeclaration9* again = nullptr;
    ASSERT_EQ(QfD3D9VertexDeclarationCreate(kPositionNormal, &again), 1);
    // The released declaration is made again from its stored elements: a third creation and a
    // second live entry.
    EXPECT_EQ(qfd3d9::CallLogCount("CreateVertexDeclaration"), 3u);
    EXPECT_EQ(QfD3D9VertexDeclarationCacheLiveCount(), base + 2);
    // Declarations still held at stop are released with the device.
}

TEST_F(DriverTest, ADeclarationHeldPastStopIsNotReleasedAgain) {
    IDirect3DVertexDeclaration9* held = nullptr;
    ASSERT_EQ(QfD3D9VertexDeclarationCreate(kPositionOnly, &held), 1);
    // Stop releases every declaration, leaving none alive on the device.
    Stop();
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::VertexDeclaration), 0);
    // Its holder gives it back late: nothing is touched.
    EXPECT_EQ(QfD3D9VertexDeclarationDestroy(held), 0);
    EXPECT_TRUE(qfd3d9::StrictViolations().empty());
}

TEST_F(DriverTest, ADeclarationGivenBackWhileBoundIsNotTouchedAfterTheDeviceLetsItGo) {
    const int32_t base = QfD3D9VertexDeclarationCacheLiveCount();
    const unsigned liveBase = qfd3d9::LiveObjects(qfd3d9::ObjectKind::VertexDeclaration);
    IDirect3DVertexDeclaration9* held = nullptr;
    IDirect3DVertexDeclaration9* other = nullptr;
    ASSERT_EQ(QfD3D9VertexDeclarationCreate(kPositionOnly, &held), 1);
    ASSERT_EQ(QfD3D9VertexDeclarationCreate(kPositionNormal, &other), 1);
    ASSERT_EQ(QfD3D9VertexDeclarationSet(held), 1);
    // Its last holder gives it back; the device's binding keeps it alive.
    EXPECT_EQ(QfD3D9VertexDeclarationDestroy(held), 1);
    EXPECT_EQ(QfD3D9VertexDeclarationCacheLiveCount(), base + 1);
    // Binding another lets it die: the same elements make a new one.
    ASSERT_EQ(QfD3D9VertexDeclarationSet(other), 1);
    // Binding the other declaration drops the last hold on the first. Only one declaration beyond
    // the starting count stays alive.
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::VertexDeclaration), liveBase + 1);
    LogFrom(true);
    IDirect3DVertexDeclaration9* again = nullptr;
    ASSERT_EQ(QfD3D9VertexDeclarationCreate(kPositionOnly, &again), 1);
    // The dead declaration is not reused. The same elements cause one new creation, with no strict
    // violation.
    EXPECT_EQ(qfd3d9::CallLogCount("CreateVertexDeclaration"), 1u);
    EXPECT_TRUE(qfd3d9::StrictViolations().empty());
    EXPECT_EQ(QfD3D9VertexDeclarationDestroy(again), 0);
    // Given back while bound, then the device stops: stop releases nothing dead.
    ASSERT_EQ(QfD3D9VertexDeclarationDestroy(other), 1);
    Stop();
    EXPECT_TRUE(qfd3d9::StrictViolations().empty());
}

// After a reset, setting the same index buffer, pixel shader and stream again must each reach the
// device once. A cached binding from before the reset cannot let them be skipped.
TEST_F(DeviceReset, BindingsTheResetDroppedAreSentAgain) {
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(QfD3D9IndexBufferCreate(6, &indices), 1);
    ID3DXBuffer* code = nullptr;
    const char text[] = "ps_1_1\nmov r0, v0\n";
    // The size passed excludes the string's terminating null.
    ASSERT_EQ(D3DXAssembleShader(text, sizeof(text) - 1, nullptr, nullptr, 0, &code, nullptr), D3D_OK);
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(QfD3D9PixelShaderCreate(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), 1);
    code->Release();
    IDirect3DVertexBuffer9* vertices = nullptr;
    uint32_t offset = 0;
    ASSERT_EQ(QfD3D9VertexBufferCreate(24, 240, &vertices, &offset), 1);
    ASSERT_EQ(QfD3D9IndicesSet(indices), 1);
    ASSERT_EQ(QfD3D9PixelShaderSet(shader), 1);
    ASSERT_EQ(QfD3D9StreamSourceSet(0, vertices, offset, 24), 1);
    qfd3d9::DeviceAllowReset(Device());
    ASSERT_EQ(QfD3D9DeviceLostCheck(), 1);
    LogFrom(true);
    EXPECT_EQ(QfD3D9IndicesSet(indices), 1);
    EXPECT_EQ(QfD3D9PixelShaderSet(shader), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetIndices"), 1u);
    EXPECT_EQ(qfd3d9::CallLogCount("SetPixelShader"), 1u);
    EXPECT_EQ(QfD3D9StreamSourceSet(0, vertices, offset, 24), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetStreamSource"), 1u);
    IDirect3DIndexBuffer9* bound = nullptr;
    ASSERT_EQ(Device()->GetIndices(&bound), D3D_OK);
    EXPECT_EQ(bound, indices);
    // GetIndices added a reference, released here.
    if (bound != nullptr) bound->Release();
    // Bindings are cleared before the objects are destroyed, so nothing is released while still
    // bound.
    QfD3D9IndicesSet(nullptr);
    QfD3D9PixelShaderSet(nullptr);
    QfD3D9StreamSourceSet(0, nullptr, 0, 0);
    QfD3D9VertexBufferDestroy(24, 240, vertices, offset);
    indices->Release();
    QfD3D9ShaderDestroy(shader);
}

TEST_F(DriverTest, ADeclarationStillBoundAtStopIsUnboundBeforeItIsReleased) {
    IDirect3DVertexDeclaration9* held = nullptr;
    ASSERT_EQ(QfD3D9VertexDeclarationCreate(kPositionOnly, &held), 1);
    ASSERT_EQ(QfD3D9VertexDeclarationSet(held), 1);
    // The declaration is still bound at Stop. Stop must unbind it before releasing it, with no
    // violation and none left alive.
    Stop();
    EXPECT_TRUE(qfd3d9::StrictViolations().empty());
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::VertexDeclaration), 0);
}

TEST_F(DriverTest, AFailedDeclarationAnswersNull) {
    qfd3d9::FaultInject("CreateVertexDeclaration", D3DERR_OUTOFVIDEOMEMORY);
    const int32_t base = QfD3D9VertexDeclarationCacheLiveCount();
    // out starts non-null so the test can see a failure set it to null. A failed creation also
    // adds no cache entry.
    IDirect3DVertexDeclaration9* out = reinterpret_cast<IDirect3DVertexDeclaration9*>(1);
    EXPECT_EQ(QfD3D9VertexDeclarationCreate(kPositionOnly, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(QfD3D9VertexDeclarationCacheLiveCount(), base);
}

TEST_F(DriverTest, ShadersAndIndexBuffersAreMadeOnTheDevice) {
    DWORD* tokens = nullptr;
    ID3DXBuffer* code = nullptr;
    const char text[] = "vs_1_1\ndcl_position v0\nmov oPos, v0\n";
    ASSERT_EQ(D3DXAssembleShader(text, sizeof(text) - 1, nullptr, nullptr, 0, &code, nullptr), D3D_OK);
    tokens = static_cast<DWORD*>(code->GetBufferPointer());
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(QfD3D9VertexShaderCreate(tokens, &shader), 1);
    ASSERT_EQ(QfD3D9VertexShaderSet(shader), 1);
    // Destroy answers the references left. The vertex-shader binding keeps one.
    EXPECT_EQ(QfD3D9ShaderDestroy(shader), 1);  // the device binding holds the other
    code->Release();
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(QfD3D9IndexBufferCreate(30, &indices), 1);
    D3DINDEXBUFFER_DESC desc{};
    ASSERT_EQ(indices->GetDesc(&desc), D3D_OK);
    // 30 indices of 16 bits take 30 * 2 = 60 bytes, in the managed pool.
    EXPECT_EQ(desc.Size, 60u);
    EXPECT_EQ(desc.Format, D3DFMT_INDEX16);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    indices->Release();
}
