#pragma once
// graphics/core/engine/ holds the instance, its lifecycle, the core modules,
// plug-in registries, errors and string functions.
//
// The engine's string functions. Engine code calls them only through the
// engine instance's slots (QfEngine->stringFunctions), so a host can replace
// them. The formatted-print slots take the buffer's capacity.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct QfStringFunctions {
    int (*format)(char* buffer, size_t capacity, const char* format, ...);
    int (*formatList)(char* buffer, size_t capacity, const char* format, va_list arguments);
    char* (*copy)(char* destination, const char* source);
    char* (*copyBounded)(char* destination, const char* source, size_t count);
    char* (*append)(char* destination, const char* source);
    char* (*appendBounded)(char* destination, const char* source, size_t count);
    char* (*findLast)(const char* text, int character);
    char* (*findFirst)(const char* text, int character);
    char* (*findSubstring)(const char* text, const char* part);
    int (*compare)(const char* a, const char* b);
    int (*compareBounded)(const char* a, const char* b, size_t count);
    int (*compareNoCase)(const char* a, const char* b);
    size_t (*length)(const char* text);
    char* (*toUpper)(char* text);
    char* (*toLower)(char* text);
    char* (*tokenise)(char* text, const char* separators);
    int (*scan)(const char* text, const char* format, ...);
};

// Fills the instance's seventeen string slots. Answers 1.
int32_t QfEngineInstallStringFunctions();

// 0 when either is null or both are equal ignoring the case of ASCII letters;
// otherwise the difference of the first differing characters folded to lower case.
// Because a null side compares equal, a search by name must refuse a null name
// itself, or the null name would match the first entry it meets.
int QfStringCompareNoCase(const char* a, const char* b);
char* QfStringToUpper(char* text);
char* QfStringToLower(char* text);
// The last position holding the character (searching for 0 finds the
// terminator), or null.
char* QfStringFindLast(const char* text, int character);
// The first position holding the character, or null when the terminator comes first.
char* QfStringFindFirst(const char* text, int character);
