// Quantising a 1024 x 1024 32-bit picture to 256 colours and resampling it to
// 512 x 512, each against a plain baseline measured in the same run: a
// uniform 3-3-2 bit palette for the quantiser (with its mean error beside
// ours) and a direct 2 x 2 box average for the resampler.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/core/engine/engine.h"
#include "graphics/core/images/image.h"
#include "graphics/core/images/image_resample.h"
#include "graphics/core/images/palette_quantizer.h"

namespace {

constexpr int32_t side = 1024;
// Errors are weighted by each channel's share of luminance.
constexpr double share[3] = {0.299, 0.587, 0.114};

// The three engine calls run once, on the first call, and later calls return the cached result
// without retrying; a failed init skips open and start. The window is static, so the address
// handed to QfEngineOpen stays valid for the whole process.
bool Start() {
    static int window = 1;
    static const bool started = QfEngineInit(nullptr, 0, 0) && QfEngineOpen(&window) && QfEngineStart();
    return started;
}

// A photo-like picture: crossing ramps, a soft ripple and some grain.
QfImage* Picture() {
    // Built on the first call and cached for the process, so every benchmark reads the same
    // pixels.
    static QfImage* picture = nullptr;
    if (picture) return picture;
    picture = QfImageCreate(side, side, 32);
    QfImageAllocatePixels(picture);
    // A fixed seed gives the same grain on each run with the same C library.
    std::srand(5);
    for (int32_t y = 0; y < side; ++y) {
        // Rows are reached through stride, which may be wider than width times four bytes.
        uint8_t* p = picture->pixels + static_cast<size_t>(y) * picture->stride;
        for (int32_t x = 0; x < side; ++x, p += 4) {
            // The grain is in -4..4, and the ripple takes seven steps of 6 (0..36). For example,
            // at x = 40, y = 50: (2 + 2) % 7 = 4, so the ripple is 24.
            const int grain = std::rand() % 9 - 4;
            const int ripple = ((x / 16 + y / 24) % 7) * 6;
            const auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
            p[0] = clamp(x / 4 + grain);
            p[1] = clamp(y / 4 + ripple / 2 + grain);
            // Blue's ramp reaches 255 at the corner ((1023 + 1023) / 8), so ripple and grain push
            // it past the range, and clamp caps each channel at 0..255.
            p[2] = clamp((x + y) / 8 + ripple + grain);
            p[3] = 255;
        }
    }
    return picture;
}

// The picture, or null with the benchmark skipped when the engine cannot start.
QfImage* Setup(benchmark::State& state) {
    if (Start()) return Picture();
    state.SkipWithError("engine");
    return nullptr;
}

// Indices are read row-major with width entries per row, while pixels are read by stride. Alpha is
// ignored. For example, a pixel (100,100,100) mapped to (110,100,90) adds 0.299*10 + 0.114*10 =
// 4.13.
double MeanError(const QfImage* image, const std::vector<uint8_t>& indices, const uint8_t (*palette)[4]) {
    double error = 0.0;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* p = image->pixels + static_cast<size_t>(y) * image->stride;
        for (int32_t x = 0; x < image->width; ++x, p += 4) {
            const uint8_t* entry = palette[indices[static_cast<size_t>(y) * image->width + x]];
            for (int c = 0; c < 3; ++c) error += share[c] * std::abs(p[c] - entry[c]);
        }
    }
    return error / (static_cast<double>(image->width) * image->height);
}

void Quantise(benchmark::State& state) {
    QfImage* picture = Setup(state);
    if (!picture) return;
    std::vector<uint8_t> indices(static_cast<size_t>(side) * side);
    uint8_t palette[256][4];
    // Each iteration builds the statistics, the palette and the mapping from scratch, so all of
    // them are timed.
    for (auto _ : state) {
        QfPaletteQuantizer quantizer;
        QfPaletteQuantizerInit(&quantizer);
        QfPaletteQuantizerAddImage(&quantizer, picture, 1.0f);
        QfPaletteQuantizerMakePalette(palette, 256, &quantizer);
        QfPaletteQuantizerMapImage(indices.data(), side, 8, 0, &quantizer, picture);
        QfPaletteQuantizerDeinit(&quantizer);
        benchmark::DoNotOptimize(indices.data());
    }
    // Computed after timing from the last iteration's palette and indices.
    state.counters["mean_error"] = MeanError(picture, indices, palette);
}

