// What the benchmarks that run on a started engine share: a steady clock,
// elapsed seconds, and the engine's shutdown in the order it needs.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include "graphics/core/engine/engine.h"

namespace qfbench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// The middle one of paired ratios, one per iteration (0 for none): on a
// machine shared with other work a few iterations that waited for a
// processor sway a ratio of sums, not the median.
inline double MedianRatio(std::vector<double> ratios) {
    if (ratios.empty()) return 0.0;
    const auto middle = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2);
    std::nth_element(ratios.begin(), middle, ratios.end());
    return *middle;
}

// Stops, closes and terminates an engine a benchmark fixture started.
inline void StopEngine() {
    QfEngineStop();
    QfEngineClose();
    QfEngineTerm();
}

}  // namespace qfbench
