/*
 * Builds the carrier clump's bytes as a grey ball of the carrier radius.
 */
#include "tools/framework_content/carrier_clump.h"

#include "tools/framework_content/physics_content.h"

namespace qfcontent {

std::vector<uint8_t> CarrierClump() { return BallClump(kCarrierRadius, QfRGBA{0x90, 0x90, 0x98, 0xFF}, false); }

}  // namespace qfcontent
