// The application behind HandleAppEvent in the framework's tests: every
// shell event goes to the hook when one is set, else to the shell's
// defaults.
#pragma once

#include <cstdint>
#include <functional>

namespace frameworktest {

std::function<std::int32_t(std::int32_t, void*)>& AppEventHook();

}  // namespace frameworktest
