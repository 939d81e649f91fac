#include "platform/d3d9/raster/split_pacing.h"

#include <algorithm>

namespace qfd3d9 {
namespace {

// A split draw taking more than this share of the caller-alone estimate
// saves too little to pay for the workers it holds; one taking less pays
// well. The average starts between the two after every change of cap, so
// one sample decides no change on its own unless it is far off.
constexpr double kNotPaying = 0.9;
constexpr double kPaying = 0.75;
constexpr double kNeutral = 0.8;
constexpr int kMostBands = 64;

}  // namespace

bool SplitPacingConsider(SplitPacing* p) {
    if (p->cap >= 2 || p->untilProbe <= 0) return true;
    --p->untilProbe;
    return false;
}

bool SplitPacingAllows(const SplitPacing& p) { return p.cap >= 2 || p.untilProbe <= 0; }

int SplitPacingBands(SplitPacing* p, int want) {
    if (want <= 1) return 1;
    if (p->cap >= 2) return std::min(want, p->cap);
    // A draw too small to split leaves the try due for the next one.
    p->untilProbe = kSplitProbeEvery;
    return 2;
}

void SplitPacingRecord(SplitPacing* p, int bands, long long wallNs, int callerBands, long long callerNs) {
    if (bands < 2 || callerBands < 1 || callerNs <= 0 || wallNs < 0) return;
    // The caller's bands took as long as the others would have on it.
    const double alone = static_cast<double>(callerNs) * bands / callerBands;
    const double ratio = static_cast<double>(wallNs) / alone;
    p->ratio = 0.5 * p->ratio + 0.5 * ratio;
    if (p->ratio > kNotPaying) {
        p->cap = std::max(1, bands / 2);
        p->ratio = kNeutral;
        if (p->cap == 1) p->untilProbe = kSplitProbeEvery;
    } else if (p->ratio < kPaying && bands >= p->cap && p->cap < kMostBands) {
        p->cap = std::min(kMostBands, std::max(2, p->cap * 2));
        p->ratio = kNeutral;
    }
}

}  // namespace qfd3d9
