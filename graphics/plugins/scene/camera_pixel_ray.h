// graphics/plugins/scene/ holds atomics, clumps, lights, camera rays, object
// pipelines and scene chunks.
//
// The world-space line under a pixel of a camera's frame-buffer raster, from
// the near clip plane to the far clip plane: how the camera controller finds
// what the mouse pointer is over.
#pragma once

#include "graphics/core/cameras/camera.h"
#include "graphics/core/maths/vector.h"

struct QfLine {
    QfVector3 start;
    QfVector3 end;
};

// pixel is in pixels from the raster's top-left corner (fractions allowed,
// never clamped: pixels outside the raster give lines outside the frustum).
// Uses the frustum corners of the camera's last frame synchronisation.
// Answers line, or null with qfERRBADARGUMENT recorded and line untouched
// when the camera has no frame-buffer raster or the raster is 0 pixels wide
// or high.
QfLine* QfCameraCalcPixelRay(const QfCamera* camera, QfLine* line, const QfVector2* pixel);
