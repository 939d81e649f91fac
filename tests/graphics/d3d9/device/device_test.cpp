/*
 * Tests the Direct3D 9 driver's open, start and stop paths against a scripted fake adapter. Each
 * fixture picks a Profile through ChosenProfile, and the tests then read QfD3D9Device fields, the
 * fake's call log and its live-object counts. DriverTest cases begin on a started device and call
 * Stop to reach the stopped state; OpenedDriverTest cases call Start themselves. Parameterised
 * suites vary the adapter's caps, desktop format and depth formats to check the creation flags and
 * present parameters. Fault injection and the counting allocator sweep start failures to show that
 * a failed start leaves no device and no live objects.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include <xmmintrin.h>

#include "graphics/core/maths/matrix_module.h"
#include "graphics/core/maths/vector_module.h"
#include "graphics/d3d9/device/device_internal.h"
#include "graphics/d3d9/device/transform_kernels.h"
#include "graphics/d3d9/device/processor.h"
#include "graphics/d3d9/buffers/vertex_buffers.h"
#include "tests/graphics/d3d9/driver_fixture.h"

using qfd3d9::AdapterProfile;
using qfd3d9::Profile;
using qfd3d9test::DriverTest;
using qfd3d9test::OpenedDriverTest;

namespace {

// Builds a profile with exactly one adapter, so the engine sees only the adapter under test.
Profile WithAdapter(const AdapterProfile& adapter) {
    Profile p;
    p.name = "test";
    p.adapters.push_back(adapter);
    return p;
}

// Copies adapter 0 of the default profile, so a test can change one field (caps, formats, desktop)
// and keep every other default.
AdapterProfile DefaultAdapter() { return qfd3d9::ProfileDefault().adapters[0]; }

}  // namespace

// ---- open and adapters ----

class TwoAdapters : public OpenedDriverTest {
    // The first adapter fails its caps query, so open has to move on to the second one.
    qfd3d9::Profile ChosenProfile() override { return qfd3d9::ProfileTwoAdaptersFirstFailing(); }
};

// Open settles on subsystem 1 while the count still reports both adapters, and the device created
// by Start sits on adapter ordinal 1. The adapter chosen at open therefore carries through to
// device creation.
TEST_F(TwoAdapters, OpenUsesTheFirstAdapterThatAnswersCaps) {
    EXPECT_EQ(QfEngineGetCurrentSubSystem(), 1);
    EXPECT_EQ(QfEngineGetNumSubSystems(), 2);
    QfSubSystemInfo info{};
    ASSERT_NE(QfEngineGetSubSystemInfo(&info, 1), nullptr);
    EXPECT_STREQ(info.name, "Skirmhold Second Adapter");
    Start();
    D3DDEVICE_CREATION_PARAMETERS creation{};
    ASSERT_EQ(Device()->GetCreationParameters(&creation), D3D_OK);
    EXPECT_EQ(creation.AdapterOrdinal, 1u);
}

class NoUsableAdapter : public ::testing::Test {};

// The only adapter fails its caps query. QfEngineOpen returns 0, yet QfEngineTerm still returns 1,
// and the Direct3D object made during the attempt must be released and its pointer cleared.
TEST_F(NoUsableAdapter, OpenFailsAndReleasesTheDirect3DObject) {
    // This fixture is a plain test rather than a driver fixture, so the fake's state is reset by
    // hand before a profile is selected.
    qfd3d9::TestStateReset();
    AdapterProfile broken = DefaultAdapter();
    broken.capsFail = true;
    qfd3d9::ProfileSelect(WithAdapter(broken));
    HWND window = qfwin32::WindowCreate(0, 0, 64, 64);
    ASSERT_NE(QfEngineInit(nullptr, 0, 0), 0);
    EXPECT_EQ(QfEngineOpen(&window), 0);
    EXPECT_EQ(QfD3D9Device.direct3D, nullptr);
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::Direct3D), 0);
    EXPECT_EQ(QfEngineTerm(), 1);
    qfwin32::WindowDestroyAll();
}

// With one adapter, both 1 and -1 are out of range. A refused change must keep the current
// subsystem and the mode count, and selecting 0 again still succeeds.
TEST_F(OpenedDriverTest, SetSubsystemRefusesAnAdapterThatDoesNotExist) {
    const int32_t modes = QfEngineGetNumVideoModes();
    EXPECT_EQ(QfEngineSetSubSystem(1), 0);
    EXPECT_EQ(QfEngineSetSubSystem(-1), 0);
    EXPECT_EQ(QfEngineGetCurrentSubSystem(), 0);
    EXPECT_EQ(QfEngineGetNumVideoModes(), modes);
    EXPECT_EQ(QfEngineSetSubSystem(0), 1);
}

// The device entry point is called directly. While started it answers 0, and the mode record
// compares equal byte for byte while the mode list pointer stays the same.
TEST_F(DriverTest, SetSubsystemIsRefusedWhileStarted) {
    const QfD3D9CurrentMode before = QfD3D9Device.currentMode;
    QfD3D9DisplayMode* list = QfD3D9Device.modeList;
    EXPECT_EQ(QfD3D9DeviceSystem(qfDEVICESETSUBSYSTEM, nullptr, nullptr, 0), 0);
    EXPECT_EQ(std::memcmp(&before, &QfD3D9Device.currentMode, sizeof(before)), 0);
    EXPECT_EQ(QfD3D9Device.modeList, list);
}

// ---- device creation choices ----

struct CreationCase {
    const char* name;
    // Bits ORed into the adapter's caps after the transform-and-lighting and pure-device bits are
    // cleared.
    DWORD devCaps;
    DWORD expectedBehaviour;
};

class DeviceCreation : public DriverTest, public ::testing::WithParamInterface<CreationCase> {
    qfd3d9::Profile ChosenProfile() override {
        AdapterProfile a = DefaultAdapter();
        // Both bits are cleared before the case's bits are added, so the default adapter's own
        // caps cannot leak into a case. For example, the PureWithoutTnL case ends with only
        // D3DDEVCAPS_PUREDEVICE set.
        a.caps.DevCaps = (a.caps.DevCaps & ~static_cast<DWORD>(D3DDEVCAPS_HWTRANSFORMANDLIGHT |
                                                                D3DDEVCAPS_PUREDEVICE)) |
                         GetParam().devCaps;
        return WithAdapter(a);
    }
};

TEST_P(DeviceCreation, VertexProcessingFollowsTheCaps) {
    D3DDEVICE_CREATION_PARAMETERS creation{};
    ASSERT_EQ(Device()->GetCreationParameters(&creation), D3D_OK);
    EXPECT_EQ(creation.BehaviorFlags, GetParam().expectedBehaviour);
    // The hardware transform-and-lighting answer follows only the HWTRANSFORMANDLIGHT cap bit,
    // whatever the pure-device bit says.
    EXPECT_EQ(QfD3D9DeviceHasHardwareTnL(), (GetParam().devCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0);
}

// PureWithoutTnL shows that the pure-device cap counts only together with hardware transform and
// lighting. Without it, creation falls back to software processing and D3DCREATE_PUREDEVICE is not
// set.
INSTANTIATE_TEST_SUITE_P(
    Caps, DeviceCreation,
    ::testing::Values(
        CreationCase{"Software", 0, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
        CreationCase{"PureWithoutTnL", D3DDEVCAPS_PUREDEVICE, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
        CreationCase{"Hardware", D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DCREATE_HARDWARE_VERTEXPROCESSING},
        CreationCase{"Pure", D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE,
                     D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE}),
    [](const auto& info) { return std::string(info.param.name); });

class StreamOffsetQuirk : public DriverTest {
    qfd3d9::Profile ChosenProfile() override { return qfd3d9::ProfileStreamOffsetQuirk(); }
};

TEST_F(StreamOffsetQuirk, TheQuirkAdapterLosesStreamOffsets) {
    // The quirk profile's adapter reports caps without D3DDEVCAPS2_STREAMOFFSET once the device is
    // started.
    EXPECT_EQ(QfD3D9DeviceCapsGet()->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET, 0u);
}

TEST_F(DriverTest, OtherAdaptersKeepStreamOffsets) {
    EXPECT_NE(QfD3D9DeviceCapsGet()->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET, 0u);
}

// Only that vendor's one device loses them: the vendor or the device alone
// keeps them.
class NearQuirk : public DriverTest, public ::testing::WithParamInterface<std::pair<DWORD, DWORD>> {
    // Starts from the quirk profile and changes only the two ids, so every other quirk-adapter
    // field stays as it is.
    Profile ChosenProfile() override {
        Profile p = qfd3d9::ProfileStreamOffsetQuirk();
        p.adapters[0].vendorId = GetParam().first;
        p.adapters[0].deviceId = GetParam().second;
        return p;
    }
};

TEST_P(NearQuirk, KeepsStreamOffsets) {
    EXPECT_NE(QfD3D9DeviceCapsGet()->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET, 0u);
}

INSTANTIATE_TEST_SUITE_P(Adapters, NearQuirk,
                         ::testing::Values(std::make_pair(DWORD{0x1002}, DWORD{0x5158}),
                                           std::make_pair(DWORD{0x10DE}, DWORD{0x5157})));

// ---- presentation and depth-stencil choice ----

struct DepthCase {
    const char* name;
    D3DFORMAT desktop;
    std::vector<D3DFORMAT> depthFormats;
    D3DFORMAT expectedBackBuffer;
    D3DFORMAT expectedDepth;
    // Depth bits the driver records for the chosen format. The 24-bit formats record 32 in these
    // cases.
    int32_t expectedDepthBits;
    int32_t expectedStencil;
};

class DepthChoice : public DriverTest, public ::testing::WithParamInterface<DepthCase> {
    qfd3d9::Profile ChosenProfile() override {
        AdapterProfile a = DefaultAdapter();
        // The desktop format decides the back-buffer format, and depthFormats is the list of depth
        // formats the fake adapter accepts.
        a.desktop.Format = GetParam().desktop;
        a.depthFormats = GetParam().depthFormats;
        return WithAdapter(a);
    }
};

TEST_P(DepthChoice, BackBufferAndDepthFormatsFollowTheAdapter) {
    const D3DPRESENT_PARAMETERS& pp = QfD3D9Device.presentParameters;
    EXPECT_TRUE(pp.Windowed);
    EXPECT_EQ(pp.SwapEffect, D3DSWAPEFFECT_COPY);
    EXPECT_EQ(pp.BackBufferCount, 1u);
    EXPECT_EQ(pp.BackBufferFormat, GetParam().expectedBackBuffer);
    EXPECT_EQ(pp.AutoDepthStencilFormat, GetParam().expectedDepth);
    EXPECT_EQ(QfD3D9Device.depthBufferDepth, GetParam().expectedDepthBits);
    EXPECT_EQ(QfD3D9Device.depthHasStencil, GetParam().expectedStencil);
    EXPECT_EQ(pp.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE));
}

// Together the cases fix the preference order. Stencil formats beat D32 and D24X8, D32 beats D24X8
// even when listed after it, and D15S1 beats D16. A 32-bit desktop gets an A8R8G8B8 back buffer,
// while an R5G6B5 desktop keeps R5G6B5 and takes D16 even when D24S8 is offered.
INSTANTIATE_TEST_SUITE_P(
    Formats, DepthChoice,
    ::testing::Values(
        DepthCase{"D24S8First", D3DFMT_X8R8G8B8, {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32},
                  D3DFMT_A8R8G8B8, D3DFMT_D24S8, 32, 1},
        DepthCase{"D24X4S4Next", D3DFMT_X8R8G8B8, {D3DFMT_D24X4S4, D3DFMT_D32}, D3DFMT_A8R8G8B8,
                  D3DFMT_D24X4S4, 32, 1},
        DepthCase{"D32BeforeD24X8", D3DFMT_X8R8G8B8, {D3DFMT_D24X8, D3DFMT_D32}, D3DFMT_A8R8G8B8,
                  D3DFMT_D32, 32, 0},
        DepthCase{"D24X8Last", D3DFMT_X8R8G8B8, {D3DFMT_D24X8, D3DFMT_D16}, D3DFMT_A8R8G8B8,
                  D3DFMT_D24X8, 32, 0},
        DepthCase{"No32BitFallsTo16", D3DFMT_X8R8G8B8, {D3DFMT_D16}, D3DFMT_A8R8G8B8, D3DFMT_D16, 16, 0},
        DepthCase{"No32BitTakesD15S1", D3DFMT_X8R8G8B8, {D3DFMT_D15S1, D3DFMT_D16}, D3DFMT_A8R8G8B8,
                  D3DFMT_D15S1, 16, 1},
        DepthCase{"SixteenBitDesktop", D3DFMT_R5G6B5, {D3DFMT_D16, D3DFMT_D24S8}, D3DFMT_R5G6B5,
                  D3DFMT_D16, 16, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The current mode takes the fixture window's client size, 320 by 240, and start creates both the
// back buffer and the depth surface.
TEST_F(DriverTest, CurrentModeTakesTheClientSizeAtStart) {
    EXPECT_EQ(QfD3D9Device.currentMode.width, 320u);
    EXPECT_EQ(QfD3D9Device.currentMode.height, 240u);
    EXPECT_NE(QfD3D9Device.backBuffer, nullptr);
    EXPECT_NE(QfD3D9Device.depthSurface, nullptr);
}

TEST_F(OpenedDriverTest, AFullScreenModeFlipsAtItsOwnSizeAndRefresh) {
    const int32_t modes = QfEngineGetNumVideoModes();
    int32_t fullScreen = -1;
    // Takes the first full-screen mode that is 800 wide and 32-bit, then fills the present
    // parameters from it without starting a device.
    for (int32_t i = 0; i < modes && fullScreen < 0; ++i) {
        QfVideoMode mode{};
        ASSERT_NE(QfEngineGetVideoModeInfo(&mode, i), nullptr);
        if ((mode.flags & qfVIDEOMODEFULLSCREEN) && mode.width == 800 && mode.depth == 32) fullScreen = i;
    }
    ASSERT_GE(fullScreen, 0);
    ASSERT_EQ(QfEngineSetVideoMode(fullScreen), 1);
    D3DPRESENT_PARAMETERS pp{};
    QfD3D9PresentParametersFill(&pp, QfD3D9Device.currentMode, D3DFMT_X8R8G8B8);
    EXPECT_FALSE(pp.Windowed);
    EXPECT_EQ(pp.SwapEffect, D3DSWAPEFFECT_FLIP);
    EXPECT_EQ(pp.BackBufferWidth, 800u);
    EXPECT_EQ(pp.BackBufferHeight, 600u);
    EXPECT_EQ(pp.FullScreen_RefreshRateInHz, 75u);
    // The fill is given X8R8G8B8, yet the back buffer comes out as A8R8G8B8, and the size and
    // refresh come from the mode rather than the window.
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_A8R8G8B8);
}

TEST_F(OpenedDriverTest, AWindowWithoutAreaAsksForOnePixelBackBuffers) {
    qfwin32::WindowResizeClient(window_, 0, 0);
    qfwin32::WindowDestroy(window_);
    // A popup with zero client area, so the fill must clamp the back buffer to 1 by 1 instead of
    // asking for a zero size.
    HWND empty = qfwin32::WindowCreate(0, 0, 0, 0, WS_POPUP);
    QfD3D9Device.window = empty;
    D3DPRESENT_PARAMETERS pp{};
    QfD3D9PresentParametersFill(&pp, QfD3D9Device.currentMode, D3DFMT_X8R8G8B8);
    EXPECT_EQ(pp.BackBufferWidth, 1u);
    EXPECT_EQ(pp.BackBufferHeight, 1u);
    QfD3D9Device.window = window_;
}

// ---- mode list ----

TEST_F(OpenedDriverTest, ModeListHoldsTheDesktopThenEachFullScreenModeOnce) {
    const int32_t count = QfEngineGetNumVideoModes();
    // The desktop, then three sizes in each of two formats (A2R10G10B10 has no modes).
    ASSERT_EQ(count, 7);
    QfVideoMode mode{};
    ASSERT_NE(QfEngineGetVideoModeInfo(&mode, 0), nullptr);
    // The first entry is the desktop: flags 0 marks it as the windowed entry, and it has the
    // desktop's width and depth.
    EXPECT_EQ(mode.width, 1024);
    EXPECT_EQ(mode.flags, 0);
    EXPECT_EQ(mode.depth, 32);
    EXPECT_EQ(mode.format, 0x600);
    for (int32_t i = 1; i < count; ++i) {
        ASSERT_NE(QfEngineGetVideoModeInfo(&mode, i), nullptr);
        EXPECT_EQ(mode.flags, qfVIDEOMODEFULLSCREEN);
        EXPECT_EQ(mode.refreshRate, 75) << "mode " << i;
        // Entries 1 to 3 form the 16-bit group and 4 to 6 the 32-bit group, so full-screen modes
        // are grouped by depth after the desktop entry.
        EXPECT_EQ(mode.depth, i <= 3 ? 16 : 32);
        EXPECT_EQ(mode.format, i <= 3 ? 0x200 : 0x600);
    }
    // An index equal to the count is out of range and returns nullptr.
    EXPECT_EQ(QfEngineGetVideoModeInfo(&mode, count), nullptr);
}

class UnlistedDesktop : public OpenedDriverTest {
    qfd3d9::Profile ChosenProfile() override {
        AdapterProfile a = DefaultAdapter();
        // A desktop format with no listed full-screen modes, so no windowed entry is put in front
        // of the list.
        a.desktop.Format = D3DFMT_A4R4G4B4;
        return WithAdapter(a);
    }
};

TEST_F(UnlistedDesktop, ModeListHasNoWindowedEntryAndStillMergesRepeats) {
    // Six entries remain, each full screen at 75 Hz. Repeated sizes are still merged into one
    // entry each without the desktop entry.
    ASSERT_EQ(QfEngineGetNumVideoModes(), 6);
    for (int32_t i = 0; i < 6; ++i) {
        QfVideoMode mode{};
        ASSERT_NE(QfEngineGetVideoModeInfo(&mode, i), nullptr);
        EXPECT_EQ(mode.flags, qfVIDEOMODEFULLSCREEN);
        EXPECT_EQ(mode.refreshRate, 75) << "mode " << i;
    }
}

TEST_F(DriverTest, SetVideoModeIsRefusedWhileStartedAndOutsideTheList) {
    // Refused while started, even for a valid index, and the current mode stays at 0.
    EXPECT_EQ(QfEngineSetVideoMode(1), 0);
    EXPECT_EQ(QfEngineGetCurrentVideoMode(), 0);
    Stop();
    const int32_t count = QfEngineGetNumVideoModes();
    EXPECT_EQ(QfEngineSetVideoMode(count), 0);
    EXPECT_EQ(QfEngineSetVideoMode(-1), 0);
    // After Stop, indices count and -1 are refused, while the last valid index, count - 1, is
    // accepted and becomes current.
    EXPECT_EQ(QfEngineSetVideoMode(count - 1), 1);
    EXPECT_EQ(QfEngineGetCurrentVideoMode(), count - 1);
}

// ---- requests and standard functions ----

TEST_F(DriverTest, RequestsAnswerAsTheContractSays) {
    int32_t value = -1;
    EXPECT_EQ(QfD3D9DeviceSystem(qfDEVICEGETMAXTEXTURESIZE, &value, nullptr, 0), 1);
    EXPECT_EQ(value, 2048);
    EXPECT_EQ(QfD3D9DeviceSystem(qfDEVICEGETNUMSUBSYSTEMS, &value, nullptr, 0), 1);
    EXPECT_EQ(value, 1);
    uint32_t memory = 0;
    EXPECT_EQ(QfD3D9DeviceSystem(qfDEVICEGETTEXTUREMEMORY, &memory, nullptr, 0), 1);
    EXPECT_GT(memory, 0u);
    uint16_t word = 0;
    // Request 22 writes a 16-bit value, so it is read into a uint16_t.
    EXPECT_EQ(QfD3D9DeviceSystem(22, &word, nullptr, 0), 1);
    EXPECT_EQ(word, 2);
    // Each of these codes answers 0 and is treated as unsupported.
    for (int32_t code : {9, 18, 20, 21, 23, 100}) {
        EXPECT_EQ(QfD3D9DeviceSystem(code, &value, nullptr, 0), 0) << code;
    }
    QfDeviceBlock block{};
    // Register fills the device block: gamma 1, the driver's own entry point, and a depth range
    // from 0 to 1.
    EXPECT_EQ(QfD3D9DeviceSystem(qfDEVICEREGISTER, &block, nullptr, 0), 1);
    EXPECT_EQ(block.gamma, 1.0f);
    EXPECT_EQ(block.system, QfD3D9DeviceSystem);
    EXPECT_EQ(block.zBufferNear, 0.0f);
    EXPECT_EQ(block.zBufferFar, 1.0f);
    Stop();
    // Once stopped, the texture-memory query and focus both answer 0.
    EXPECT_EQ(QfD3D9DeviceSystem(qfDEVICEGETTEXTUREMEMORY, &memory, nullptr, 0), 0);
    EXPECT_EQ(QfD3D9DeviceSystem(qfDEVICEFOCUS, nullptr, nullptr, 1), 0);
}

TEST_F(DriverTest, FocusOnAWindowedDeviceLeavesTheWindowAlone) {
    ASSERT_TRUE(IsWindowVisible(window_));
    LogFrom(true);
    // On a windowed device, focus 0 succeeds but leaves the window visible. A full-screen device
    // hides it instead.
    EXPECT_EQ(QfD3D9DeviceSystem(qfDEVICEFOCUS, nullptr, nullptr, 0), 1);
    EXPECT_TRUE(IsWindowVisible(window_));
}

TEST(StandardFunctions, EverySlotBelowTheCountIsWrittenAndSpareSlotsAnswerZero) {
    QfStandardFunctionTable table{};
    // The count bounds how many slots get written. With the full count every slot is filled, and
    // the two empty-function slots answer 0.
    ASSERT_EQ(QfD3D9StandardFunctionsSet(&table, nullptr, qfSTANDARDFUNCTIONCOUNT), 1);
    for (int32_t slot = 0; slot < qfSTANDARDFUNCTIONCOUNT; ++slot) {
        ASSERT_NE(table.slots[slot], nullptr) << slot;
    }
    EXPECT_EQ(table.slots[qfSTDFNNONE](nullptr, nullptr, 0), 0);
    EXPECT_EQ(table.slots[qfSTDFNNONE2](nullptr, nullptr, 0), 0);

    QfStandardFunctionTable shorter{};
    // With a count of 5, only slots 0 to 4 are written and the rest keep their zeroed value.
    ASSERT_EQ(QfD3D9StandardFunctionsSet(&shorter, nullptr, 5), 1);
    for (int32_t slot = 0; slot < 5; ++slot) EXPECT_NE(shorter.slots[slot], nullptr);
    for (int32_t slot = 5; slot < qfSTANDARDFUNCTIONCOUNT; ++slot) EXPECT_EQ(shorter.slots[slot], nullptr);
}

// ---- start failures and stop ----

struct StartFault {
    const char* name;
    const char* method;
    // Matching calls let through before the injected failure: with 3, the fourth
    // CreateVertexBuffer is refused.
    int skip;
};

class StartFailure : public OpenedDriverTest, public ::testing::WithParamInterface<StartFault> {};

TEST_P(StartFailure, AFailedStepLeavesNoDeviceAndNoObjects) {
    qfd3d9::FaultInject(GetParam().method, D3DERR_OUTOFVIDEOMEMORY, GetParam().skip);
    EXPECT_EQ(QfEngineStart(), 0);
    EXPECT_EQ(QfD3D9Device.device, nullptr);
    EXPECT_EQ(QfD3D9Device.started, 0);
    // Every object kind from 1 up to Count must have no live objects left after the failed start.
    for (int kind = 1; kind < static_cast<int>(qfd3d9::ObjectKind::Count); ++kind) {
        EXPECT_EQ(qfd3d9::LiveObjects(static_cast<qfd3d9::ObjectKind>(kind)), 0)
            << qfd3d9::ObjectKindName(static_cast<qfd3d9::ObjectKind>(kind));
    }
    qfd3d9::FaultClearAll();
    // After the faults are cleared, a normal start succeeds, so the failure left no state that
    // blocks a retry.
    Start();
    EXPECT_EQ(QfD3D9Device.started, 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, StartFailure,
                         ::testing::Values(StartFault{"CreateDevice", "IDirect3D9::CreateDevice", 0},
                                           StartFault{"FirstDynamicBuffer", "CreateVertexBuffer", 0},
                                           StartFault{"LastDynamicBuffer", "CreateVertexBuffer", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenedDriverTest, StopRestoresTheX87ControlWordFoundBeforeFinishStart) {
    const uint16_t before = QfFpuControlWordGet();
    Start();
    // While started, the x87 precision-control field is zero, which means single precision, and
    // all six exception-mask bits are set.
    EXPECT_EQ(QfFpuControlWordGet() & 0x0300, 0) << "single precision while started";
    EXPECT_EQ(QfFpuControlWordGet() & 0x3F, 0x3F);
    if (QfD3D9Device.cpu.sse) {
        // With SSE, MXCSR bit 15 (flush to zero) is set while started.
        EXPECT_NE(_mm_getcsr() & 0x8000u, 0u);
    }
    Stop();
    // Stop restores the exact control word read before Start and clears the flush-to-zero bit
    // again.
    EXPECT_EQ(QfFpuControlWordGet(), before);
    EXPECT_EQ(_mm_getcsr() & 0x8000u, 0u);
}

TEST_F(DriverTest, FinishStartInstallsTheDriversKernels) {
    // Matrix multiply is always the x87 version, while the four vector transforms come from the
    // kernel set chosen for the detected CPU.
    EXPECT_EQ(QfMatrixModuleData()->multiply, &QfMatrixMultiplyX87);
    const QfD3D9TransformKernels& k =
        QfD3D9KernelSetKernels(QfD3D9KernelSetChoose(QfD3D9Device.cpu));
    EXPECT_EQ(QfVectorModuleData()->transformPoint, k.point);
    EXPECT_EQ(QfVectorModuleData()->transformPoints, k.points);
    EXPECT_EQ(QfVectorModuleData()->transformVector, k.vector);
    EXPECT_EQ(QfVectorModuleData()->transformVectors, k.vectors);
}

TEST_F(DriverTest, StopUnbindsAndReleasesEveryDeviceObject) {
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(QfD3D9IndexBufferCreate(6, &indices), 1);
    ASSERT_EQ(QfD3D9IndicesSet(indices), 1);
    indices->Release();  // the device binding keeps it until stop
    LogFrom(true);
    Stop();
    // Stop unbinds everything before release: 8 SetTexture calls, 4 SetStreamSource calls and one
    // SetIndices call. That unbinding is why the index buffer's live count can reach zero.
    EXPECT_EQ(qfd3d9::CallLogCount("SetTexture", ""), 8u);
    EXPECT_EQ(qfd3d9::CallLogCount("SetStreamSource", ""), 4u);
    EXPECT_EQ(qfd3d9::CallLogCount("SetIndices", ""), 1u);
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::Device), 0);
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::IndexBuffer), 0);
    // Stop also frees the mode list; it is rebuilt when next asked for.
    EXPECT_EQ(QfD3D9Device.modeList, nullptr);
}

// ---- a full-screen device ----

class FullScreenDevice : public OpenedDriverTest {
protected:
    void SetUp() override {
        OpenedDriverTest::SetUp();
        const int32_t modes = QfEngineGetNumVideoModes();
        // The loop does not break, so if several modes match, the last one is the mode selected.
        for (int32_t i = 0; i < modes; ++i) {
            QfVideoMode mode{};
            ASSERT_NE(QfEngineGetVideoModeInfo(&mode, i), nullptr);
            if ((mode.flags & qfVIDEOMODEFULLSCREEN) && mode.width == 800 && mode.depth == 32) {
                ASSERT_EQ(QfEngineSetVideoMode(i), 1);
            }
        }
        ASSERT_EQ(QfD3D9Device.currentMode.flags, qfD3D9MODEFULLSCREEN);
        Start();
    }
};

TEST_F(FullScreenDevice, StartsFlippingAtTheModeAndFocusShowsOrHidesTheWindow) {
    const D3DPRESENT_PARAMETERS& pp = QfD3D9Device.presentParameters;
    EXPECT_FALSE(pp.Windowed);
    EXPECT_EQ(pp.SwapEffect, D3DSWAPEFFECT_FLIP);
    EXPECT_EQ(pp.BackBufferWidth, 800u);
    EXPECT_EQ(pp.FullScreen_RefreshRateInHz, 75u);
    // On a full-screen device, focus 0 hides the window and focus 1 shows it again.
    EXPECT_EQ(QfD3D9DeviceSystem(qfDEVICEFOCUS, nullptr, nullptr, 0), 1);
    EXPECT_FALSE(IsWindowVisible(window_));
    EXPECT_EQ(QfD3D9DeviceSystem(qfDEVICEFOCUS, nullptr, nullptr, 1), 1);
    EXPECT_TRUE(IsWindowVisible(window_));
}

TEST_F(FullScreenDevice, AFullScreenResetRefusedAsInvalidIsNotRetried) {
    qfd3d9::DeviceAllowReset(Device());
    qfd3d9::FaultInject("IDirect3DDevice9::Reset", D3DERR_INVALIDCALL);
    LogFrom(true);
    // Reset is refused with D3DERR_INVALIDCALL. The check answers 0 after exactly one Reset
    // attempt, with no retry within the same check.
    EXPECT_EQ(QfD3D9DeviceLostCheck(), 0);
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DDevice9::Reset"), 1u);
    // The next check resets it.
    EXPECT_EQ(QfD3D9DeviceLostCheck(), 1);
}

TEST_F(DriverTest, TheDeviceStartsAgainAfterAStop) {
    Stop();
    Start();
    EXPECT_NE(QfD3D9Device.device, nullptr);
    EXPECT_NE(QfD3D9DynamicSlotGet(0).buffer, nullptr);
    // The mode list freed at Stop is built again, with the same seven entries.
    EXPECT_EQ(QfEngineGetNumVideoModes(), 7) << "the mode list is built again on demand";
}

TEST_F(DriverTest, DriverBlocksCarryTheDriversHints) {
    // The declaration cache first grows at start (2D drawing's declaration).
    Stop();
    // The hints are cleared between Stop and Start, so only those of this start and the two
    // creations below are searched.
    QfCountingAllocator::hints.clear();
    Start();
    IDirect3DVertexDeclaration9* declaration = nullptr;
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    ASSERT_EQ(QfD3D9VertexDeclarationCreate(elements, &declaration), 1);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    ASSERT_EQ(QfD3D9LightSet(1, &light), 1);
    const auto& hints = QfCountingAllocator::hints;
    for (uint32_t hint : {0x1040411u, 0x40411u, 0x1030411u}) {
        EXPECT_NE(std::find(hints.begin(), hints.end(), hint), hints.end()) << std::hex << hint;
    }
}

TEST_F(OpenedDriverTest, EveryFailedAllocationDuringStartFailsCleanly) {
    int64_t failures = 0;
    for (int64_t k = 1;; ++k) {
        // Makes the k-th allocation from now fail. k grows until a start succeeds, which means the
        // start makes fewer than k allocations.
        QfCountingAllocator::failAt = QfCountingAllocator::allocations + k;
        const int32_t started = QfEngineStart();
        QfCountingAllocator::failAt = 0;
        if (started) {
            EXPECT_EQ(QfEngineStop(), 1);
            break;
        }
        ++failures;
        EXPECT_EQ(QfD3D9Device.device, nullptr) << "allocation " << k;
        for (int kind = 1; kind < static_cast<int>(qfd3d9::ObjectKind::Count); ++kind) {
            EXPECT_EQ(qfd3d9::LiveObjects(static_cast<qfd3d9::ObjectKind>(kind)), 0)
                << qfd3d9::ObjectKindName(static_cast<qfd3d9::ObjectKind>(kind)) << " after allocation " << k;
        }
        // Bounds the sweep, so a start that never succeeds fails the test instead of looping
        // forever.
        ASSERT_LT(k, 10000);
    }
    // At least one failure shows that start allocates at all, so the sweep tested something.
    EXPECT_GT(failures, 0);
    // Leaves the device started once more, after the successful start was stopped inside the loop.
    Start();
}
