/*
 * Provides ASCII-only case folding, case-insensitive comparison and bounded copying of C strings.
 */
#include "ai/core/config/ascii.h"

namespace Tavo {

char AsciiToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool AsciiEqualNoCase(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    // Comparing before testing for the terminator makes texts of different lengths unequal: "ab"
    // against "abc" fails at the third character.
    for (;; ++a, ++b) {
        if (AsciiToLower(*a) != AsciiToLower(*b)) return false;
        if (*a == '\0') return true;
    }
}

void CopyBounded(char* destination, std::size_t capacity, const char* source) {
    // A capacity of zero writes nothing. A null source gives an empty text.
    if (capacity == 0) return;
    std::size_t i = 0;
    if (source != nullptr) {
        for (; i + 1 < capacity && source[i] != '\0'; ++i) destination[i] = source[i];
    }
    destination[i] = '\0';
}

}  // namespace Tavo
