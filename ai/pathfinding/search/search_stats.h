// ai/pathfinding/search/ holds the A* search, its open list and path buffers,
// and the precomputed path tables.
//
// What the time-sliced search learns about its own speed: the number of
// expansions measured, the average time per expansion and its mean absolute
// deviation (seconds), and the prudence multiple of the deviation added to
// the average when a slice's batch size is chosen. The path finder keeps one
// per constraint class and overwrites the prudence with its CpuPrudence.
#pragma once

#include <cstdint>

namespace Tavo {

struct CSearchStats {
    std::uint32_t expansions = 0;
    float average = 0.0005f;
    float deviation = 0.0f;
    float prudence = 0.2f;

    // Folds in j expansions that took `elapsed` seconds.
    void Update(std::uint32_t j, double elapsed);
    // How many expansions fit in the budget before the clock is read again;
    // at least 1.
    std::uint32_t BatchSize(double budget) const;
};

}  // namespace Tavo
