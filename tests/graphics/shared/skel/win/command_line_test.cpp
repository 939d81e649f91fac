// Splitting the command line.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/graphics/shared/skel/win/skel_doubles.h"

namespace {

// The count starts at -1 so an unset count shows up; the whole result is one block, released with
// a single std::free.
std::vector<std::string> Split(const char* text) {
    std::int32_t count = -1;
    char** arguments = SkelSplitCommandLine(text, &count);
    EXPECT_NE(arguments, nullptr);
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < count; ++i) out.emplace_back(arguments[i]);
    std::free(arguments);
    return out;
}

using Words = std::vector<std::string>;

// Spaces, tabs and newlines separate words, quotes group text that includes spaces, and an empty
// quoted pair yields no word, as the "" and """" rows show.
TEST(SkelCommandLine, SplitsWordsQuotesAndEmptyWordsAsTheTableSays) {
    const struct {
        const char* text;
        Words words;
    } cases[] = {
        {"", {}},
        {"game.exe", {"game.exe"}},
        {"game.exe -vms", {"game.exe", "-vms"}},
        {"  game.exe   -vms  ", {"game.exe", "-vms"}},
        {"game.exe \"models\\my lab.qfw\"", {"game.exe", "models\\my lab.qfw"}},
        {"\"C:\\Program Files\\game.exe\" x", {"C:\\Program Files\\game.exe", "x"}},
        {"game.exe \"\" x", {"game.exe", "x"}},
        {"game.exe \" x", {"game.exe", " x"}},
        {"game.exe \"\"\"\" x", {"game.exe", "x"}},
        {"game.exe a\"b c\"d", {"game.exe", "a\"b c\"d"}},
        {"game.exe \"a\"b", {"game.exe", "a\"b"}},
        {"game.exe a\"", {"game.exe", "a"}},
        {"game.exe\ta\nb", {"game.exe", "a", "b"}},
        {"game.exe caf\xc3\xa9", {"game.exe", "caf\xc3\xa9"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Split(c.text), c.words) << c.text;
}

TEST(SkelCommandLine, OneBlockHoldsThePointersThenTheText) {
    std::int32_t count = 0;
    const char* text = "a bb ccc dddd eeeee ffffff";
    char** arguments = SkelSplitCommandLine(text, &count);
    ASSERT_EQ(count, 6);
    // The copy of the text follows the pointer array in the same block.
    const char* copy = reinterpret_cast<const char*>(arguments + count);
    EXPECT_EQ(arguments[0], copy);
    for (std::int32_t i = 1; i < count; ++i) {
        EXPECT_GT(arguments[i], arguments[i - 1]);
        EXPECT_LT(arguments[i], copy + std::strlen(text) + 1);
    }
    std::free(arguments);
    // Null text still yields a block to free, with a count of 0.
    char** none = SkelSplitCommandLine(nullptr, &count);
    EXPECT_NE(none, nullptr);
    EXPECT_EQ(count, 0);
    std::free(none);
}

}  // namespace
