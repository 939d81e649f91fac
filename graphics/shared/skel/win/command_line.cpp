// Splitting the command line into arguments.
#include <cstdlib>
#include <cstring>

#include "graphics/shared/skel/win/skeleton.h"

namespace {

// One pass over the text up to and including its terminator. With a copy,
// entries are written and each argument's end is cut in the copy; without,
// they are only counted. Answers the number of entries.
std::int32_t Split(const char* text, char* copy, char** entries) {
    std::int32_t count = 0;
    bool inQuotes = false;
    std::ptrdiff_t start = -1;
    for (std::ptrdiff_t i = 0;; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"') inQuotes = !inQuotes;
        const bool closes = c == '\0' || (c < '!' && !inQuotes);
        if (closes && start >= 0) {
            std::ptrdiff_t first = start;
            std::ptrdiff_t end = i;
            bool onlyQuotes = true;
            for (std::ptrdiff_t k = first; k < end; ++k) onlyQuotes = onlyQuotes && text[k] == '"';
            if (text[first] == '"') ++first;
            if (end > first && text[end - 1] == '"') --end;
            if (!onlyQuotes) {
                if (copy != nullptr) {
                    copy[end] = '\0';
                    entries[count] = copy + first;
                }
                ++count;
            }
            start = -1;
        } else if (!closes && start < 0) {
            start = i;
        }
        if (c == '\0') break;
    }
    return count;
}

}  // namespace

char** SkelSplitCommandLine(const char* text, std::int32_t* count) {
    if (count != nullptr) *count = 0;
    if (text == nullptr) text = "";
    const std::size_t length = std::strlen(text);
    const std::int32_t entries = Split(text, nullptr, nullptr);
    // Pointers first (their own size: eight bytes here), then the text.
    const std::size_t arrayBytes = static_cast<std::size_t>(entries) * sizeof(char*);
    char* block = static_cast<char*>(std::malloc(arrayBytes + length + 1));
    if (block == nullptr) return nullptr;
    char** array = reinterpret_cast<char**>(block);
    char* copy = block + arrayBytes;
    std::memcpy(copy, text, length + 1);
    const std::int32_t filled = Split(text, copy, array);
    if (count != nullptr) *count = filled;
    return array;
}