// Baseline: the uniform 3-3-2 palette (no statistics at all).
void UniformPalette(benchmark::State& state) {
    QfImage* picture = Setup(state);
    if (!picture) return;
    std::vector<uint8_t> indices(static_cast<size_t>(side) * side);
    uint8_t palette[256][4];
    // An index packs bits as rrrgggbb. For example, 0x49 gives red 2*255/7 = 72, green 72 and blue
    // 85.
    for (int i = 0; i < 256; ++i) {
        palette[i][0] = static_cast<uint8_t>((i >> 5) * 255 / 7);
        palette[i][1] = static_cast<uint8_t>(((i >> 2) & 7) * 255 / 7);
        palette[i][2] = static_cast<uint8_t>((i & 3) * 255 / 3);
        palette[i][3] = 255;
    }
    for (auto _ : state) {
        for (int32_t y = 0; y < side; ++y) {
            const uint8_t* p = picture->pixels + static_cast<size_t>(y) * picture->stride;
            for (int32_t x = 0; x < side; ++x, p += 4) {
                // Rounds to the nearest level. For example, 128 gives (896 + 127) / 255 = 4 for
                // red and green, and (384 + 127) / 255 = 2 for blue.
                const int r = (p[0] * 7 + 127) / 255, g = (p[1] * 7 + 127) / 255, b = (p[2] * 3 + 127) / 255;
                // The largest value, 7<<5 | 7<<2 | 3, is 255, so the index fits a byte.
                indices[static_cast<size_t>(y) * side + x] = static_cast<uint8_t>(r << 5 | g << 2 | b);
            }
        }
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["mean_error"] = MeanError(picture, indices, palette);
}

void Resample(benchmark::State& state) {
    QfImage* picture = Setup(state);
    if (!picture) return;
    // Allocated once outside the loop, so only the resampling is timed.
    QfImage* half = QfImageCreate(side / 2, side / 2, 32);
    QfImageAllocatePixels(half);
    for (auto _ : state) {
        QfImageResample(half, picture);
        benchmark::DoNotOptimize(half->pixels);
    }
    QfImageDestroy(half);
}

// Baseline: a direct integer 2 x 2 average.
void BoxAverage(benchmark::State& state) {
    QfImage* picture = Setup(state);
    if (!picture) return;
    std::vector<uint8_t> half(static_cast<size_t>(side / 2) * (side / 2) * 4);
    for (auto _ : state) {
        for (int32_t y = 0; y < side / 2; ++y) {
            // a and b are source rows 2y and 2y+1. Output pixel x averages source pixels 2x and
            // 2x+1 of each row.
            const uint8_t* a = picture->pixels + static_cast<size_t>(2 * y) * picture->stride;
            const uint8_t* b = a + picture->stride;
            uint8_t* out = half.data() + static_cast<size_t>(y) * (side / 2) * 4;
            for (int32_t x = 0; x < side / 2; ++x) {
                for (int c = 0; c < 4; ++c) {
                    // The +2 rounds to nearest: 1 + 1 + 1 + 2 = 5, then 7 / 4 = 1. Alpha is
                    // averaged as well, so 255 stays 255.
                    out[4 * x + c] = static_cast<uint8_t>((a[8 * x + c] + a[8 * x + 4 + c] + b[8 * x + c] + b[8 * x + 4 + c] + 2) / 4);
                }
            }
        }
        benchmark::DoNotOptimize(half.data());
    }
}

}  // namespace

BENCHMARK(Quantise)->Unit(benchmark::kMillisecond);
BENCHMARK(UniformPalette)->Unit(benchmark::kMillisecond);
BENCHMARK(Resample)->Unit(benchmark::kMillisecond);
BENCHMARK(BoxAverage)->Unit(benchmark::kMillisecond);
