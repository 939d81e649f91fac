// Decoding a 1024 x 1024 24-bit BMP and a 1024 x 1024 RGBA PNG from memory
// streams, each against reading the same bytes from a memory stream into a
// buffer (the baseline, measured in the same run). The BMP is 3 MiB; the
// PNG about the same once grain is added.
#include <benchmark/benchmark.h>

#include <vector>

#include "graphics/core/engine/engine.h"
#include "graphics/core/images/image.h"
#include "graphics/core/streams/stream.h"
#include "graphics/toolkits/bmp_reader.h"
#include "graphics/toolkits/png_reader.h"
#include "tests/graphics/toolkits/bmp_writer.h"
#include "tests/graphics/toolkits/png_writer.h"

namespace {

constexpr int32_t side = 1024;

bool Start() {
    static int window = 1;
    static const bool started = QfEngineInit(nullptr, 0, 0) && QfEngineOpen(&window) && QfEngineStart();
    return started;
}

const std::vector<uint8_t>& BmpBytes() {
    static const std::vector<uint8_t> bytes = qftest::WriteBmp(qftest::Gradient24(side, side));
    return bytes;
}
// Grain on the gradient keeps the file near its raw size (a smooth gradient
// compresses to almost nothing, which would make the baseline meaningless).
const std::vector<uint8_t>& PngBytes() {
    static const std::vector<uint8_t> bytes = [] {
        qftest::PngFile file = qftest::GradientRgba(side, side);
        uint32_t seed = 12345;
        for (auto& row : file.rows) {
            for (uint8_t& byte : row) {
                seed = seed * 1664525u + 1013904223u;
                byte = static_cast<uint8_t>(byte + (seed >> 28));
            }
        }
        return qftest::WritePng(file);
    }();
    return bytes;
}

QfStream* Open(const std::vector<uint8_t>& bytes) {
    QfMemoryBlock block{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    return QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
}

void ReadBytes(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    if (!Start()) return state.SkipWithError("engine");
    std::vector<uint8_t> buffer(bytes.size());
    for (auto _ : state) {
        QfStream* stream = Open(bytes);
        benchmark::DoNotOptimize(QfStreamRead(stream, buffer.data(), buffer.size()));
        QfStreamClose(stream, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

template <QfImage* (*read)(QfStream*)>
void Decode(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    if (!Start()) return state.SkipWithError("engine");
    for (auto _ : state) {
        QfStream* stream = Open(bytes);
        QfImage* image = read(stream);
        QfStreamClose(stream, nullptr);
        if (!image) return state.SkipWithError("decode");
        QfImageDestroy(image);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_BmpBaselineRead(benchmark::State& state) { ReadBytes(state, BmpBytes()); }
void BM_BmpDecode(benchmark::State& state) { Decode<QfImageReadBmpStream>(state, BmpBytes()); }
void BM_PngBaselineRead(benchmark::State& state) { ReadBytes(state, PngBytes()); }
void BM_PngDecode(benchmark::State& state) { Decode<QfImageReadPngStream>(state, PngBytes()); }

BENCHMARK(BM_BmpBaselineRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BmpDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PngBaselineRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PngDecode)->Unit(benchmark::kMicrosecond);

}  // namespace
