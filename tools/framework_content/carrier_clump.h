#pragma once
// "./Models/World.qfm": the clump the framework draws at each character's
// dynamics sphere while its carrier model is visible. The player sees
// nothing there: it is a ball of the sphere's radius (0.4 m, authored in
// world units, since the body it rides on writes a pure rigid pose into
// its frame) whose atomic is not drawn. A shadow disc would roll with the
// sphere, which turns as it slides over the ground. The atomic stays: the
// body moves the carrier's frame through it.
#include <cstdint>
#include <vector>

namespace qfcontent {

constexpr float kCarrierRadius = 0.4f;

// The clump chunk's bytes; empty when the engine cannot make or write it.
// Needs a started engine with the world plug-in family.
std::vector<uint8_t> CarrierClump();

}  // namespace qfcontent
