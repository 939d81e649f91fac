// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
// How many bands a raster context splits its draws into at most, following
// what splitting has been paying on this machine. A split draw is timed
// against the calling thread's own bands (an indexed draw's vertex slices
// likewise): on a machine whose processors are
// busy with other work, a worker may wait for a processor while the caller
// waits for the worker, and the split draw takes longer than the caller
// alone would have. While splits do not pay the cap halves, down to the
// caller alone; every kSplitProbeEvery draws that would have been split one
// is split in two again to see whether the machine has room once more, and
// while splits pay well the cap doubles. The pixels are the same whatever
// the bands, so the pacing changes only the time.
#pragma once

namespace qfd3d9 {

// Draws left on the caller alone, without weighing them, between two tries.
constexpr int kSplitProbeEvery = 256;

struct SplitPacing {
    int cap = 64;         // bands a draw is split into at most now (1: none)
    double ratio = 0.8;   // running average: split time over the caller-alone estimate
    int untilProbe = 0;   // while cap is 1: draws left before the next try
};

// Whether a draw is worth weighing for a split at all: false while the cap
// is down to none and no try is due (the draw counts toward the next try).
bool SplitPacingConsider(SplitPacing* pacing);
// Whether work may be split now (the cap allows it or a try is due), without
// counting toward the next try: for a second split within one draw.
bool SplitPacingAllows(const SplitPacing& pacing);
// The bands to split a considered draw into that would take `want` (at
// least 1); a try, due with the cap down to none, takes two.
int SplitPacingBands(SplitPacing* pacing, int want);
// A draw split in `bands` bands took `wallNs`; the calling thread drew
// `callerBands` of them in `callerNs`. A draw whose bands the caller drew
// none of tells nothing and is left out.
void SplitPacingRecord(SplitPacing* pacing, int bands, long long wallNs, int callerBands, long long callerNs);

}  // namespace qfd3d9
