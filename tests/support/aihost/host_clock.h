// A manual clock for AI tests: the test sets the time, or lets every read
// advance it by a fixed step (which forces budget refusals deterministically).
#pragma once

#include <cstdint>

namespace aihost {

struct ManualClock {
    double now = 0.0;
    double stepPerRead = 0.0;
    int reads = 0;
};

ManualClock& Clock();
void ResetClock(double now = 0.0, double stepPerRead = 0.0);
// The host clock function: answers the time, then advances it by the step.
double ReadClock(std::uintptr_t context);

}  // namespace aihost
