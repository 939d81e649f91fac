/*
 * Advances a 32-bit linear congruential state, wrapping on overflow, and returns bits 16 to 30.
 */
#include "ai/core/random.h"

namespace Tavo {
namespace {

std::uint32_t gState = 1;

}  // namespace

int AiRand() {
    gState = gState * 1103515245u + 12345u;
    return static_cast<int>((gState >> 16) & 0x7FFFu);
}

void AiSeedRandom(std::uint32_t seed) { gState = seed; }

}  // namespace Tavo
