// The C runtime's random-number generator as the game's code expects it on
// Windows: 15-bit results (0..32767) from one seedable sequence that is the
// same on every machine. glibc's rand differs in range and sequence, so the
// engines call these instead.
#pragma once

namespace qfcrt {

constexpr int kRandMax = 0x7FFF;

int rand();
void srand(unsigned int seed);

}  // namespace qfcrt
