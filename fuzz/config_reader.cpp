// Fuzz target: the configuration reader over arbitrary bytes, twice. First
// with a builder that makes a recording handler for every section (aborts
// when a handler the reader hands back to the builder was never made by
// it); then with the framework's own builder on a started engine, so that
// the sections that build real objects (the game world with its physics
// settings, world files, collision triangles and planes; lights; the
// level's furniture; the heads-up panel, whose pictures are missing here)
// read the same bytes. The second pass runs in a scratch folder holding a
// small generated level as "models/arena.qfw" (the world file the seeds
// name), the camera's and pointer's pictures, the crate and ball clumps,
// the furniture's button and lift clumps and the particle picture, so that
// what the sections name really loads. A reading that showed no error box
// then runs the game world's first frames. After each input everything the
// second pass made is released in the order the application shuts down,
// and the engine's live blocks may not have grown.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "framework/camera/camera.h"
#include "framework/characters/character_profile.h"
#include "framework/application/framework_globals.h"
#include "framework/hud/hud.h"
#include "framework/input/input.h"
#include "framework/application/standard_application.h"
#include "tests/framework/config_only_application.h"
#include "framework/physics/physics_manager.h"
#include "framework/world/game_world.h"
#include "graphics/core/memory/memory_functions.h"
#include "graphics/core/memory/resources.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/world/world_plugin.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "graphics/shared/skel/win/skeleton_state.h"
#include "physics/body/body_std.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/message_box.h"
#include "platform/win32/window/window.h"
#include "tests/framework/config/recording_config_builder.h"
#include "tools/framework_content/framework_pictures.h"
#include "tools/framework_content/furniture_content.h"
#include "tools/framework_content/physics_content.h"
#include "tools/level_generator/level_description.h"
#include "tools/level_generator/level_file.h"

namespace {

std::int64_t gLive = 0;
constexpr std::int32_t kArenaSize = 4 << 20;
constexpr int kFrames = 3;
constexpr float kFrameStep = 0.0333f;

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

// A floor, a wall and a prop: every part of a world file the game world
// reads.
constexpr char kLevel[] =
    "level arena\ngrid 4\nmaterial stone tiles 808080 404040 2\n"
    "floor stone -8 -8 8 8\nwall stone 2 -4 2.5 4 3\nprop stone -4 0 1 1 1 0\n";

std::filesystem::path gScratch;

void RemoveScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(gScratch, ignored);
}

bool MakeLevel() {
    gScratch = std::filesystem::temp_directory_path() / ("qf_fuzz_config_" + std::to_string(::getpid()));
    std::error_code code;
    std::filesystem::create_directories(gScratch / "models", code);
    if (code) return false;
    std::filesystem::current_path(gScratch, code);
    if (code) return false;
    std::atexit(RemoveScratch);
    qflevel::LevelDescription level;
    qflevel::GeneratedLevel generated;
    std::string error;
    if (!qflevel::ParseLevel(kLevel, &level, &error) || !qflevel::GenerateLevel(level, &generated, &error) ||
        !qflevel::SaveLevel(generated, "models", level.name, &error)) {
        return false;
    }
    const QfVector3 crate{qfcontent::kCrateHalfSize, qfcontent::kCrateHalfSize, qfcontent::kCrateHalfSize};
    const struct {
        const char* path;
        std::vector<std::uint8_t> bytes;
    } files[] = {{"models/textures/target.bmp", qfcontent::TargetBmp()},
                 {"models/textures/pointer.bmp", qfcontent::PointerBmp()},
                 {"models/crate.qfm", qfcontent::CrateClump(crate)},
                 {"models/ball.qfm", qfcontent::BallClump(qfcontent::kBallRadius)}};
    std::filesystem::create_directories("models/textures", code);
    for (const auto& file : files) {
        std::ofstream out(file.path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
        if (!out) return false;
    }
    // The teleporters' glowing particles.
    if (!qfcontent::WriteParticlePng("models/textures/particle.png")) return false;
    for (const qfcontent::ClumpFile& clump : qfcontent::FurnitureClumps()) {
        std::ofstream out(clump.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(clump.bytes.data()), static_cast<std::streamsize>(clump.bytes.size()));
        if (!out) return false;
    }
    return true;
}

bool StartEngine() {
    static bool started = [] {
        HWND window = qfwin32::WindowCreate(0, 0, 64, 64);
        gSkel.window.window = window;
        if (SkelInitEngine(window) != SKEL_RESULT_SUCCESS) return false;
        if (!MakeLevel()) return false;
        // The engine's image search path is made by its first use and kept.
        SkelSetTexturePath("models\\first.qfw");
        return true;
    }();
    return started;
}

// What the reader and the sections may say to the user: every message
// tells what to fix.
bool KnownMessage(const std::string& text) {
    for (const char* known : {"your XML file", "Please increase MAX_", "please check your data", "Please check your data",
                              "Texture not found : '", "Texture '"}) {
        if (text.find(known) != std::string::npos) return true;
    }
    return false;
}

// What the application's shut-down releases of what the sections made.
void ReleaseSections() {
    if (gCamera != nullptr) {
        if (gWorld != nullptr) gWorld->RemoveCamera(gCamera);
        gCamera->Destroy();
        delete gCamera;
        gCamera = nullptr;
    }
    delete gHud;
    gHud = nullptr;
    DestroyCharacterProfiles();
    CPhysicsManager::Destroy();
    CInput::DestroyInstance();
    delete gWorld;
    gWorld = nullptr;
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
    // A broken input leaves its error line: the log stays one input long.
    qfwin32::DebugOutputToStderr(false);
    qfwin32::DebugOutputClear();
    {
        frameworktest::RecordingConfigBuilder builder;
        frameworktest::CConfigOnlyApplication application("config.xml", &builder);
        CMemoryConfigSource source(reinterpret_cast<const char*>(data), size);
        application.LoadConfigFrom(source);
        if (builder.unknownCloses != 0) std::abort();
    }
    if (!StartEngine()) std::abort();
    // An earlier input may have left the resources arena empty (size 0, or
    // one too large to allocate): every input starts from the same arena.
    QfResourcesSetArenaSize(kArenaSize);
    const std::int64_t live = gLive;
    {
        frameworktest::CConfigOnlyApplication application("config.xml");
        CMemoryConfigSource source(reinterpret_cast<const char*>(data), size);
        application.LoadConfigFrom(source);
        // The game's first frames, as it runs them only after a reading that
        // showed no error: doors build, lifts move, collision shapes are
        // made, the physics world steps.
        if (gWorld != nullptr && !gErrorShown) {
            for (int frame = 0; frame < kFrames; ++frame) gWorld->Update(kFrameStep);
        }
    }
    ReleaseSections();
    // Nothing an input made may stay (the engine may free what it kept
    // from before, such as freelist blocks emptied by the input).
    if (gLive > live) std::abort();
    for (const auto& box : qfwin32::MessageBoxes()) {
        if (!KnownMessage(box.text)) {
            std::fprintf(stderr, "a message that tells nothing to fix: \"%s\"\n", box.text.c_str());
            std::abort();
        }
    }
    return 0;
}
