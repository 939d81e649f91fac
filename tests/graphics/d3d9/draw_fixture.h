// A camera on the device window (320 x 240 camera raster and z-buffer) for
// tests that draw: a frame is cleared and begun, drawn into by the test,
// then ended and shown; the presented picture is what the probes read.
#pragma once

#include <vector>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/rasters/raster.h"
#include "tests/graphics/d3d9/driver_fixture.h"

namespace qfd3d9test {

class DrawTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        if (HasFatalFailure()) return;
        camera_ = QfCameraCreate();
        frame_ = QfFrameCreate();
        ASSERT_NE(camera_, nullptr);
        QfObjectSetFrame(&camera_->object, frame_);
        camera_->frameBuffer = QfRasterCreate(320, 240, 0, qfRASTERTYPECAMERA);
        camera_->zBuffer = QfRasterCreate(320, 240, 0, qfRASTERTYPEZBUFFER);
        ASSERT_NE(camera_->frameBuffer, nullptr);
        ASSERT_NE(camera_->zBuffer, nullptr);
    }

    void TearDown() override {
        if (camera_ != nullptr) {
            for (QfRaster* r : extra_) QfRasterDestroy(r);
            if (camera_->frameBuffer != nullptr) QfRasterDestroy(camera_->frameBuffer);
            if (camera_->zBuffer != nullptr) QfRasterDestroy(camera_->zBuffer);
            QfCameraDestroy(camera_);
            QfFrameDestroy(frame_);
        }
        DriverTest::TearDown();
    }

    // Clears to black (or the colour given) and begins the update.
    bool Begin(uint32_t rgb = 0) {
        uint8_t colour[4] = {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                             static_cast<uint8_t>(rgb), 255};
        QfCameraClear(camera_, colour, 3);
        return QfCameraBeginUpdate(camera_) != nullptr;
    }

    // Ends the update and shows the frame: the picture presented, or null.
    const qfd3d9::Image* Show() {
        QfCameraEndUpdate(camera_);
        if (QfCameraShowRaster(camera_, nullptr, 0) == nullptr) return nullptr;
        return qfd3d9::PresentedFrame(window_);
    }

    // A camera raster standing for a part of the frame buffer at (x, y).
    QfRaster* FramePart(int32_t width, int32_t height, int16_t x, int16_t y) {
        QfRaster* part = Keep(QfRasterCreate(width, height, 0, qfRASTERTYPECAMERA));
        if (part == nullptr) return nullptr;
        part->parent = camera_->frameBuffer;
        part->xOffset = x;
        part->yOffset = y;
        return part;
    }

    QfRaster* Keep(QfRaster* raster) {
        extra_.push_back(raster);
        return raster;
    }

    QfCamera* camera_ = nullptr;
    QfFrame* frame_ = nullptr;
    std::vector<QfRaster*> extra_;
};

// RGB of a presented pixel.
inline uint32_t Rgb(const qfd3d9::Image& image, UINT x, UINT y) { return image.at(x, y) & 0xFFFFFFu; }

}  // namespace qfd3d9test
