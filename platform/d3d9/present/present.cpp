#include "platform/d3d9/present/present.h"

#include <algorithm>
#include <map>
#include <memory>

#include "platform/d3d9/present/frame_writer.h"
#include "platform/d3d9/raster/raster_workers.h"
#include "platform/d3d9/resources/pixel_format.h"
#include "platform/win32/window/screen.h"

namespace qfd3d9 {
namespace {

struct WindowFrames {
    Image last;
    unsigned count = 0;
};

// Frames a headless run's writer may hold: enough to ride out a slow frame
// file, few enough to bound the memory (a 640 x 480 frame is 1.2 MB).
constexpr std::size_t kPngDepth = 4;

// A frame takes longer to compress than to draw: the writer compresses on
// as many threads as the process has processors, up to its depth.
std::size_t PngThreads() { return std::min<std::size_t>(kPngDepth, static_cast<std::size_t>(RasterThreadsAllowed())); }

struct PresentState {
    std::map<HWND, WindowFrames> windows;
    std::unique_ptr<FrameWriter> pngWriter;
    FrameWriterReport pngFinished;  // the last writer's, once it is gone
    double pngWaited = 0.0;         // by every writer, never reset
};

PresentState& State() {
    static PresentState state;
    return state;
}

}  // namespace

Image SurfaceToImage(const Surface& surface) {
    Image image;
    SurfaceToImage(surface, &image);
    return image;
}

void SurfaceToImage(const Surface& surface, Image* image) {
    if (!surface.hasColorCodec()) {
        *image = Image();
        return;
    }
    image->width = surface.desc().width;
    image->height = surface.desc().height;
    // Every pixel is written below: a picture of the same size keeps its
    // memory and is not cleared first.
    image->pixels.resize(static_cast<std::size_t>(image->width) * image->height);
    const PixelSpan& span = FindPixelFormat(surface.desc().format)->span;
    for (UINT y = 0; y < image->height; ++y) {
        span.unpack(surface.pixelAt(0, y), &image->pixels[static_cast<std::size_t>(y) * image->width], image->width);
    }
}

void PresentToWindow(HWND window, const Surface& backBuffer) {
    PresentState& state = State();
    WindowFrames& frames = state.windows[window];
    SurfaceToImage(backBuffer, &frames.last);
    ++frames.count;
    if (qfwin32::ScreenIsOpen(window)) {
        qfwin32::ScreenShowFrame(window, frames.last.pixels.data(), frames.last.width, frames.last.height);
    }
    if (state.pngWriter) state.pngWaited += state.pngWriter->Write(frames.last);
}

const Image* PresentedFrame(HWND window) {
    auto it = State().windows.find(window);
    return it == State().windows.end() || it->second.count == 0 ? nullptr : &it->second.last;
}

unsigned PresentedCount(HWND window) {
    auto it = State().windows.find(window);
    return it == State().windows.end() ? 0 : it->second.count;
}

void PresentedFramesClear() { State().windows.clear(); }

void PresentPngDirectory(const std::string& directory) {
    PresentState& state = State();
    if (state.pngWriter) {
        state.pngFinished = state.pngWriter->Flush();
        state.pngWriter.reset();
    }
    if (!directory.empty()) {
        state.pngFinished = FrameWriterReport{};
        state.pngWriter = std::make_unique<FrameWriter>(directory, kPngDepth, PngThreads());
    }
}

double PresentPngWaitSeconds() { return State().pngWaited; }

FrameWriterReport PresentPngReport() {
    PresentState& state = State();
    return state.pngWriter ? state.pngWriter->Flush() : state.pngFinished;
}

}  // namespace qfd3d9
