#include "platform/crt/rand.h"

#include <cstdint>

namespace qfcrt {
namespace {
// Linear congruential generator of the Windows C runtime; the state starts as
// if srand(1) had been called.
std::uint32_t gState = 1;
}  // namespace

int rand() {
    gState = gState * 214013u + 2531011u;
    return static_cast<int>((gState >> 16) & kRandMax);
}

void srand(unsigned int seed) { gState = seed; }

}  // namespace qfcrt
