// Event dispatch: the platform handler, then the application, then the
// shell's default.
#include <cstdlib>
#include <cstring>

#include "graphics/shared/skel/win/skeleton_state.h"

namespace {

// The shell's own answer to an event, reached only when both the platform handler and the
// application answered SKEL_RESULT_NOT_HANDLED; events it does not know stay unhandled.
std::int32_t DefaultEvent(std::int32_t event, void* data) {
    switch (event) {
    case SKEL_EVENT_ARGUMENT:
        // An argument nobody handled is sent again as an open-file event through the whole chain,
        // so the application can take it as a file; that answer is ignored.
        SkelDispatchEvent(SKEL_EVENT_OPEN_FILE, data);
        return SKEL_RESULT_SUCCESS;
    case SKEL_EVENT_ENGINE_INITIALISED: return SKEL_RESULT_SUCCESS;
    case SKEL_EVENT_REGISTER_IMAGE_FORMATS: return SkelRegisterImageFormats();
    case SKEL_EVENT_INIT_ENGINE: return SkelInitEngine(static_cast<HWND>(data));
    case SKEL_EVENT_TERM_ENGINE:
        SkelTermEngine();
        return SKEL_RESULT_SUCCESS;
    case SKEL_EVENT_SELECT_DEVICE: return SkelSelectDevice();
    case SKEL_EVENT_INIT_PLATFORM: return SkelInitGlobals();
    case SKEL_EVENT_TERM_PLATFORM:
        // Undoes the timeBeginPeriod made in SkelInitGlobals, with the same minimum period.
        timeEndPeriod(gSkel.timeCaps.wPeriodMin);
        return SKEL_RESULT_SUCCESS;
    case SKEL_EVENT_PRE_INIT_ARGUMENT:
        // "-vms" is accepted and changes nothing further.
        return data != nullptr && std::strcmp(static_cast<const char*>(data), "-vms") == 0
                   ? SKEL_RESULT_SUCCESS
                   : SKEL_RESULT_FAIL;
    default: return SKEL_RESULT_NOT_HANDLED;
    }
}

}  // namespace

// The lambdas adapt the C allocators to the table's signatures by dropping the trailing hint
// argument.
std::int32_t SkelPlatformEventHandler(std::int32_t event, void* data) {
    if (event == SKEL_EVENT_MEMORY_FUNCTIONS && data != nullptr) {
        QfMemoryFunctions* table = static_cast<QfMemoryFunctions*>(data);
        table->allocate = [](size_t size, uint32_t) { return std::malloc(size); };
        table->free = std::free;
        table->reallocate = [](void* block, size_t size, uint32_t) { return std::realloc(block, size); };
        table->zeroAllocate = [](size_t count, size_t size, uint32_t) { return std::calloc(count, size); };
    }
    return SKEL_RESULT_NOT_HANDLED;
}

// Each stage's answer is final unless it is SKEL_RESULT_NOT_HANDLED, in which case the next stage
// is tried.
std::int32_t SkelDispatchEvent(std::int32_t event, void* data) {
    std::int32_t result = SkelPlatformEventHandler(event, data);
    if (result != SKEL_RESULT_NOT_HANDLED) return result;
    result = HandleAppEvent(event, data);
    // Set after the application has seen the quit event, whatever it answered, and before the
    // default runs.
    if (event == SKEL_EVENT_QUIT) gSkel.quit = true;
    if (result != SKEL_RESULT_NOT_HANDLED) return result;
    return DefaultEvent(event, data);
}
