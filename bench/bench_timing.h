// What the benchmarks that run on a started engine share: a steady clock,
// elapsed seconds, and the engine's shutdown in the order it needs.
#pragma once

#include <chrono>

#include "graphics/core/engine/engine.h"

namespace qfbench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Stops, closes and terminates an engine a benchmark fixture started.
inline void StopEngine() {
    QfEngineStop();
    QfEngineClose();
    QfEngineTerm();
}

}  // namespace qfbench
