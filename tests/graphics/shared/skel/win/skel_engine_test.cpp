// The shell's services over the real engine: start and stop, file systems,
// the texture path, dropped files, cameras, debugger messages and native
// paths.
#include <cstring>
#include <string>
#include <vector>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/images/image_format.h"
#include "graphics/core/images/image_module.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/toolkits/bmp_reader.h"
#include "graphics/toolkits/fs_manager.h"
#include "graphics/toolkits/png_reader.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/diagnostics/fault_injection.h"
#include "platform/win32/window/cursor.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/window/drag_drop.h"
#include "platform/win32/headless.h"
#include "platform/win32/process.h"
#include "tests/graphics/shared/skel/win/skel_engine.h"

namespace {

using skeltest::SkelEngineTest;

std::string Root(const char* name) {
    QfFileSystem* fs = QfFsManagerFindByName(name);
    return fs == nullptr ? std::string("<none>") : std::string(fs->root);
}

// Walks the image module's linked list of formats and matches the extension against each format's
// lowerForm with its first character skipped; it returns nullptr when no format matches.
QfImageFileReader ReaderOf(const char* extension) {
    for (QfImageFormat* f = QfImageModuleData()->formats; f != nullptr; f = f->next) {
        if (std::strcmp(f->lowerForm + 1, extension) == 0) return f->reader;
    }
    return nullptr;
}

// Starting the engine leaves the bmp and png readers registered and a "unc" file system as the
// default, rooted at the current directory plus a trailing backslash. It also shows exactly one
// device dialog, closed with result 1, after both combo boxes (ids 1000 and 1001) were filled.
TEST_F(SkelEngineTest, StartingRegistersTheImageReadersAndTheCurrentDirectory) {
    EXPECT_EQ(ReaderOf("bmp"), QfImageReadBmp);
    EXPECT_EQ(ReaderOf("png"), QfImageReadPng);
    char directory[4096];
    ASSERT_GT(GetCurrentDirectoryA(sizeof(directory), directory), 0u);
    EXPECT_EQ(Root("unc"), std::string(directory) + "\\");
    EXPECT_EQ(QfFsManagerGetDefault(), QfFsManagerFindByName("unc"));
    const auto& dialogs = qfwin32::Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].result, 1);
    EXPECT_FALSE(dialogs[0].combos.at(1000).items.empty());
    EXPECT_FALSE(dialogs[0].combos.at(1001).items.empty());
}

// Starts only the engine core and the file-system manager, without SkelInitEngine, so
// SkelInitFileSystem can be driven alone. The base SetUp runs first because it resets the counters
// and makes the window. TearDown closes the manager before the engine, and then the base checks
// for leaks.
class SkelFileSystemTest : public SkelEngineTest {
protected:
    bool StartInSetUp() override { return false; }
    void SetUp() override {
        SkelEngineTest::SetUp();
        // The counting functions make the base TearDown's live-block check cover what the engine
        // core allocates here.
        ASSERT_NE(QfEngineInit(&functions_, 0, 0), 0);
        ASSERT_NE(QfFsManagerOpen(-1), 0);
    }
    void TearDown() override {
        QfFsManagerClose();
        QfEngineTerm();
        SkelEngineTest::TearDown();
    }
    QfMemoryFunctions functions_ = QfCountingAllocator::Functions();
};

// Only the fixed (C), CD-ROM (D) and remote (Z) drives get a file system, named by the letter with
// root "X:". The removable, no-root and unknown drives get none. The current directory is on D, so
// D's file system, not "unc", becomes the default.
TEST_F(SkelFileSystemTest, DrivesFromBToZWithARootGetAFileSystemAndTheCurrentOneIsTheDefault) {
    qfwin32::CurrentDirectoryOverride("D:\\games\\skirmhold");
    qfwin32::DriveSet('A', DRIVE_REMOVABLE);
    qfwin32::DriveSet('C', DRIVE_FIXED);
    qfwin32::DriveSet('D', DRIVE_CDROM);
    qfwin32::DriveSet('E', DRIVE_NO_ROOT_DIR);
    qfwin32::DriveSet('F', DRIVE_UNKNOWN);
    qfwin32::DriveSet('Z', DRIVE_REMOTE);
    ASSERT_EQ(SkelInitFileSystem(), SKEL_RESULT_SUCCESS);
    EXPECT_EQ(Root("unc"), "D:\\games\\skirmhold\\");
    EXPECT_EQ(Root("A"), "<none>");
    EXPECT_EQ(Root("C"), "C:");
    EXPECT_EQ(Root("D"), "D:");
    EXPECT_EQ(Root("E"), "<none>");
    EXPECT_EQ(Root("F"), "<none>");
    EXPECT_EQ(Root("Z"), "Z:");
    EXPECT_EQ(QfFsManagerGetDefault(), QfFsManagerFindByName("D"));
}

