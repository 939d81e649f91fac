#pragma once
// Test and fuzz helper: a metrics text served line by line from memory, as
// the file reader serves it (carriage return and line feed pairs read as
// line feeds), and the small fonts the tests and the fuzz seeds share.
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/textures/texture.h"
#include "graphics/toolkits/font2d.h"
#include "graphics/toolkits/toolkit2d.h"
#include "tests/support/driver/test_driver.h"

namespace qftest {

struct MetricsText {
    std::vector<char> bytes;
    size_t at = 0;
    Qf2dMetricsSource source{Gets, this};

    explicit MetricsText(const std::string& text) : bytes(text.begin(), text.end()) {}
    MetricsText(const uint8_t* data, size_t size) : bytes(data, data + size) {}

    static char* Gets(char* buffer, int32_t size, void* context) {
        auto* self = static_cast<MetricsText*>(context);
        if (self->at >= self->bytes.size() || size < 2) return nullptr;
        int32_t n = 0;
        while (n < size - 1 && self->at < self->bytes.size()) {
            char c = self->bytes[self->at++];
            if (c == '\r' && self->at < self->bytes.size() && self->bytes[self->at] == '\n') c = self->bytes[self->at++];
            buffer[n++] = c;
            if (c == '\n') break;
        }
        buffer[n] = '\0';
        return buffer;
    }
};

// Each format's small font, as our writer lays it out.
inline std::string Metrics1Text(const std::string& image, int baseline,
                                const std::vector<std::vector<int>>& glyphs) {
    std::string text = "METRICS1\n" + image + "\n" + std::to_string(baseline) + "\n";
    for (const auto& g : glyphs) {
        text += std::to_string(g[0]) + " " + std::to_string(g[1]) + " " + std::to_string(g[2]) + " " +
                std::to_string(g[3]) + " " + std::to_string(g[4]) + "\n";
    }
    return text;
}

inline std::string Metrics2Text(const std::string& image, int baseline, const std::string& characters) {
    return "METRICS2\n" + image + "\n" + std::to_string(baseline) + "\n" + characters + "\n";
}

inline std::string Metrics3Text() {
    return "METRICS3\nOutline Sans\n"
           " A\nbegin\nmoveto 0 0\nlineto 0.5 1\nlineto 1 0\nclosepath\nend\n"
           " B\nbegin\nmoveto 0 0\ncurveto 0 1 1 1 0.75 0\nend\n"
           " \xC3\xA9\nbegin\nmoveto 0.5 0.5\nend\n";
}

// A texture read hook for any name: a 64 x 64 page of marker cells, 8 rows
// high and 8 columns wide with a doubled marker ending each row (7 cells a
// row, 56 a page), written straight into the test driver's level 0.
constexpr int kGridCells = 56;

inline QfTexture* GridTextureRead(const char*, const char*) {
    QfRaster* raster = QfRasterCreate(64, 64, 32, qfRASTERTYPETEXTURE);
    if (!raster) return nullptr;
    int32_t width = 0, height = 0, stride = 0;
    uint8_t* level = QfTestDriverRasterLevel(raster, 0, &width, &height, &stride);
    if (level) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const bool marker = (y % 8 == 0 && (x % 8 == 0 || x == 57)) || (x == 0 && y % 8 == 0);
                uint8_t* p = level + y * stride + 4 * x;
                p[0] = marker ? 255 : 10;
                p[1] = p[2] = 0;
                p[3] = 255;
            }
        }
    }
    QfTexture* texture = QfTextureCreate(raster);
    if (!texture) QfRasterDestroy(raster);
    return texture;
}

// The 2D toolkit opened on a new camera with a small frame buffer (paths
// and fonts need it open); null when it could not be.
inline QfCamera* OpenToolkit() {
    QfCamera* camera = QfCameraCreate();
    if (!camera) return nullptr;
    camera->frameBuffer = QfRasterCreate(64, 64, 0, qfRASTERTYPECAMERA);
    if (camera->frameBuffer && Qf2dOpen(camera)) return camera;
    if (camera->frameBuffer) QfRasterDestroy(camera->frameBuffer);
    camera->frameBuffer = nullptr;
    QfCameraDestroy(camera);
    return nullptr;
}

inline void CloseToolkit(QfCamera* camera) {
    Qf2dClose();
    QfRasterDestroy(camera->frameBuffer);
    camera->frameBuffer = nullptr;
    QfCameraDestroy(camera);
}

// The fuzz seeds of the metrics reader, one a format.
inline std::vector<std::string> MetricsSeeds() {
    std::string cells;
    for (int i = 0; i < kGridCells; ++i) cells += static_cast<char>('!' + i);
    return {Metrics1Text("page", 24, {{65, 10, 0, 26, 32}, {66, 30, 0, 62, 32}, {300, 0, 32, 16, 64}}),
            Metrics2Text("page", 6, cells.substr(0, 30) + "\n" + cells.substr(30)),
            Metrics3Text()};
}

}  // namespace qftest
