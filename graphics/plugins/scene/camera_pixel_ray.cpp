/*
 * Turns a pixel position into fractions of the raster's width and height, then blends
 * frustumCorners 0 to 3 and 4 to 7 bilinearly, one set for each end of the line.
 */
#include "graphics/plugins/scene/camera_pixel_ray.h"

#include "graphics/core/engine/error.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/maths/vector_ops.h"

namespace {

// The point at fractions (r, s) across a quad of corners in the order
// top-left, top-right, bottom-right, bottom-left.
QfVector3 Bilinear(const QfVector3* corners, float r, float s) {
    // r moves along the top edge from corner 0 to 1, and along the bottom edge from corner 3 to 2.
    const QfVector3 top = QfV3Add(corners[0], QfV3Scale(QfV3Sub(corners[1], corners[0]), r));
    const QfVector3 bottom = QfV3Add(corners[3], QfV3Scale(QfV3Sub(corners[2], corners[3]), r));
    return QfV3Add(top, QfV3Scale(QfV3Sub(bottom, top), s));
}

} // namespace

QfLine* QfCameraCalcPixelRay(const QfCamera* camera, QfLine* line, const QfVector2* pixel) {
    const QfRaster* raster = camera->frameBuffer;
    if (raster == nullptr || raster->width == 0 || raster->height == 0) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Pixel ray needs a sized raster"));
        return nullptr;
    }
    // Pixel (320, 120) on a 640 by 480 raster gives r 0.5 and s 0.25.
    const float r = pixel->x / static_cast<float>(raster->width);
    const float s = pixel->y / static_cast<float>(raster->height);
    line->start = Bilinear(&camera->frustumCorners[0], r, s);
    line->end = Bilinear(&camera->frustumCorners[4], r, s);
    return line;
}
