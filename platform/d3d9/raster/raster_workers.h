// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
// A small pool of worker threads the rasteriser splits a draw over: each
// job index runs once, on whichever thread claims it first (the calling
// thread claims too, so indices no worker has woken for in time run there),
// and the call returns when every index has finished.
#pragma once

namespace qfd3d9 {

struct RasterWorkers;

// `threads` in all, the caller included (at least 1).
RasterWorkers* RasterWorkersCreate(int threads);
void RasterWorkersDestroy(RasterWorkers* workers);
int RasterWorkersCount(const RasterWorkers* workers);
// Workers asleep now (waiting for the next call rather than spinning).
int RasterWorkersSleeping(RasterWorkers* workers);
// Runs job(data, i) for i in 0..count-1, each once, on any of the pool's
// threads or the caller's.
void RasterWorkersRun(RasterWorkers* workers, int count, void (*job)(void* data, int index), void* data);

// Threads a new device rasterises with: QF_D3D9_RASTER_THREADS when set
// (1 keeps everything on the calling thread), else RasterThreadsAllowed.
int RasterThreadsDefault();
// The processors the process's CPU affinity allows (at most 64), read
// when called; the machine's count where the affinity cannot be read.
int RasterThreadsAllowed();

}  // namespace qfd3d9