// The lower-case "c" of the directory still picks the file system registered as "C", while the
// "unc" root keeps the case as given.
TEST_F(SkelFileSystemTest, ALowerCaseDriveLetterStillChoosesItsDrive) {
    qfwin32::CurrentDirectoryOverride("c:\\x");
    qfwin32::DriveSet('C', DRIVE_FIXED);
    ASSERT_EQ(SkelInitFileSystem(), SKEL_RESULT_SUCCESS);
    EXPECT_EQ(Root("unc"), "c:\\x\\");
    EXPECT_EQ(QfFsManagerGetDefault(), QfFsManagerFindByName("C"));
}

// Each directory is "/" plus length-1 'd's, so its length is exactly c.length. A successful root
// is one longer because of the appended separator. For example, 258 characters plus the separator
// plus the terminator make 260, which is accepted, while 259 fails and leaves no "unc" registered.
TEST_F(SkelFileSystemTest, TheDirectoryMustLeaveRoomForTheSeparatorAndTheTerminator) {
    const struct {
        std::size_t length;
        bool ok;
    } cases[] = {{1, true}, {257, true}, {258, true}, {259, false}, {260, false}, {1000, false}};
    for (const auto& c : cases) {
        // Reopening the manager for each case empties it; otherwise a second successful case would
        // fail on the already registered names.
        QfFsManagerClose();
        ASSERT_NE(QfFsManagerOpen(-1), 0);
        qfwin32::CurrentDirectoryOverride(std::string("/").append(c.length - 1, 'd'));
        EXPECT_EQ(SkelInitFileSystem(), c.ok ? SKEL_RESULT_SUCCESS : SKEL_RESULT_FAIL) << c.length;
        if (c.ok) EXPECT_EQ(Root("unc").size(), c.length + 1);
        else EXPECT_EQ(QfFsManagerFindByName("unc"), nullptr);
    }
}

TEST_F(SkelFileSystemTest, AFileSystemThatCannotBeMadeFailsTheCall) {
    // A drive whose name is already taken cannot be registered again.
    qfwin32::CurrentDirectoryOverride("/work");
    qfwin32::DriveSet('D', DRIVE_FIXED);
    // The first call works on the empty manager, and the second returns SKEL_RESULT_FAIL.
    ASSERT_EQ(SkelInitFileSystem(), SKEL_RESULT_SUCCESS);
    EXPECT_EQ(SkelInitFileSystem(), SKEL_RESULT_FAIL);
}

