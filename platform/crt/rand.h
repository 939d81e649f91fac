// The C runtime's random-number generator as the game's code expects it on
// Windows: 15-bit results (0..32767) from one seedable sequence that is the
// same on every machine. glibc's rand differs in range and sequence, so the
// engines call these instead.
#pragma once

#include <cstdint>

namespace qfcrt {

constexpr int kRandMax = 0x7FFF;
// The state the sequence starts from, as if srand(1) had been called.
constexpr std::uint32_t kRandSeed = 1;

int rand();
void srand(unsigned int seed);

// The same sequence on a state of the caller's own (start it at kRandSeed),
// for a module whose draws must not depend on who else calls rand.
int RandNext(std::uint32_t* state);

}  // namespace qfcrt
