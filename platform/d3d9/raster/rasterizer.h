// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
// The raster module's entry: one validated draw call in, pixels out. It
// fetches vertices through the input layout, runs the vertex program,
// assembles primitives, clips them in clip space, maps them through the
// viewport and rasterises triangles (Direct3D 9's top-left fill rule, pixel
// centres at integer coordinates), lines and points.
#pragma once

#include <memory>
#include <vector>

#include "platform/d3d9/raster/draw_call.h"
#include "platform/d3d9/raster/fixed_vertex_stage.h"
#include "platform/d3d9/raster/pixel_pipeline.h"
#include "platform/d3d9/raster/split_pacing.h"

namespace qfd3d9 {

struct RasterStats {
    unsigned long long triangles = 0;  // reaching the rasteriser after culling
    unsigned long long pixels = 0;     // covered (before any test)
};

constexpr int kMaxRasterThreads = 64;

struct RasterWorkers;
struct RasterWorkersDelete {
    void operator()(RasterWorkers* workers) const;
};

struct RasterContext {
    FixedVertexStage fixedStage;
    // The vertex program of the draw: the fixed-function stage unless a
    // shader program replaces it.
    VertexProgram* program = nullptr;
    PixelSetup pixel;
    std::vector<RasterVertex> vertices;
    std::vector<unsigned char> done;
    RasterStats stats;
    // Threads a large triangle draw is split over, in interleaved bands of
    // rows; every row is drawn by one thread in draw order, so the frame is
    // the same bit for bit whatever the count. 1: the calling thread alone.
    int threads = 1;
    // The least work a split gives each thread, below which fewer threads
    // take it: pixels a draw's primitives may cover (meeting the workers,
    // and every thread setting up every primitive reaching its rows, cost
    // more than a smaller share saves; on a machine shared with other work,
    // where a worker may wait for a processor, far more), and pixels of a
    // row job such as a clear (filling runs at the speed of memory, which
    // one thread nearly reaches: a 640 x 480 colour and depth clear was
    // slower on two threads than on one). Tests lower them to split small
    // targets.
    double pixelsPerThread = 32768.0;
    long rowPixelsPerThread = 512L * 1024L;
    // Draws are split into no more bands than the machine has lately been
    // giving time for (see SplitPacing); tests that count splits turn
    // `pace` off so the counts do not depend on the machine's load.
    SplitPacing pacing;
    bool pace = true;
    std::unique_ptr<RasterWorkers, RasterWorkersDelete> workers;
    // Split work (tests): draws, the bands they were drawn in, row jobs, and
    // indexed draws whose vertices were transformed in slices on the workers.
    unsigned long long threadedDraws = 0, threadedBands = 0, threadedRows = 0, threadedVertexDraws = 0;
    // Draws and runs of lists whose pixels were weighed for a split (tests).
    unsigned long long weighedRuns = 0;
    // Wall time the calling thread spent running vertex programs while no
    // pixel was drawn (benchmarks: on one thread, the whole vertex work).
    long long vertexNanoseconds = 0;
};

void RasterContextInit(RasterContext* context);
void RasterDraw(RasterContext* context, const DrawCall& draw);
// Runs rows(data, y0, y1) over the rows [top, bottom) of an area `width`
// pixels wide: in contiguous slices on the context's threads, one per
// `rowPixelsPerThread` pixels, when the area is large, else on the calling
// thread at once.
// For work whose rows are independent, so any split gives the same bytes.
void RasterSplitRows(RasterContext* context, long top, long bottom, long width, void (*rows)(void*, long, long),
                     void* data);

}  // namespace qfd3d9
