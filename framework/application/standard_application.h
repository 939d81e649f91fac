// The application base class: the one object that answers the shell's
// events. It starts the graphics engine with the framework's plug-ins,
// reads "config.xml" (top-level section names choose which object is made
// and which object receives the elements inside the section;
// config_builder.h makes the objects), builds the framework's singletons,
// runs one frame per idle event in a fixed order of steps (frame_loop.cpp)
// and tears everything down in reverse (engine_start.cpp). The game derives
// one class from it and fills in Init, Update, Render, Terminate and
// GetTitle; it is also the handler of the "Application" section
// (StartElement).
//
// After the first error box (ShowErrorMessage) no frame runs: idle events
// do nothing while the window stays until it is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/application/app_trace.h"
#include "framework/config/config_builder.h"
#include "framework/config/config_source.h"
#include "framework/config/xml_element_handler.h"
#include "platform/win32/win32_types.h"

class CLight;

class CStandardApplication : public IXmlElementHandler {
public:
    // The longest step handed to the updates, in seconds; the frame-rate
    // counter sees the true elapsed time.
    static constexpr float kMaxTimeStep = 0.0333f;
    // The default window size.
    static constexpr std::int32_t kDefaultWidth = 640;
    static constexpr std::int32_t kDefaultHeight = 480;
    // Bytes read from the file per piece. The pieces are gathered and the
    // parser gets the whole text at once: fed piece by piece it scans a long
    // token again with every piece.
    static constexpr int kConfigPieceSize = 1024;
    // The largest configuration read: the game's is some 12 kilobytes.
    static constexpr std::size_t kLargestConfig = std::size_t{1} << 20;
    // The deepest elements nest in a configuration the sections read.
    static constexpr int kDeepestConfigElement = 32;
    // The largest resources arena a configuration may ask for: the game
    // uses 8 megabytes.
    static constexpr std::int32_t kLargestResourcesArena = 64 << 20;

    // The configuration file's name; the builder defaults to the framework's
    // own (tests hand a double; the caller keeps it alive). Clears the
    // framework's globals.
    explicit CStandardApplication(const char* configFileName = "config.xml",
                                  IConfigSectionBuilder* builder = nullptr);
    ~CStandardApplication() override;
    CStandardApplication(const CStandardApplication&) = delete;
    CStandardApplication& operator=(const CStandardApplication&) = delete;

    // The game's part. Init runs once the engine and the configuration are
    // up (its answer is not looked at); Update once per frame unless the
    // game is paused, with the capped step; Render inside the camera's
    // update; Terminate before the framework's shut-down.
    virtual bool Init() = 0;
    virtual void Update(float timeStep) = 0;
    virtual void Render() = 0;
    virtual void Terminate() = 0;
    virtual const char* GetTitle() const = 0;

    // A shell event: 1 (success), 0 (failure) or 2 (not handled, the shell
    // applies its default). A failing engine start ends the process with
    // code 0 from inside SKEL_EVENT_INIT_ENGINE (ExitProcess: the shell's
    // exit clean-up destroys the window and restores the timer).
    virtual std::int32_t HandleEvent(std::int32_t event, void* data);

    // The world family, collision, particles, animation, hierarchies,
    // skinning, splines, material effects and the physics body link, in that
    // order; false at the first that fails. The Direct3D 9 skin renderer is
    // installed first, so that skinned atomics are drawn posed.
    static bool AttachEnginePlugins();
    // The shell's globals, a 640 x 480 client area where none was set and the
    // game's title. 1.
    std::int32_t InitWindowSettings();
    // The main window and its instance, kept in the framework's globals; the
    // game calls it first in its Init.
    static void SetHwnd(HWND window);

    // Engine start, configuration, the configured objects' checks, the
    // default lights and the font; false only when the engine did not
    // start ("Error initializing Quillforge." on the debugger output).
    bool InitEngine(HWND window);
    // One frame: time step, input, camera keys, the game, the world, the
    // panel, the camera, the physics manager, the sparks, the frame-rate
    // counter, then RenderFrame.
    void UpdateFrame();
    void RenderFrame();
    // Everything the framework made, released in reverse, then the engine
    // stopped. 1.
    std::int32_t Shutdown();

    // Reads the configuration file. A missing file, something else at its
    // name (a folder, a pipe: the box says which), or a file larger than
    // kLargestConfig, shows its error box and answers false; malformed XML,
    // or elements nested deeper than kDeepestConfigElement, stop the reading,
    // keeping what was built (true), with an error line naming the file and
    // the place.
    bool LoadConfig();
    // The same over any source (the file's pieces are read the same way).
    bool LoadConfigFrom(IConfigSource& source);
    // The two parser callbacks.
    void OnConfigStartElement(const char* name, const char** attributes);
    void OnConfigEndElement(const char* name);

    // Whether a configuration was read, whole or in part (false when none
    // was there, it was refused before its text was parsed, or its text
    // broke before its first element: an empty file).
    bool ConfigRead() const { return m_ConfigRead; }
    int ResourcesArenaSize() const { return m_ResourcesArenaSize; }
    float WorldScale() const { return m_WorldScale; }
    CLight* DefaultAmbientLight() const { return m_DefaultAmbient; }
    CLight* DefaultDirectionalLight() const { return m_DefaultDirectional; }
    // What the start-up, the frame and the shut-down report, step by step,
    // and the frame's sections (null: nothing). Not owned; the application
    // forgets it as it goes.
    void SetTrace(IAppTrace* trace);
    // An error box stops every frame, and the window stays until closed. In
    // a window on the screen the box is only recorded (the program prints
    // it at the end), so the user would face a still window and no reason:
    // with this set, the first idle event after an error box ends the run
    // as Escape does.
    void SetEndAfterErrorBox(bool on) { m_EndAfterErrorBox = on; }

private:
    void OpenSection(EConfigSection section, const char* name, const char** attributes);
    // "RessourceArena": its size, when given and within what the game uses.
    void ReadResourcesArenaSize(const char** attributes);
    // "Scale": its value, when it is a finite number above 0 (a text that
    // does not read as a number keeps the scale as it was).
    void ReadWorldScale(const char** attributes);
    void CloseSection();
    void AddDefaultLights();
    void ReleaseDefaultLights();
    void Trace(EAppStep step, float value = 0.0f) {
        if (m_Trace != nullptr) m_Trace->Step(step, value);
    }

    // Fields in order.
    IXmlElementHandler* m_SectionHandler = nullptr;  // null between sections
    std::int32_t m_ResourcesArenaSize = 0x800000;
    std::string m_ConfigFileName;
    float m_WorldScale = 1.0f;
    CLight* m_DefaultAmbient = nullptr;
    CLight* m_DefaultDirectional = nullptr;
    bool m_FirstFrame = true;
    std::uint32_t m_PreviousTime = 0;  // milliseconds
    bool m_InGraphicsGlobalSettings = false;
    IXmlElementHandler* m_Light = nullptr;  // the light being configured

    // Bookkeeping.
    int m_ConfigDepth = 0;        // elements open while the file is parsed
    void* m_ConfigParser = nullptr;  // the parser while the file is parsed
    bool m_ConfigRead = false;
    EConfigSection m_Section = EConfigSection::None;
    CStandardConfigBuilder m_StandardBuilder;
    IConfigSectionBuilder* m_Builder;
    IAppTrace* m_Trace = nullptr;
    bool m_EndAfterErrorBox = false;
};
