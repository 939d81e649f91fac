/*
 * Tests the IDirect3D9 object under the selected profile: which SDK versions create it, what its
 * single default adapter reports about modes, formats, depth and device types, and what
 * CreateDevice accepts, refuses and writes back into the caller's parameters. D3D9Direct3D tests
 * use the fixture's d3d_, window_ and device_. The standalone tests call qfd3d9::TestStateReset
 * first and build their own objects. A profile chosen with qfd3d9::ProfileSelect still applies to
 * the next Direct3DCreate9 call, so tests that change profiles create a fresh object after each
 * selection.
 */
#include <set>
#include <tuple>

#include "tests/platform/d3d9/d3d9_fixture.h"

namespace {

using D3D9Direct3D = D3D9Fixture;

// Resets shared state first so a profile left selected by another test cannot change the result;
// 30 must be refused and 31 and 32 accepted.
TEST(D3D9Create, AcceptsOnlyKnownSdkVersions) {
    qfd3d9::TestStateReset();
    EXPECT_EQ(Direct3DCreate9(30), nullptr);
    for (UINT version : {31u, 32u}) {
        IDirect3D9* d3d = Direct3DCreate9(version);
        ASSERT_NE(d3d, nullptr);
        // A count of zero after one Release shows the caller held the only reference.
        EXPECT_EQ(d3d->Release(), 0u);
    }
}

TEST_F(D3D9Direct3D, DefaultProfileAdaptersAndModes) {
    EXPECT_EQ(d3d_->GetAdapterCount(), 1u);
    D3DDISPLAYMODE desktop;
    ASSERT_EQ(d3d_->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    EXPECT_EQ(desktop.Width, 1024u);
    EXPECT_EQ(desktop.Height, 768u);
    EXPECT_EQ(desktop.Format, D3DFMT_X8R8G8B8);
    // A format the adapter has no modes for reports a count of zero rather than an error.
    EXPECT_EQ(d3d_->GetAdapterModeCount(0, D3DFMT_A2R10G10B10), 0u);
    const UINT count = d3d_->GetAdapterModeCount(0, D3DFMT_R5G6B5);
    ASSERT_EQ(count, 7u);  // six modes and one repeat
    // Keyed on width, height and refresh rate, so the repeated entry collapses: seven enumerated
    // modes give six distinct keys.
    std::set<std::tuple<UINT, UINT, UINT>> seen;
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode;
        ASSERT_EQ(d3d_->EnumAdapterModes(0, D3DFMT_R5G6B5, i, &mode), D3D_OK);
        EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
        seen.insert({mode.Width, mode.Height, mode.RefreshRate});
    }
    EXPECT_EQ(seen.size(), 6u);
    D3DDISPLAYMODE mode;
    // An index equal to the count is one past the end and must be refused.
    EXPECT_EQ(d3d_->EnumAdapterModes(0, D3DFMT_R5G6B5, count, &mode), D3DERR_INVALIDCALL);
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(d3d_->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    // Read as a C string, so the description must be non-empty and terminated within 80
    // characters.
    EXPECT_GT(std::string(id.Description).size(), 0u);
    EXPECT_LT(std::string(id.Description).size(), 80u);
    // The default profile has one adapter, so index 1 does not exist.
    EXPECT_EQ(d3d_->GetAdapterIdentifier(1, 0, &id), D3DERR_INVALIDCALL);
}

TEST_F(D3D9Direct3D, FormatChecksFollowTheProfile) {
    struct Case {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT want;
    };
    // Paletted P8 and DXT1 are unavailable, D15S1 and D24X4S4 are not depth formats here, L8 may
    // be a texture but not a render target, and autogen on L8 gives the success code
    // D3DOK_NOAUTOGEN instead of an error.
    const Case cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_L8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_P8, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_CUBETEXTURE, D3DFMT_R5G6B5, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D15S1, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X4S4, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D16, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_L8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_L8, D3DOK_NOAUTOGEN},
        {D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_RENDERTARGET, D3DRTYPE_CUBETEXTURE, D3DFMT_R5G6B5, D3D_OK},
    };
    // Every case checks adapter 0 in HAL mode against an X8R8G8B8 adapter format, which matches
    // the default desktop.
    for (const Case& c : cases) {
        EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format), c.want)
            << "usage " << c.usage << " format " << c.format;
    }
    EXPECT_EQ(d3d_->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE), D3D_OK);
    EXPECT_EQ(d3d_->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, TRUE),
              D3DERR_NOTAVAILABLE);  // windowed needs the desktop format
    // In full screen an R5G6B5 adapter format is accepted because the adapter lists R5G6B5 modes.
    EXPECT_EQ(d3d_->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3D_OK);
    EXPECT_EQ(d3d_->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24S8), D3D_OK);
    // D15S1 fails here because it is not available at all, before any pairing with the target is
    // considered.
    EXPECT_EQ(d3d_->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D15S1),
              D3DERR_NOTAVAILABLE);
}