// For "dir\\name.ext" the path is "dir\\name\\;dir\\textures\\". Only the last dot is cut, so
// "c.d.e" becomes "c.d". A name without a dot gets no trailing backslash ("models\\lab;"). A lone
// leading backslash leaves the textures part relative. The 1500-character directory shows the path
// is not cut to a fixed length.
TEST_F(SkelEngineTest, TheTexturePathIsTheFolderNamedAfterTheFileThenTexturesBesideIt) {
    const struct {
        std::string file;
        std::string path;
    } cases[] = {
        {"models\\lab.qfw", "models\\lab\\;models\\textures\\"},
        {"lab.qfw", "lab\\;textures\\"},
        {"a\\b\\c.d.e", "a\\b\\c.d\\;a\\b\\textures\\"},
        {"\\lab.qfw", "\\lab\\;textures\\"},
        {"models\\lab", "models\\lab;models\\textures\\"},
        {"..\\x.y", "..\\x\\;..\\textures\\"},
        {"", ";textures\\"},
        {std::string(1500, 'm') + "\\w.qfw",
         std::string(1500, 'm') + "\\w\\;" + std::string(1500, 'm') + "\\textures\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SkelSetTexturePath(c.file.c_str()), SKEL_RESULT_SUCCESS);
        EXPECT_EQ(std::string(QfImageModuleData()->path), c.path) << c.file;
    }
}

// Of the seven dropped names, only "x:", the share path and "C:\\maps\\a.qfw" are opened, in
// reverse order of the list. The relative, empty, rootless and 303-character names are skipped.
// During each open the default is "uncd", and afterwards the old default is back and the drop
// handle is released.
TEST_F(SkelEngineTest, DroppedFilesWithADriveOrAShareOpenLastFirstThroughOneUncdFileSystem) {
    skeltest::InstallInputHandlers();
    // Captured so each drop can be checked to restore the previous default file system.
    QfFileSystem* before = QfFsManagerGetDefault();
    std::vector<bool> defaultWasUncd;
    skeltest::AppHook() = [&](std::int32_t event, void*) -> std::int32_t {
        if (event == SKEL_EVENT_OPEN_FILE) {
            defaultWasUncd.push_back(QfFsManagerGetDefault() == QfFsManagerFindByName("uncd"));
        }
        return SKEL_RESULT_NOT_HANDLED;
    };
    // "C:\\" plus 300 characters, 303 in all: it has a drive but is never opened.
    const std::string tooLong = "C:\\" + std::string(300, 'x');
    for (int drop = 0; drop < 2; ++drop) {
        skeltest::Events().clear();
        HDROP files = qfwin32::DropMake({"C:\\maps\\a.qfw", "relative.qfw", "\\\\server\\share\\b.qfw",
                                         "", "\\one\\two", tooLong, "x:"});
        // The drop handle travels in wParam, and the message goes straight to the window
        // procedure.
        SkelWindowProc(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(files), 0);
        const auto opened = skeltest::EventsOf(SKEL_EVENT_OPEN_FILE);
        ASSERT_EQ(opened.size(), 3u);
        EXPECT_EQ(opened[0].text, "x:");
        EXPECT_EQ(opened[1].text, "\\\\server\\share\\b.qfw");
        EXPECT_EQ(opened[2].text, "C:\\maps\\a.qfw");
        EXPECT_EQ(QfFsManagerGetDefault(), before);
        EXPECT_EQ(qfwin32::DropsAlive(), 0);
    }
    // Two drops of three opened files each give six opens, and every one of them saw "uncd" as the
    // default.
    EXPECT_EQ(defaultWasUncd, std::vector<bool>(6, true));
    EXPECT_EQ(Root("uncd"), "");
}

TEST_F(SkelEngineTest, CamerasAreMadeWithTheirRastersAndResizedToTheViewWindowRule) {
    QfCamera* camera = SkelCameraCreate(320, 240, 1);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(camera->frameBuffer, nullptr);
    ASSERT_NE(camera->zBuffer, nullptr);
    EXPECT_EQ(camera->frameBuffer->type, qfRASTERTYPECAMERA);
    EXPECT_EQ(camera->zBuffer->type, qfRASTERTYPEZBUFFER);
    EXPECT_NE(QfObjectGetFrame(&camera->object), nullptr);

    // The longer side of the rectangle gets the view value and the shorter side gets view/aspect.
    // For example, 800x600 with view 1 and aspect 4/3 gives (1, 0.75), and 600x800 gives (0.75,
    // 1).
    const struct {
        int width;
        int height;
        float view;
        float aspect;
        QfVector2 window;
    } cases[] = {
        {800, 600, 1.0f, 4.0f / 3.0f, {1.0f, 0.75f}},
        {600, 800, 1.0f, 4.0f / 3.0f, {0.75f, 1.0f}},
        {500, 500, 0.5f, 1.0f, {0.5f, 0.5f}},
    };
    for (const auto& c : cases) {
        SkelRectangle rect{0, 0, c.width, c.height};
        SkelCameraResize(camera, &rect, c.view, c.aspect);
        EXPECT_EQ(camera->frameBuffer->width, c.width);
        EXPECT_EQ(camera->zBuffer->height, c.height);
        EXPECT_FLOAT_EQ(camera->viewWindow.x, c.window.x);
        EXPECT_FLOAT_EQ(camera->viewWindow.y, c.window.y);
    }
    // No rectangle: the frame buffer's size; an empty one changes nothing.
    SkelCameraResize(camera, nullptr, 2.0f, 1.0f);
    EXPECT_FLOAT_EQ(camera->viewWindow.x, 2.0f * 500.0f / 500.0f);
    // A zero width leaves the width at 500 and viewWindow.x at 2 even though the view passed is 9.
    SkelRectangle empty{0, 0, 0, 100};
    SkelCameraResize(camera, &empty, 9.0f, 1.0f);
    EXPECT_EQ(camera->frameBuffer->width, 500);
    EXPECT_FLOAT_EQ(camera->viewWindow.x, 2.0f);
    // With no camera the call must simply return.
    SkelCameraResize(nullptr, &empty, 1.0f, 1.0f);

    // A full-screen mode overrides the rectangle, and the caller sees it.
    skeltest::Engine().currentMode = 1;
    // Only the two video-mode entries come from the double, so the raster work in the resize still
    // reaches the real engine.
    SkelEngineFunctions fullScreen = SkelEngineDefaultFunctions();
    fullScreen.currentVideoMode = skeltest::EngineDoubleFunctions().currentVideoMode;
    fullScreen.videoModeInfo = skeltest::EngineDoubleFunctions().videoModeInfo;
    SkelSetEngineFunctions(&fullScreen);
    SkelRectangle rect{0, 0, 10, 10};
    SkelCameraResize(camera, &rect, 1.0f, 2.0f);
    // The override is undone before any other shell call, including the shut-down in TearDown.
    SkelSetEngineFunctions(nullptr);
    EXPECT_EQ(rect.width, 800);
    EXPECT_EQ(rect.height, 600);
    EXPECT_FLOAT_EQ(camera->viewWindow.x, 1.0f);
    EXPECT_FLOAT_EQ(camera->viewWindow.y, 0.5f);

    SkelCameraShowRaster(camera);
    SkelCameraDestroy(camera);
    SkelCameraDestroy(nullptr);
}

// A warm-up camera is created and destroyed first so the freelists are already filled. A failed
// depth surface must then return nullptr and leave engine blocks and surfaces exactly at that
// baseline, which shows the frame buffer made before it was released.
TEST_F(SkelEngineTest, CameraCreationLeavesNothingBehindWhenItsDepthRasterFails) {
    // Once made, the freelists keep their blocks: measure after a first camera.
    SkelCameraDestroy(SkelCameraCreate(64, 32, 1));
    const std::int64_t live = QfCountingAllocator::live;
    const int surfaces = qfd3d9::LiveObjects(qfd3d9::ObjectKind::Surface);
    qfd3d9::FaultInject("CreateDepthStencilSurface", E_OUTOFMEMORY);
    EXPECT_EQ(SkelCameraCreate(64, 32, 1), nullptr);
    // Cleared at once so later device calls, including those in TearDown, are not failed.
    qfd3d9::FaultClearAll();
    EXPECT_EQ(QfCountingAllocator::live, live);
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::Surface), surfaces);
    // Without a depth raster nothing asks for one.
    qfd3d9::FaultInject("CreateDepthStencilSurface", E_OUTOFMEMORY);
    // Depth flag 0 succeeds even with the fault armed and leaves zBuffer null.
    QfCamera* camera = SkelCameraCreate(64, 32, 0);
    qfd3d9::FaultClearAll();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->zBuffer, nullptr);
    SkelCameraDestroy(camera);
}

