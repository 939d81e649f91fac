/*
 * Parses decimal integers and reals from configuration attribute text.
 */
#include "ai/core/config/config_number.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace Tavo {

long ParseConfigInteger(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    // Where long is 64 bits, the text 5000000000 clamps to 2147483647.
    return std::clamp<long>(value, INT32_MIN, INT32_MAX);
}

float ParseConfigReal(const char* text) { return std::strtof(text, nullptr); }

}  // namespace Tavo
