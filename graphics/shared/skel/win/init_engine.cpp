// Starting and stopping the graphics engine, undoing what was done when a
// step fails.
#include "graphics/shared/skel/win/skeleton_engine.h"
#include "graphics/shared/skel/win/skeleton_state.h"

namespace {

constexpr std::int32_t kResourcesArenaSize = 0x400000;  // 4 MiB

// SKEL_RESULT_NOT_HANDLED counts as success, so an event nobody answers does not stop start-up.
bool Succeeded(std::int32_t result) { return result != SKEL_RESULT_FAIL; }

// A per-dictionary callback for the engine's dictionary walk; it answers the dictionary it was
// given.
QfTexDictionary* DestroyDictionary(QfTexDictionary* dictionary, void*) {
    SkelGetEngineFunctions()->texDictionaryDestroy(dictionary);
    return dictionary;
}

}  // namespace

// Each failing step undoes the steps already done, in the reverse of their order: file manager,
// charset, stop, close, term.
std::int32_t SkelInitEngine(HWND window) {
    const SkelEngineFunctions& engine = *SkelGetEngineFunctions();
    // The platform handler fills gSkel.memoryFunctions here, and the engine is then initialised
    // with that table.
    if (!Succeeded(SkelDispatchEvent(SKEL_EVENT_MEMORY_FUNCTIONS, &gSkel.memoryFunctions))) {
        return SKEL_RESULT_FAIL;
    }
    if (!engine.init(&gSkel.memoryFunctions, 0, kResourcesArenaSize)) return SKEL_RESULT_FAIL;
    SkelDispatchEvent(SKEL_EVENT_ENGINE_INITIALISED, nullptr);

    // Plug-ins may have attached themselves before failing: terminate the
    // engine so that what they registered is released.
    if (!Succeeded(SkelDispatchEvent(SKEL_EVENT_ATTACH_PLUGINS, nullptr)) ||
        !Succeeded(SkelDispatchEvent(SKEL_EVENT_PLUGINS_ATTACHED, nullptr))) {
        engine.term();
        return SKEL_RESULT_FAIL;
    }

    // The engine's open is handed the address of this global, which holds the window handle.
    gSkel.openRecord = window;
    if (!engine.open(&gSkel.openRecord)) {
        engine.term();
        return SKEL_RESULT_FAIL;
    }
    if (!Succeeded(SkelDispatchEvent(SKEL_EVENT_SELECT_DEVICE, window)) || !engine.start()) {
        engine.close();
        engine.term();
        return SKEL_RESULT_FAIL;
    }
    // The answer is ignored: start-up goes on even when a format cannot be registered.
    SkelDispatchEvent(SKEL_EVENT_REGISTER_IMAGE_FORMATS, nullptr);
    if (!engine.charsetOpen()) {
        engine.stop();
        engine.close();
        engine.term();
        return SKEL_RESULT_FAIL;
    }
    if (!engine.fsManagerOpen(-1)) {
        engine.charsetClose();
        engine.stop();
        engine.close();
        engine.term();
        return SKEL_RESULT_FAIL;
    }
    if (!engine.initFileSystem()) {
        // Closing the manager also closes the file systems registered so far.
        engine.fsManagerClose();
        engine.charsetClose();
        engine.stop();
        engine.close();
        engine.term();
        return SKEL_RESULT_FAIL;
    }
    return SKEL_RESULT_SUCCESS;
}

// Undoes SkelInitEngine's steps in reverse, destroying every texture dictionary after the charset
// closes and before the file manager and the engine shut down.
void SkelTermEngine() {
    const SkelEngineFunctions& engine = *SkelGetEngineFunctions();
    engine.charsetClose();
    engine.texDictionaryForEach(DestroyDictionary, nullptr);
    engine.fsManagerClose();
    engine.stop();
    engine.close();
    engine.term();
}
