// platform/d3d9/present/ holds presenting, present parameters, swap chains and
// the frame images.
//
// Where presented frames go: one image per window, kept in memory, and,
// when a directory is chosen, every frame written there as PNG.
#pragma once

#include <string>

#include "platform/d3d9/present/frame_writer.h"
#include "platform/d3d9/present/image.h"
#include "platform/d3d9/resources/surface.h"

namespace qfd3d9 {

// Copies a surface's colours into an image (any colour format; a surface
// without a colour codec gives an empty image).
Image SurfaceToImage(const Surface& surface);
// The same into `image`, reusing its memory (a window's frame after frame).
void SurfaceToImage(const Surface& surface, Image* image);

// Shows a back buffer in a window.
void PresentToWindow(HWND window, const Surface& backBuffer);

// The last frame shown in a window (null before the first) and how many
// frames it has shown.
const Image* PresentedFrame(HWND window);
unsigned PresentedCount(HWND window);
void PresentedFramesClear();

// Writes every later frame to "<directory>/frame_<n>.png" (n counts all
// windows' frames from 0) through a frame writer (frame_writer.h): the files
// appear behind the presenting. A new name or an empty one first waits for
// the frames of the one before; an empty name stops the writing.
void PresentPngDirectory(const std::string& directory);
// Waits for the frames handed to the writer so far and tells how they went:
// the present writer's report, or after an empty name the last writer's
// (an empty report before any).
FrameWriterReport PresentPngReport();
// How long presenting has waited for room in the writers' queues, in
// seconds, over the whole process (it only grows): the frame loop's share
// of the PNG writing, which a frame timer can tell apart.
double PresentPngWaitSeconds();

}  // namespace qfd3d9