TEST_F(D3D9Direct3D, CreateDeviceWritesTheRealBackBufferBack) {
    // CreateDevice writes the chosen size, format and count back into pp, whatever
    // WindowedParameters asked for, so pp ends up describing the real back buffer.
    D3DPRESENT_PARAMETERS pp = WindowedParameters();
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device_),
              D3D_OK);
    EXPECT_EQ(pp.BackBufferWidth, 320u);  // the window's client size
    EXPECT_EQ(pp.BackBufferHeight, 240u);
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(pp.BackBufferCount, 1u);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 320u);
    // Usage must be exactly the render-target bit, with no others set.
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    // GetBackBuffer added a reference, which the test must drop.
    back->Release();
}

TEST_F(D3D9Direct3D, CreateDeviceRefusals) {
    struct Case {
        const char* what;
        DWORD flags;
        D3DFORMAT depth;
        D3DFORMAT backBuffer;
    };
    // Each case changes only its named field from the windowed parameters. D3DFMT_UNKNOWN leaves
    // the back buffer format to the desktop, so only the named field is wrong.
    const Case cases[] = {
        {"no vertex processing", 0, D3DFMT_D24S8, D3DFMT_UNKNOWN},
        {"pure device without the cap", D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, D3DFMT_D24S8,
         D3DFMT_UNKNOWN},
        {"unsupported depth", D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DFMT_D15S1, D3DFMT_UNKNOWN},
        {"back buffer unlike the desktop", D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DFMT_D24S8, D3DFMT_R5G6B5},
    };
    for (const Case& c : cases) {
        D3DPRESENT_PARAMETERS pp = WindowedParameters();
        pp.AutoDepthStencilFormat = c.depth;
        pp.BackBufferFormat = c.backBuffer;
        IDirect3DDevice9* device = nullptr;
        EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, c.flags, &pp, &device), D3DERR_INVALIDCALL) << c.what;
        // A refused creation must leave the output pointer null.
        EXPECT_EQ(device, nullptr);
    }
}

// 800 x 600 R5G6B5 at 75 Hz is one of the listed modes, so the device sets exactly that mode.
// Changing only the width to 801 matches no listed mode and is refused.
TEST_F(D3D9Direct3D, FullScreenNeedsAListedMode) {
    D3DPRESENT_PARAMETERS pp = WindowedParameters();
    pp.Windowed = FALSE;
    pp.SwapEffect = D3DSWAPEFFECT_FLIP;
    pp.BackBufferWidth = 800;
    pp.BackBufferHeight = 600;
    pp.BackBufferFormat = D3DFMT_R5G6B5;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.FullScreen_RefreshRateInHz = 75;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device_), D3D_OK);
    D3DDISPLAYMODE mode;
    device_->GetDisplayMode(0, &mode);
    EXPECT_EQ(mode.Width, 800u);
    EXPECT_EQ(mode.RefreshRate, 75u);
    IDirect3DDevice9* second = nullptr;
    pp.BackBufferWidth = 801;
    EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &second),
              D3DERR_INVALIDCALL);
}

