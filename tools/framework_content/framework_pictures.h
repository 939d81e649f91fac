#pragma once
// The framework's small pictures: the aiming marker ("TARGET.BMP", a ring
// with a cross), the pointer ("POINTER.BMP", an arrow; its intensity is its
// mask) and the spark and teleporter particle ("PARTICLE.PNG", a soft round
// spot whose alpha falls off from the centre).
#include <cstdint>
#include <string>
#include <vector>

namespace qfcontent {

std::vector<uint8_t> TargetBmp();
std::vector<uint8_t> PointerBmp();
// Writes the particle picture as PNG; false when it cannot be written.
bool WriteParticlePng(const std::string& path);

}  // namespace qfcontent