TEST_F(SkelEngineTest, ErrorsAndWarningsGoToTheDebuggerAndAFakeKeyToTheKeyboardHandler) {
    skeltest::Events().clear();
    const std::int32_t errors = SkelErrorCount();
    // SkelError returns 0, writes "Error: " plus the message and a newline to the debugger, and
    // counts one error.
    EXPECT_EQ(SkelError("no world"), 0);
    EXPECT_EQ(qfwin32::DebugOutputLog(), "Error: no world\n");
    EXPECT_EQ(SkelErrorCount(), errors + 1);
    skeltest::InstallInputHandlers();
    skeltest::AppAnswers()[SKEL_EVENT_KEY_DOWN] = 7;
    // SkelWarning returns the keyboard handler's answer to the key-down, here 7 from AppAnswers.
    // It sends a key-up and then a key-down, both with scan and key code 255.
    EXPECT_EQ(SkelWarning("slow"), 7);
    EXPECT_EQ(qfwin32::DebugOutputLog(), "Error: no world\nWarning: slow\n");
    // Warnings are not errors.
    EXPECT_EQ(SkelErrorCount(), errors + 1);
    ASSERT_EQ(skeltest::Events().size(), 2u);
    EXPECT_EQ(skeltest::Events()[0].event, SKEL_EVENT_KEY_UP);
    EXPECT_EQ(skeltest::Events()[1].event, SKEL_EVENT_KEY_DOWN);
    for (const auto& e : skeltest::Events()) {
        EXPECT_EQ(e.key.scanCode, 255);
        EXPECT_EQ(e.key.keyCode, 255);
    }
}

