/*
 * Checks which display drivers ScreenDrivers lists for each combination of DISPLAY,
 * WAYLAND_DISPLAY and XDG_RUNTIME_DIR, passed as strings where null means unset.
 */
#include "platform/win32/window/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Win32Screen, OnlyTheDisplayServersTheEnvironmentNamesAreTried) {
    struct Case {
        const char* display;
        const char* wayland;
        const char* runtimeDir;
        const char* drivers;
    };
    // An empty string counts as unset. A Wayland name without a slash needs a non-empty runtime
    // folder; an absolute path such as /tmp/wayland-sock does not. When both servers qualify, the
    // order is x11 then wayland.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, ""},
        {"", "", "", ""},
        {":0", nullptr, nullptr, "x11"},
        {":77", nullptr, "/run/user/0", "x11"},
        {nullptr, "wayland-0", "/run/user/0", "wayland"},
        // Without the runtime folder a socket named by its file name cannot
        // be found: trying would only print the Wayland library's complaint.
        {nullptr, "wayland-0", nullptr, ""},
        {nullptr, "wayland-0", "", ""},
        {":77", "wayland-0", nullptr, "x11"},
        {nullptr, "/tmp/wayland-sock", nullptr, "wayland"},
        {":0", "wayland-0", "/run/user/0", "x11,wayland"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(qfwin32::ScreenDrivers(c.display, c.wayland, c.runtimeDir)), c.drivers)
            << "DISPLAY=" << (c.display ? c.display : "(unset)") << " WAYLAND_DISPLAY="
            << (c.wayland ? c.wayland : "(unset)") << " XDG_RUNTIME_DIR=" << (c.runtimeDir ? c.runtimeDir : "(unset)");
    }
}

}  // namespace
