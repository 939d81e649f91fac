/*
 * Loads the generated world as the game does. It switches the working folder to the world file's
 * folder, starts the graphics engine on a small window, builds the global game world at the given
 * scale, and loads the file by its bare name. It then returns to the previous folder. The window,
 * gSkel's window and gWorld are shared global state. The destructor deletes the world, stops the
 * engine and destroys the window, in that order.
 */
#include "tools/ai_content/generated_world.h"

#include <filesystem>

#include "framework/application/framework_globals.h"
#include "framework/world/game_world.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "graphics/shared/skel/win/skeleton_state.h"
#include "platform/win32/message_box.h"
#include "platform/win32/window/window.h"

namespace qfaicontent {

namespace {

// Prefers the text of the first message box the engine raised over the fallback text.
std::string FirstMessage(const char* otherwise) {
    const auto& boxes = qfwin32::MessageBoxes();
    return boxes.empty() ? std::string(otherwise) : boxes.front().text;
}

}  // namespace

bool GeneratedWorld::Open(const std::string& worldPath, float scale, std::string* error) {
    // The engine's files are the working folder's, as the game's are its
    // content folder's: the world is loaded from its own folder.
    const std::filesystem::path path = std::filesystem::absolute(worldPath);
    // The error_code overloads report a failure to change folder instead of throwing.
    std::error_code unentered;
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(path.parent_path(), unentered);
    if (unentered) {
        *error = "cannot enter its folder: " + unentered.message();
        return false;
    }
    // A 64 by 64 window at the origin gives the engine something to start on.
    HWND window = qfwin32::WindowCreate(0, 0, 64, 64);
    m_window = window;
    gSkel.window.window = window;
    m_engine = SkelInitEngine(window) == SKEL_RESULT_SUCCESS;
    bool loaded = false;
    if (m_engine) {
        // The world is created only if the engine started; otherwise `loaded` stays false.
        gWorld = new CGameWorld(scale);
        loaded = gWorld->LoadWorldFile(path.filename().string().c_str(), kWorldDrawNormal);
    }
    // The world is held whole; the caller's paths stay the caller's.
    std::filesystem::current_path(home, unentered);
    // The previous folder is restored on both success and failure before the result is reported;
    // the error from restoring it is ignored.
    if (!loaded) *error = FirstMessage(m_engine ? "the world does not load" : "the engine did not start");
    return loaded;
}

float GeneratedWorld::Scale() const { return gWorld != nullptr ? gWorld->GetWorldScale() : 0.0f; }

GeneratedWorld::~GeneratedWorld() {
    delete gWorld;
    gWorld = nullptr;
    if (m_engine) SkelTermEngine();
    if (m_window != nullptr) qfwin32::WindowDestroy(static_cast<HWND>(m_window));
}

}  // namespace qfaicontent
