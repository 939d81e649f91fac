// The framework's tests have no application: every shell event is left to
// the shell's defaults unless a test sets a hook.
#include "graphics/shared/skel/win/skeleton.h"
#include "tests/framework/app_event_hook.h"

namespace frameworktest {

std::function<std::int32_t(std::int32_t, void*)>& AppEventHook() {
    static std::function<std::int32_t(std::int32_t, void*)> hook;
    return hook;
}

}  // namespace frameworktest

std::int32_t HandleAppEvent(std::int32_t event, void* data) {
    if (frameworktest::AppEventHook()) return frameworktest::AppEventHook()(event, data);
    return SKEL_RESULT_NOT_HANDLED;
}
