/*
 * Tests the engine's string helpers. Case-insensitive comparison treats a null argument as equal
 * to anything, and case changes rewrite only ASCII letters in place and return their argument.
 * Character searches return pointers into the searched text. After QfEngineInstallStringFunctions
 * returns 1, each slot of QfEngine->stringFunctions must behave as its name suggests.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/engine/string_functions.h"

namespace {

TEST(StringFunctions, CompareNoCase) {
    struct Case {
        const char* a;
        const char* b;
        // Expected sign of the result: -1, 0 or 1; the magnitude is never checked.
        int sign;
    };
    const Case cases[] = {
        {"Rock", "rOCK", 0}, {"Rock", nullptr, 0}, {nullptr, "x", 0}, {nullptr, nullptr, 0},
        {"a", "B", -1},      {"B", "a", 1},        {"abc", "ab", 1},  {"", "", 0},
        {"[", "a", -1},  // '[' sits between the cases: only letters fold
    };
    for (const Case& c : cases) {
        const int result = QfStringCompareNoCase(c.a, c.b);
        // Folds any result to its sign, e.g. 32 becomes 1 and -7 becomes -1, so a comparison
        // returning a character difference still passes.
        EXPECT_EQ((result > 0) - (result < 0), c.sign)
            << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
    }
}

TEST(StringFunctions, CaseChangesInPlaceTouchOnlyAsciiLetters) {
    // Digits, spaces, brackets and the final non-ASCII byte must come through both conversions
    // unchanged.
    char text[] = "Mixed Case 123 [z] \xE9";
    EXPECT_EQ(QfStringToUpper(text), text);
    EXPECT_STREQ(text, "MIXED CASE 123 [Z] \xE9");
    EXPECT_EQ(QfStringToLower(text), text);
    EXPECT_STREQ(text, "mixed case 123 [z] \xE9");
    EXPECT_EQ(QfStringToUpper(nullptr), nullptr);
    EXPECT_EQ(QfStringToLower(nullptr), nullptr);
}

TEST(StringFunctions, FindFirstAndLast) {
    const char* path = "a/b/c";
    EXPECT_EQ(QfStringFindFirst(path, '/'), path + 1);
    EXPECT_EQ(QfStringFindLast(path, '/'), path + 3);
    EXPECT_EQ(QfStringFindFirst(path, 'x'), nullptr);
    EXPECT_EQ(QfStringFindLast(path, 'x'), nullptr);
    // Searching for the terminator: the last-occurrence loop finds it, the
    // first-occurrence loop stops before it.
    EXPECT_EQ(QfStringFindLast(path, 0), path + 5);
    EXPECT_EQ(QfStringFindFirst(path, 0), nullptr);
}

TEST(StringFunctions, InstalledSlotsBehaveLikeTheirNames) {
    ASSERT_EQ(QfEngineInstallStringFunctions(), 1);
    const QfStringFunctions& s = QfEngine->stringFunctions;
    char buffer[16];
    // The result is 16, the full length of "abcdefghij-12345", while the 16-byte buffer keeps 15
    // characters and a terminator.
    EXPECT_EQ(s.format(buffer, sizeof buffer, "%s-%d", "abcdefghij", 12345), 16);
    EXPECT_STREQ(buffer, "abcdefghij-1234");  // bounded, always terminated
    s.copy(buffer, "ab");
    s.append(buffer, "cd");
    // Appends at most 2 characters, so "abcd" becomes "abcdef".
    s.appendBounded(buffer, "efgh", 2);
    EXPECT_STREQ(buffer, "abcdef");
    // Writes only 2 characters and no terminator, so "xy" overwrites "ab" and the rest of "abcdef"
    // stays.
    s.copyBounded(buffer, "xyz", 2);
    EXPECT_STREQ(buffer, "xycdef");
    EXPECT_EQ(s.length(buffer), 6u);
    EXPECT_EQ(s.findSubstring(buffer, "cd"), buffer + 2);
    EXPECT_LT(s.compare("a", "b"), 0);
    EXPECT_EQ(s.compareBounded("abc", "abd", 2), 0);
    EXPECT_EQ(s.compareNoCase("TEX", "tex"), 0);
    EXPECT_EQ(s.findFirst(buffer, 'c'), buffer + 2);
    const char* dotted = "a.b.c";
    EXPECT_EQ(s.findLast(dotted, '.'), dotted + 3);
    int a = 0;
    int b = 0;
    EXPECT_EQ(s.scan("7 9", "%d %d", &a, &b), 2);
    EXPECT_EQ(a + b, 16);
    char tokens[] = "one;two";
    EXPECT_STREQ(s.tokenise(tokens, ";"), "one");
    // A null first argument resumes after the previous token, so this relies on state kept from
    // the call above.
    EXPECT_STREQ(s.tokenise(nullptr, ";"), "two");
    char upper[] = "up";
    EXPECT_STREQ(s.toUpper(upper), "UP");
    EXPECT_STREQ(s.toLower(upper), "up");
}

}  // namespace
