/*
 * Fills the engine instance's string-function table with thin wrappers around the C library and
 * with case helpers defined here. QfEngineInstallStringFunctions writes all seventeen slots in one
 * aggregate assignment through QfEngine, so the instance must exist before it is called. The case
 * helpers change only the ASCII letters 'A' to 'Z' and 'a' to 'z', so every other byte passes
 * through unchanged whatever the C locale is.
 */
#include "graphics/core/engine/string_functions.h"

#include <cstdio>
#include <cstring>

#include "graphics/core/engine/engine_instance.h"

namespace {

// Wrappers give every slot one exact function type; the C library's own
// functions are not taken by address.
int Format(char* buffer, size_t capacity, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf answers the length the whole output would have had, so a result equal to or above
    // capacity means the text was cut short.
    const int written = std::vsnprintf(buffer, capacity, format, arguments);
    va_end(arguments);
    return written;
}
int FormatList(char* buffer, size_t capacity, const char* format, va_list arguments) {
    // The caller's va_list is used up here, so a caller that needs it again must va_copy it first.
    return std::vsnprintf(buffer, capacity, format, arguments);
}
char* Copy(char* destination, const char* source) { return std::strcpy(destination, source); }
char* CopyBounded(char* destination, const char* source, size_t count) {
    // strncpy writes no terminator when source holds count or more characters.
    return std::strncpy(destination, source, count);
}
char* Append(char* destination, const char* source) { return std::strcat(destination, source); }
char* AppendBounded(char* destination, const char* source, size_t count) {
    return std::strncat(destination, source, count);
}
char* FindSubstring(const char* text, const char* part) {
    return const_cast<char*>(std::strstr(text, part));
}
int Compare(const char* a, const char* b) { return std::strcmp(a, b); }
int CompareBounded(const char* a, const char* b, size_t count) { return std::strncmp(a, b, count); }
size_t Length(const char* text) { return std::strlen(text); }
// strtok keeps its place between calls, so later calls pass null to go on with the same text.
char* Tokenise(char* text, const char* separators) { return std::strtok(text, separators); }
int Scan(const char* text, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int converted = std::vsscanf(text, format, arguments);
    va_end(arguments);
    return converted;
}

// Only 'A' to 'Z' shift, for example 'Q' becomes 'q', while bytes above 127 stay as they are.
char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

int32_t QfEngineInstallStringFunctions() {
    QfEngine->stringFunctions = QfStringFunctions{
        Format,        FormatList,
        Copy,          CopyBounded,
        Append,        AppendBounded,
        QfStringFindLast, QfStringFindFirst,
        FindSubstring, Compare,
        CompareBounded, QfStringCompareNoCase,
        Length,        QfStringToUpper,
        QfStringToLower, Tokenise,
        Scan,
    };
    return 1;
}

int QfStringCompareNoCase(const char* a, const char* b) {
    if (!a || !b) return 0;
    for (;; ++a, ++b) {
        const char ca = FoldLower(*a);
        const char cb = FoldLower(*b);
        // Both sides are compared after folding and as unsigned bytes, so "Ab" against "aC" gives
        // 'b' minus 'c', which is -1.
        if (ca != cb) return static_cast<unsigned char>(ca) - static_cast<unsigned char>(cb);
        // Reached only when both characters are equal, so a terminator here means both strings end
        // together.
        if (ca == '\0') return 0;
    }
}

char* QfStringToUpper(char* text) {
    if (!text) return nullptr;
    for (char* c = text; *c; ++c) {
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    }
    return text;
}

char* QfStringToLower(char* text) {
    if (!text) return nullptr;
    for (char* c = text; *c; ++c) *c = FoldLower(*c);
    return text;
}

char* QfStringFindLast(const char* text, int character) {
    const char wanted = static_cast<char>(character);
    const char* found = nullptr;
    for (const char* c = text;; ++c) {
        // Each match overwrites the previous one, so "a/b/c" searched for '/' answers the position
        // at index 3.
        if (*c == wanted) found = c;
        if (*c == '\0') break;
    }
    return const_cast<char*>(found);
}

char* QfStringFindFirst(const char* text, int character) {
    const char wanted = static_cast<char>(character);
    // The loop stops before it tests the terminator, so searching for 0 answers null here, unlike
    // QfStringFindLast.
    for (const char* c = text; *c; ++c) {
        if (*c == wanted) return const_cast<char*>(c);
    }
    return nullptr;
}
