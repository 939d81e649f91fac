// Fuzz target: the configuration reader over arbitrary bytes, twice. First
// with a builder that makes a recording handler for every section (aborts
// when a handler the reader hands back to the builder was never made by
// it); then with the framework's own builder on a started engine, so that
// the sections that build real objects (the game world with its physics
// settings, world files, collision triangles and planes; lights) read the
// same bytes, and the camera, the physics manager and the character
// profiles read theirs. After each input everything the second pass made is
// released and the engine's live blocks may not have grown.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/camera/camera.h"
#include "framework/characters/character_profile.h"
#include "framework/framework_globals.h"
#include "framework/input.h"
#include "framework/physics/physics_manager.h"
#include "framework/standard_application.h"
#include "framework/world/game_world.h"
#include "graphics/core/memory/memory_functions.h"
#include "graphics/core/memory/resources.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/world/world_plugin.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "graphics/shared/skel/win/skeleton_state.h"
#include "physics/src/core/body/src/body_def.h"
#include "physics/src/core/body/src/body_std.h"
#include "platform/win32/message_box.h"
#include "platform/win32/window.h"
#include "tests/framework/recording_config_builder.h"

namespace {

std::int64_t gLive = 0;
constexpr std::int32_t kArenaSize = 4 << 20;

void* Allocate(std::size_t size, std::uint32_t) {
    void* block = std::malloc(size ? size : 1);
    if (block) ++gLive;
    return block;
}
void Free(void* block) {
    if (block) --gLive;
    std::free(block);
}
void* Reallocate(void* block, std::size_t size, std::uint32_t) {
    void* grown = std::realloc(block, size ? size : 1);
    if (grown && !block) ++gLive;
    return grown;
}
void* ZeroAllocate(std::size_t count, std::size_t size, std::uint32_t) {
    void* block = std::calloc(count ? count : 1, size ? size : 1);
    if (block) ++gLive;
    return block;
}

bool StartEngine() {
    static bool started = [] {
        HWND window = qfwin32::WindowCreate(0, 0, 64, 64);
        gSkel.window.window = window;
        if (SkelInitEngine(window) != SKEL_RESULT_SUCCESS) return false;
        // The engine's image search path is made by its first use and kept.
        SkelSetTexturePath("models\\first.qfw");
        return true;
    }();
    return started;
}

// What the reader and the sections may say to the user.
bool KnownMessage(const std::string& text) {
    for (const char* known :
         {"attribute not found in", "Too much ", "Too many ", "Can not load world in file ", "Can not load '",
          "Attribute missing in 'Animation' definition", "animation definition not found in XML",
          "Texture not found : 'TARGET.BMP'", "Unrecognized camera mode.", "Empty camera switch sequence."}) {
        if (text.find(known) != std::string::npos) return true;
    }
    return false;
}

// Says why before aborting (libFuzzer then keeps the input).
[[noreturn]] void Fail(const char* why, const char* detail) {
    std::fprintf(stderr, "config_reader: %s%s\n", why, detail);
    std::abort();
}

}  // namespace

std::int32_t HandleAppEvent(std::int32_t event, void* data) {
    if (event == SKEL_EVENT_MEMORY_FUNCTIONS) {
        *static_cast<QfMemoryFunctions*>(data) = QfMemoryFunctions{Allocate, Free, Reallocate, ZeroAllocate};
        return SKEL_RESULT_SUCCESS;
    }
    if (event == SKEL_EVENT_ATTACH_PLUGINS) {
        return QfWorldPluginAttach() && QfCollisionPluginAttach() && QfpBodyStdPluginAttach() ? SKEL_RESULT_SUCCESS
                                                                                              : SKEL_RESULT_FAIL;
    }
    return SKEL_RESULT_NOT_HANDLED;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gDebugLevel = 0;
    gErrorShown = false;
    qfwin32::MessageBoxReset();
    {
        frameworktest::RecordingConfigBuilder builder;
        CStandardApplication application("config.xml", &builder);
        CMemoryConfigSource source(reinterpret_cast<const char*>(data), size);
        application.LoadConfigFrom(source);
        if (builder.unknownCloses != 0) Fail("a section closed that the builder never opened", "");
    }
    if (!StartEngine()) std::abort();
    // An earlier input may have left the resources arena empty (size 0, or
    // one too large to allocate): every input starts from the same arena.
    QfResourcesSetArenaSize(kArenaSize);
    const std::int64_t live = gLive;
    {
        CStandardApplication application("config.xml");
        CMemoryConfigSource source(reinterpret_cast<const char*>(data), size);
        application.LoadConfigFrom(source);
    }
    delete gWorld;
    gWorld = nullptr;
    delete gCamera;
    gCamera = nullptr;
    CPhysicsManager::Destroy();
    DestroyCharacterProfiles();
    CInput::DestroyInstance();
    // Nothing an input made may stay (the engine may free what it kept
    // from before, such as freelist blocks emptied by the input).
    if (gLive > live) Fail("engine blocks left behind", "");
    for (const auto& box : qfwin32::MessageBoxes()) {
        if (!KnownMessage(box.text)) Fail("an unexpected message: ", box.text.c_str());
    }
    return 0;
}