// Each profile is selected and then checked through a fresh object. Checks use the last adapter,
// adapters - 1, which is never negative because every case has at least one adapter.
TEST(D3D9Profiles, ProfilesChangeWhatTheAdapterReports) {
    qfd3d9::TestStateReset();
    struct Case {
        qfd3d9::Profile profile;
        UINT adapters;
        bool hwtl;
        bool autoGen;
        D3DFORMAT desktop;
        bool p8;
    };
    const Case cases[] = {
        {qfd3d9::ProfileDefault(), 1, true, true, D3DFMT_X8R8G8B8, false},
        {qfd3d9::ProfileLegacy(), 1, false, false, D3DFMT_X8R8G8B8, false},
        {qfd3d9::Profile16BitDesktop(), 1, true, true, D3DFMT_R5G6B5, false},
        {qfd3d9::ProfilePalette(), 1, true, true, D3DFMT_X8R8G8B8, true},
        {qfd3d9::ProfileNoAutoGen(), 1, true, false, D3DFMT_X8R8G8B8, false},
        {qfd3d9::ProfileTwoAdaptersFirstFailing(), 2, true, true, D3DFMT_X8R8G8B8, false},
    };
    for (const Case& c : cases) {
        qfd3d9::ProfileSelect(c.profile);
        IDirect3D9* d3d = Direct3DCreate9(31);
        ASSERT_NE(d3d, nullptr);
        EXPECT_EQ(d3d->GetAdapterCount(), c.adapters) << c.profile.name;
        const UINT last = c.adapters - 1;
        D3DCAPS9 caps;
        // In the two-adapter profile, adapter 0 is the failing one and is checked separately
        // below, so caps come from adapter 1.
        ASSERT_EQ(d3d->GetDeviceCaps(last, D3DDEVTYPE_HAL, &caps), D3D_OK) << c.profile.name;
        EXPECT_EQ((caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0, c.hwtl) << c.profile.name;
        D3DDISPLAYMODE desktop;
        d3d->GetAdapterDisplayMode(last, &desktop);
        EXPECT_EQ(desktop.Format, c.desktop) << c.profile.name;
        // The profile's autogen flag maps to D3D_OK when autogen is supported and to
        // D3DOK_NOAUTOGEN when it is not. Both codes count as success.
        EXPECT_EQ(d3d->CheckDeviceFormat(last, D3DDEVTYPE_HAL, desktop.Format, D3DUSAGE_AUTOGENMIPMAP,
                                         D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
                  c.autoGen ? D3D_OK : D3DOK_NOAUTOGEN)
            << c.profile.name;
        // Only success or failure matters for P8, so SUCCEEDED folds the result to a bool.
        EXPECT_EQ(SUCCEEDED(d3d->CheckDeviceFormat(last, D3DDEVTYPE_HAL, desktop.Format, 0, D3DRTYPE_TEXTURE,
                                                   D3DFMT_P8)),
                  c.p8)
            << c.profile.name;
        if (c.adapters == 2) {
            EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3DERR_NOTAVAILABLE);
        }
        EXPECT_EQ(d3d->Release(), 0u);
    }
    // This profile is checked only for the identifier it reports.
    qfd3d9::ProfileSelect(qfd3d9::ProfileStreamOffsetQuirk());
    IDirect3D9* d3d = Direct3DCreate9(31);
    D3DADAPTER_IDENTIFIER9 id;
    d3d->GetAdapterIdentifier(0, 0, &id);
    EXPECT_EQ(id.VendorId, 0x1002u);
    EXPECT_EQ(id.DeviceId, 0x5157u);
    d3d->Release();
    // Resets again so later tests start from the default profile.
    qfd3d9::TestStateReset();
}

TEST_F(D3D9Direct3D, LegacyProfileNeedsSoftwareProcessing) {
    // The fixture's object was created under the default profile, so it is released and replaced
    // after the legacy profile is selected.
    d3d_->Release();
    qfd3d9::ProfileSelect(qfd3d9::ProfileLegacy());
    d3d_ = Direct3DCreate9(31);
    D3DPRESENT_PARAMETERS pp = WindowedParameters();
    IDirect3DDevice9* device = nullptr;
    // The legacy adapter lacks hardware transform and lighting, so hardware vertex processing is
    // refused and software processing is accepted.
    EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device_),
              D3D_OK);
    // The back buffer and depth surface (600 KB) come off the 32 MB, in whole MB.
    EXPECT_EQ(device_->GetAvailableTextureMem(), 31u << 20);
}

}  // namespace
