// The engine's one pseudo-random source: 15-bit draws (0..32767) from a
// linear congruential generator, seedable so that tests and replays see
// the same sequence. Agents draw from it, never from the C runtime.
#pragma once

#include <cstdint>

namespace Tavo {

constexpr int kAiRandMax = 32767;

// The next draw, 0..kAiRandMax.
int AiRand();
// Restarts the sequence; the engine starts as if seeded with 1.
void AiSeedRandom(std::uint32_t seed);

}  // namespace Tavo