TEST_F(SkelEngineTest, NativePathsTurnSlashesIntoBackslashesInEngineMemory) {
    const std::int64_t live = QfCountingAllocator::live;
    // The result is one engine block (live+1) in which each '/' becomes '\\' and the existing
    // backslashes stay. SkelFreeNativePath returns it and accepts nullptr.
    char* path = SkelMakeNativePath("models/textures\\a/b.png");
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, "models\\textures\\a\\b.png");
    EXPECT_EQ(QfCountingAllocator::live, live + 1);
    SkelFreeNativePath(path);
    SkelFreeNativePath(nullptr);
    EXPECT_EQ(QfCountingAllocator::live, live);
    // Makes the next allocation fail, so the copy returns nullptr. It is set back to 0 before the
    // other checks run.
    QfCountingAllocator::failAt = QfCountingAllocator::allocations + 1;
    EXPECT_EQ(SkelMakeNativePath("a/b"), nullptr);
    QfCountingAllocator::failAt = 0;
}

TEST_F(SkelEngineTest, TheMousePositionMovesTheCursorOnlyWhileActive) {
    const float point[2] = {10.7f, 20.2f};
    gSkel.active = false;
    gSkel.mouseDeltaValid = true;
    SkelSetMousePosition(point);
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 0);
    EXPECT_TRUE(gSkel.mouseDeltaValid);
    gSkel.active = true;
    SkelSetMousePosition(point);
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 10 + 4);
    EXPECT_EQ(cursor.y, 20 + 4 + 19);
    EXPECT_FALSE(gSkel.mouseDeltaValid);
}

}  // namespace

namespace {

// WinMain starts and stops the engine itself, so SetUp must not. started_ stays false, so TearDown
// does not stop it a second time but still checks for leaks.
class SkelHeadlessEngineRun : public skeltest::SkelEngineTest {
protected:
    bool StartInSetUp() override { return false; }
};

TEST_F(SkelHeadlessEngineRun, WinMainStartsRunsAndStopsTheRealEngineLeavingNothing) {
    int idles = 0;
    std::int32_t width = 0;
    // This hook replaces the base one, so it must hand out the counting functions again for
    // TearDown's block count to cover the engine.
    skeltest::AppHook() = [&](std::int32_t event, void* data) -> std::int32_t {
        if (event == SKEL_EVENT_MEMORY_FUNCTIONS) {
            *static_cast<QfMemoryFunctions*>(data) = QfCountingAllocator::Functions();
            return SKEL_RESULT_SUCCESS;
        }
        if (event == SKEL_EVENT_IDLE) ++idles;
        if (event == SKEL_EVENT_RESIZE) width = static_cast<SkelRectangle*>(data)->width;
        return SKEL_RESULT_NOT_HANDLED;
    };
    qfwin32::CommandLineSet("game.exe");
    qfwin32::HeadlessOptions options;
    options.frameLimit = 3;
    // The headless session with its three-frame limit surrounds the WinMain call, giving three
    // idles, a 640-wide resize and one device dialog.
    qfwin32::HeadlessBegin(options, {});
    EXPECT_EQ(WinMain(qfwin32::ProgramInstance(), nullptr, GetCommandLineA(), SW_SHOWNORMAL), 0);
    qfwin32::HeadlessEnd();
    EXPECT_EQ(idles, 3);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(qfwin32::Dialogs().size(), 1u);
    EXPECT_EQ(qfwin32::ClockOpenPeriods(), 0);
    // TearDown checks every engine block and device object came back.
}

}  // namespace
