#include "platform/d3d9/present/present.h"

#include <cstdio>
#include <map>

#include "platform/d3d9/resources/pixel_format.h"
#include "platform/win32/window/screen.h"

namespace qfd3d9 {
namespace {

struct WindowFrames {
    Image last;
    unsigned count = 0;
};

struct PresentState {
    std::map<HWND, WindowFrames> windows;
    std::string pngDirectory;
    unsigned pngCount = 0;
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
    if (!state.pngDirectory.empty()) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05u.png", state.pngCount++);
        WritePng(frames.last, state.pngDirectory + name);
    }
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
    State().pngDirectory = directory;
    State().pngCount = 0;
}

}  // namespace qfd3d9
