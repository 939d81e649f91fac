// ai/core/config/ holds the .AIS reader, its streams, configuration nodes,
// text and numbers.
//
// Text helpers of the AI engine. Case-insensitive comparisons fold ASCII
// letters only, so results never depend on the locale.
#pragma once

#include <cstddef>

namespace Tavo {

char AsciiToLower(char c);
// True when both texts are non-null and equal ignoring ASCII letter case.
bool AsciiEqualNoCase(const char* a, const char* b);
// Copies at most `capacity - 1` characters and always terminates.
void CopyBounded(char* destination, std::size_t capacity, const char* source);

}  // namespace Tavo
