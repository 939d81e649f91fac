#include "ai/pathfinding/search/search_stats.h"

#include <cmath>

namespace Tavo {

void CSearchStats::Update(std::uint32_t j, double elapsed) {
    const double n = expansions;
    const double total = n + j;
    if (total <= 0.0) return;
    const double mean = (n * average + elapsed) / total;
    const double spread = (std::fabs(mean * j - elapsed) + n * deviation) / total;
    average = static_cast<float>(mean);
    deviation = static_cast<float>(spread);
    expansions += j;
}

std::uint32_t CSearchStats::BatchSize(double budget) const {
    const double divisor = average + static_cast<double>(prudence) * deviation;
    if (divisor == 0.0) return 1;
    const double allowed = budget / divisor;
    // Never 0 (one expansion per call at least), and never beyond what the
    // counter holds (a tiny learned time, or NaN, would overflow it).
    if (!(allowed >= 1.0)) return 1;
    if (allowed >= 4.0e9) return 4000000000u;
    return static_cast<std::uint32_t>(allowed);
}

}  // namespace Tavo
