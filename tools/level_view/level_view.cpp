// Seeing a generated level through an engine camera.
#include "tools/level_view/level_view.h"

#include <cmath>
#include <filesystem>

#include "graphics/core/camera.h"
#include "graphics/core/frame.h"
#include "graphics/core/image_format.h"
#include "graphics/core/matrix.h"
#include "graphics/core/raster.h"
#include "graphics/plugins/world.h"
#include "graphics/plugins/world_membership.h"
#include "graphics/toolkits/bmp_reader.h"
#include "graphics/toolkits/fs_manager.h"
#include "graphics/toolkits/win32_fs.h"

namespace qfview {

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
    QfWorldAddCamera(view->level.world, view->camera);
    // The props stand in the world so that the sectors they touch draw them.
    for (QfClump* prop : view->level.props) QfWorldAddClump(view->level.world, prop);
    view->propsInWorld = true;
    LevelViewLook(view, QfVector3{0, 1.7f, 0}, 0, 0);
    return true;
}

void LevelViewClose(LevelView* view) {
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

bool LevelViewPicturesOpen(const std::string& worldFile) {
    const std::filesystem::path path = std::filesystem::absolute(worldFile);
    std::string root = path.parent_path().string() + "/";
    std::string search = path.stem().string() + "/;textures/";
    for (std::string* s : {&root, &search}) {
        for (char& c : *s) c = c == '/' ? '\\' : c;
    }
    if (!QfFsManagerOpen(0)) return false;
    QfFileSystem* fileSystem = QfWin32FsCreate(16, root.c_str(), "level");
    if (fileSystem == nullptr || !QfFsManagerRegister(fileSystem)) {
        if (fileSystem != nullptr && fileSystem->term != nullptr) fileSystem->term(fileSystem);
        QfFsManagerClose();
        return false;
    }
    QfFsManagerSetDefault(fileSystem);
    QfImageRegisterFileFormat("bmp", QfImageReadBmp, nullptr);
    return QfImageSetPath(search.c_str()) != nullptr;
}

void LevelViewPicturesClose() { QfFsManagerClose(); }

bool LevelViewDraw(LevelView* view, uint32_t clearRgb) {
    uint8_t colour[4] = {static_cast<uint8_t>(clearRgb >> 16), static_cast<uint8_t>(clearRgb >> 8),
                         static_cast<uint8_t>(clearRgb), 255};
    QfFrameSyncDirty();
    if (QfCameraClear(view->camera, colour, 3) == nullptr) return false;
    if (QfCameraBeginUpdate(view->camera) == nullptr) return false;
    QfWorldRender(view->level.world);
    QfCameraEndUpdate(view->camera);
    return QfCameraShowRaster(view->camera, nullptr, 0) != nullptr;
}

}  // namespace qfview
