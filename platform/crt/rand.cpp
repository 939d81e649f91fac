#include "platform/crt/rand.h"

#include <cstdint>

namespace qfcrt {
namespace {
// Linear congruential generator of the Windows C runtime.
std::uint32_t gState = kRandSeed;
}  // namespace

int RandNext(std::uint32_t* state) {
    *state = *state * 214013u + 2531011u;
    return static_cast<int>((*state >> 16) & kRandMax);
}

int rand() { return RandNext(&gState); }

void srand(unsigned int seed) { gState = seed; }

}  // namespace qfcrt
