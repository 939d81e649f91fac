/*
 * Tests the shared base for emulated Direct3D 9 objects through Probe, a minimal subclass that
 * exposes only IUnknown and one method guarded by enter. The tests check several things: AddRef
 * and Release return true counts and keep the per-kind live-object tally, and device-held
 * references are counted apart from external ones. They also check that strict mode reports calls
 * on released objects and that enter feeds both the call log and fault injection. The last test
 * pins the success or failure meaning of the result codes the rest of the suite compares against.
 */
#include "platform/d3d9/resources/object.h"

#include <gtest/gtest.h>

#include "platform/d3d9/diagnostics/call_log.h"
#include "platform/d3d9/diagnostics/fault_injection.h"
#include "platform/d3d9/diagnostics/strict_mode.h"

namespace {

using qfd3d9::ObjectKind;

// The smallest object: only IUnknown, counted as a declaration.
class Probe : public qfd3d9::Object<IUnknown> {
public:
    Probe() : Object(ObjectKind::VertexDeclaration, D3DPOOL_DEFAULT, nullptr) {}
    HRESULT Touch() {
        HRESULT hr = D3D_OK;
        // enter receives the method name, the result slot and the arguments to log; the log test
        // shows 7 and "x" recorded as "7, x". When it returns false, hr already holds what to
        // return, such as an injected fault or D3DERR_INVALIDCALL for a released object.
        if (!enter("Probe::Touch", &hr, 7, "x")) return hr;
        return D3D_OK;
    }
};

TEST(D3D9Object, ReferenceCountsAreReal) {
    auto* probe = new Probe;
    EXPECT_EQ(qfd3d9::LiveObjects(ObjectKind::VertexDeclaration), 1);
    EXPECT_EQ(probe->AddRef(), 2u);
    EXPECT_EQ(probe->AddRef(), 3u);
    EXPECT_EQ(probe->Release(), 2u);
    EXPECT_EQ(probe->Release(), 1u);
    EXPECT_EQ(probe->Release(), 0u);
    EXPECT_EQ(qfd3d9::LiveObjects(ObjectKind::VertexDeclaration), 0);
}

TEST(D3D9Object, DeviceReferencesAreNotExternal) {
    auto* probe = new Probe;
    probe->addDeviceRef();
    EXPECT_EQ(probe->refCount(), 2u);
    // Only the reference from new counts as external; the device reference raises refCount to 2
    // but leaves externalRefs at 1.
    EXPECT_EQ(probe->externalRefs(), 1u);
    EXPECT_EQ(probe->Release(), 1u);
    EXPECT_EQ(probe->externalRefs(), 0u);
    probe->releaseDeviceRef();
    // Dropping the device reference last brings the count to zero, which removes the object from
    // the live tally.
    EXPECT_EQ(qfd3d9::LiveObjects(ObjectKind::VertexDeclaration), 0);
}

TEST(D3D9Object, StrictModeReportsUseOfReleasedObject) {
    qfd3d9::StrictModeEnable(true);
    auto* probe = new Probe;
    probe->Release();
    EXPECT_TRUE(qfd3d9::StrictViolations().empty());
    // Both this Touch and the following Release act on an object whose count already reached zero,
    // which is why two violations are expected.
    EXPECT_EQ(probe->Touch(), D3DERR_INVALIDCALL);  // the zombie is still memory-safe
    EXPECT_EQ(probe->Release(), 0u);
    ASSERT_EQ(qfd3d9::StrictViolations().size(), 2u);
    EXPECT_NE(qfd3d9::StrictViolations()[0].find("Probe::Touch"), std::string::npos);
    qfd3d9::ZombiesFree();
    qfd3d9::StrictModeEnable(false);
    qfd3d9::StrictViolationsClear();
}

TEST(D3D9Object, CallLogAndFaultInjection) {
    Probe probe;
    qfd3d9::CallLogEnable(true);
    // As the four results trace, the first matching call is let through and the next two fail with
    // the injected code.
    qfd3d9::FaultInject("Touch", D3DERR_OUTOFVIDEOMEMORY, 1, 2);
    EXPECT_EQ(probe.Touch(), D3D_OK);                   // skipped
    EXPECT_EQ(probe.Touch(), D3DERR_OUTOFVIDEOMEMORY);  // injected twice
    EXPECT_EQ(probe.Touch(), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(probe.Touch(), D3D_OK);
    ASSERT_EQ(qfd3d9::CallLogCount("Touch"), 4u);
    EXPECT_EQ(qfd3d9::CallLog()[0].method, "Probe::Touch");
    EXPECT_EQ(qfd3d9::CallLog()[0].args, "7, x");
    // A second argument also filters by logged argument text: "7" matches all four calls, "8"
    // matches none.
    EXPECT_EQ(qfd3d9::CallLogCount("Probe::Touch", "7"), 4u);
    EXPECT_EQ(qfd3d9::CallLogCount("Touch", "8"), 0u);
    qfd3d9::CallLogEnable(false);
    qfd3d9::CallLogClear();
}

TEST(D3D9Object, ResultCodesKeepTheirMeaning) {
    EXPECT_TRUE(SUCCEEDED(D3D_OK));
    EXPECT_TRUE(SUCCEEDED(D3DOK_NOAUTOGEN));
    EXPECT_NE(D3DOK_NOAUTOGEN, D3D_OK);
    for (HRESULT failure : {D3DERR_INVALIDCALL, D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET,
                            D3DERR_OUTOFVIDEOMEMORY, D3DERR_NOTAVAILABLE}) {
        EXPECT_TRUE(FAILED(failure)) << std::hex << failure;
    }
    EXPECT_EQ(static_cast<DWORD>(D3DERR_INVALIDCALL), 0x8876086Cu);
}

}  // namespace
