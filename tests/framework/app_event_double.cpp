// The framework's tests have no application: every shell event is left to
// the shell's defaults.
#include "graphics/shared/skel/win/skeleton.h"

std::int32_t HandleAppEvent(std::int32_t, void*) { return SKEL_RESULT_NOT_HANDLED; }
