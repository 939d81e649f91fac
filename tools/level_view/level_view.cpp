// Seeing a generated level through an engine camera.
#include "tools/level_view/level_view.h"

#include <cmath>
#include <filesystem>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/images/image_format.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/plugins/scene/light.h"
#include "graphics/plugins/world/world.h"
#include "graphics/plugins/world/world_membership.h"
#include "graphics/toolkits/bmp_reader.h"
#include "graphics/toolkits/fs_manager.h"
#include "graphics/toolkits/win32_fs.h"

namespace qfview {
namespace {

// The game's default lights, as it makes them when no light is configured.
constexpr QfColorFloat kAmbientColour{0.45f, 0.45f, 0.45f, 1.0f};
constexpr QfColorFloat kSunColour{0.5f, 0.5f, 0.5f, 1.0f};
constexpr QfVector3 kSunPosition{-174.0173f, 21.166498f, 247.28175f};
constexpr QfVector3 kSunTarget{66.62615f, -11.318087f, -8.299174f};

QfVector3 Normalised(QfVector3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

QfVector3 Cross(const QfVector3& a, const QfVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// All three objects are created before any is checked; on failure the ones made stay in view for
// RemoveLights to free.
bool AddLights(LevelView* view) {
    view->ambient = QfLightCreate(qfLIGHTAMBIENT);
    view->sun = QfLightCreate(qfLIGHTDIRECTIONAL);
    view->sunFrame = QfFrameCreate();
    if (view->ambient == nullptr || view->sun == nullptr || view->sunFrame == nullptr) return false;
    QfLightSetColor(view->ambient, &kAmbientColour);
    QfLightSetColor(view->sun, &kSunColour);
    // The frame at the position, its at vector toward the target: a
    // directional light shines along it.
    QfMatrix m{};
    QfMatrixSetIdentity(&m);
    // Target minus position is (240.64345, -32.484585, -255.580924), so the sun shines toward +x
    // and -z, tipped a little downward.
    m.at = Normalised({kSunTarget.x - kSunPosition.x, kSunTarget.y - kSunPosition.y, kSunTarget.z - kSunPosition.z});
    // The at vector is far from vertical, so up x at is not zero and gives a horizontal right; at
    // x right then completes the orthonormal frame.
    m.right = Normalised(Cross({0.0f, 1.0f, 0.0f}, m.at));
    m.up = Cross(m.at, m.right);
    m.pos = kSunPosition;
    m.flags = 0;
    QfFrameTransform(view->sunFrame, &m, qfCOMBINEREPLACE);
    // The sun gets its direction only through this frame; the ambient light needs none.
    QfObjectSetFrame(&view->sun->object, view->sunFrame);
    QfWorldAddLight(view->level.world, view->ambient);
    QfWorldAddLight(view->level.world, view->sun);
    return true;
}

// Each light is skipped when null and taken out of the world only when there is one, so this also
// undoes a partial AddLights.
void RemoveLights(LevelView* view) {
    for (QfLight* light : {view->ambient, view->sun}) {
        if (light == nullptr) continue;
        if (view->level.world != nullptr) QfWorldRemoveLight(view->level.world, light);
        QfLightDestroy(light);
    }
    if (view->sunFrame != nullptr) QfFrameDestroy(view->sunFrame);
    view->ambient = view->sun = nullptr;
    view->sunFrame = nullptr;
}

}  // namespace

// The view is reset first, so every later failure can call LevelViewClose on what exists; a
// LoadLevel failure returns at once with the error LoadLevel wrote.
bool LevelViewOpen(LevelView* view, const std::vector<uint8_t>& worldBytes, int32_t width, int32_t height,
                   std::string* error) {
    *view = LevelView{};
    if (!qflevel::LoadLevel(worldBytes, &view->level, error)) return false;
    view->camera = QfCameraCreate();
    view->frame = QfFrameCreate();
    if (view->camera == nullptr || view->frame == nullptr) {
        *error = "no camera";
        LevelViewClose(view);
        return false;
    }
    QfObjectSetFrame(&view->camera->object, view->frame);
    // Half-extents 0.5 by 0.375 give the 4:3 window (0.5 / 0.375 = 1.333).
    const QfVector2 window{0.5f, 0.375f};
    QfCameraSetViewWindow(view->camera, &window);
    QfCameraSetNearClipPlane(view->camera, 0.1f);
    QfCameraSetFarClipPlane(view->camera, 200.0f);
    view->camera->frameBuffer = QfRasterCreate(width, height, 0, qfRASTERTYPECAMERA);
    view->camera->zBuffer = QfRasterCreate(width, height, 0, qfRASTERTYPEZBUFFER);
    if (view->camera->frameBuffer == nullptr || view->camera->zBuffer == nullptr) {
        *error = "no camera rasters";
        LevelViewClose(view);
        return false;
    }
    // The camera joins the world before the lights are made, so a light failure must also remove
    // it, which Close does.
    QfWorldAddCamera(view->level.world, view->camera);
    if (!AddLights(view)) {
        *error = "no lights";
        LevelViewClose(view);
        return false;
    }
    // The props stand in the world so that the sectors they touch draw them.
    for (QfClump* prop : view->level.props) QfWorldAddClump(view->level.world, prop);
    // Set only after every prop is added, so Close removes props only when they were put in.
    view->propsInWorld = true;
    // Starts at eye height 1.7 m above the origin, looking along +z.
    LevelViewLook(view, QfVector3{0, 1.7f, 0}, 0, 0);
    return true;
}

// Lights and camera go first while the world still exists. The rasters are freed and nulled before
// the camera is destroyed, and the level, which owns the world, is freed last.
void LevelViewClose(LevelView* view) {
    RemoveLights(view);
    if (view->camera != nullptr) {
        if (view->level.world != nullptr) QfWorldRemoveCamera(view->level.world, view->camera);
        if (view->camera->frameBuffer != nullptr) QfRasterDestroy(view->camera->frameBuffer);
        if (view->camera->zBuffer != nullptr) QfRasterDestroy(view->camera->zBuffer);
        view->camera->frameBuffer = view->camera->zBuffer = nullptr;
        QfCameraDestroy(view->camera);
    }
    if (view->frame != nullptr) QfFrameDestroy(view->frame);
    if (view->propsInWorld) {
        for (QfClump* prop : view->level.props) QfWorldRemoveClump(view->level.world, prop);
    }
    qflevel::FreeLevel(&view->level);
    *view = LevelView{};
}

void LevelViewLook(LevelView* view, const QfVector3& eye, float yaw, float pitch) {
    const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    QfMatrix m{};
    QfMatrixSetIdentity(&m);
    m.at = {sy * cp, sp, cy * cp};
    m.up = {-sy * sp, cp, -cy * sp};
    m.right = {cy, 0.0f, -sy};
    m.pos = eye;
    m.flags = 0;
    QfFrameTransform(view->frame, &m, qfCOMBINEREPLACE);
}

// For a world file yard.dat in folder F, root is F plus a separator and search is
// "yard/;textures/", two entries split by ';'. Both then get backslashes for the Win32 file
// system.
bool LevelViewPicturesOpen(const std::string& worldFile) {
    const std::filesystem::path path = std::filesystem::absolute(worldFile);
    std::string root = path.parent_path().string() + "/";
    std::string search = path.stem().string() + "/;textures/";
    for (std::string* s : {&root, &search}) {
        for (char& c : *s) c = c == '/' ? '\\' : c;
    }
    if (!QfFsManagerOpen(0)) return false;
    QfFileSystem* fileSystem = QfWin32FsCreate(16, root.c_str(), "level");
    // On failure the file system is terminated when it has a term hook, and the manager is closed
    // again, so nothing is left open.
    if (fileSystem == nullptr || !QfFsManagerRegister(fileSystem)) {
        if (fileSystem != nullptr && fileSystem->term != nullptr) fileSystem->term(fileSystem);
        QfFsManagerClose();
        return false;
    }
    QfFsManagerSetDefault(fileSystem);
    QfImageRegisterFileFormat("bmp", QfImageReadBmp, nullptr);
    // Only the result of setting the path is reported; the manager stays open either way, for
    // LevelViewPicturesClose to close.
    return QfImageSetPath(search.c_str()) != nullptr;
}

void LevelViewPicturesClose() { QfFsManagerClose(); }

// The colour is split as 0xRRGGBB into red, green and blue bytes with alpha 255; 0x8CB4DC gives
// 0x8C, 0xB4, 0xDC.
bool LevelViewDraw(LevelView* view, uint32_t clearRgb) {
    uint8_t colour[4] = {static_cast<uint8_t>(clearRgb >> 16), static_cast<uint8_t>(clearRgb >> 8),
                         static_cast<uint8_t>(clearRgb), 255};
    // Dirty frames are synchronised first, so the camera, lights and models moved since the last
    // frame are drawn where they now are.
    QfFrameSyncDirty();
    if (QfCameraClear(view->camera, colour, 3) == nullptr) return false;
    if (QfCameraBeginUpdate(view->camera) == nullptr) return false;
    QfWorldRender(view->level.world);
    QfCameraEndUpdate(view->camera);
    return QfCameraShowRaster(view->camera, nullptr, 0) != nullptr;
}

}  // namespace qfview
