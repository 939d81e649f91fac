/*
 * Keeps one process-wide manual clock, which ReadClock answers from and then advances.
 */
#include "tests/support/aihost/host_clock.h"

namespace aihost {

ManualClock& Clock() {
    static ManualClock clock;
    return clock;
}

void ResetClock(double now, double stepPerRead) { Clock() = ManualClock{now, stepPerRead, 0}; }

double ReadClock(std::uintptr_t) {
    ManualClock& c = Clock();
    ++c.reads;
    const double answer = c.now;
    // With now 0 and step 0.5, reads answer 0, 0.5 and 1.
    c.now += c.stepPerRead;
    return answer;
}

}  // namespace aihost
