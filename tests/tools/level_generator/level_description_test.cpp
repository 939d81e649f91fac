// Reading and writing level descriptions.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/level_generator/level_fixture.h"
#include "tools/level_generator/level_description.h"

namespace {

using qflevel::LevelDescription;

// Checks the arena fixture statement by statement. Colours are compared as 0xRRGGBB integers, the
// form the parser packs six hexadecimal digits into.
TEST(LevelDescription, TheArenaReadsWithEveryStatement) {
    const LevelDescription level = leveltest::Arena();
    EXPECT_EQ(level.name, "arena");
    EXPECT_EQ(level.grid, 4.0f);
    EXPECT_EQ(level.sectorTriangles, 300);
    ASSERT_EQ(level.materials.size(), 5u);
    EXPECT_EQ(level.materials[1].name, "grass");
    EXPECT_EQ(level.materials[1].pattern, qflevel::Pattern::grass);
    EXPECT_EQ(level.materials[1].colour, 0x4F7A34u);
    EXPECT_EQ(level.materials[1].other, 0x6B8F3Fu);
    EXPECT_EQ(level.materials[1].repeat, 2.0f);
    EXPECT_EQ(level.floors.size(), 3u);
    int blocks = 0;
    // The comparison adds 1 for each block, so blocks counts only the block solids among all the
    // solids.
    for (const auto& s : level.solids) blocks += s.kind == qflevel::SolidKind::block;
    EXPECT_EQ(blocks, 17);
    EXPECT_EQ(level.solids.size(), 23u);
    ASSERT_EQ(level.cuts.size(), 2u);
    EXPECT_EQ(level.cuts[0].kind, qflevel::CutKind::doorway);
    EXPECT_EQ(level.cuts[0].box.y0, 0.0f);
    EXPECT_EQ(level.cuts[0].box.y1, 3.0f);
    // A shaft takes no height, so its box is checked only to reach below 0 and above 100, unlike
    // the doorway's 0 to 3.
    EXPECT_EQ(level.cuts[1].kind, qflevel::CutKind::shaft);
    EXPECT_LT(level.cuts[1].box.y0, 0.0f);
    EXPECT_GT(level.cuts[1].box.y1, 100.0f);
    EXPECT_EQ(level.props.size(), 3u);
    EXPECT_EQ(level.props[1].yaw, 30.0f);
    ASSERT_EQ(level.marks.size(), 19u);
    EXPECT_EQ(level.marks[6].name, "lift_top");
    EXPECT_EQ(level.marks[6].y, 2.9f);
}

// The bounds span 60 units on x and z, from -30 to 30, with y running from 0 up to the highest
// solid at 3.5.
TEST(LevelDescription, TheArenaIsAboutSixtyMetresSquareAndCentred) {
    const qflevel::Box b = qflevel::LevelBounds(leveltest::Arena());
    EXPECT_EQ(b.x0, -30.0f);
    EXPECT_EQ(b.z0, -30.0f);
    EXPECT_EQ(b.x1, 30.0f);
    EXPECT_EQ(b.z1, 30.0f);
    EXPECT_EQ(b.y0, 0.0f);
    EXPECT_EQ(b.y1, 3.5f);
}

// The first parse may differ from its source in spacing and comments. Formatting the reparsed text
// must reproduce the written text exactly, and the records must survive the round trip.
TEST(LevelDescription, WhatIsWrittenReadsBackToTheSameRecords) {
    // SmallText is given an extra box statement so that a box with a raised base takes part in the
    // round trip.
    for (const std::string& text : {leveltest::ArenaText(), leveltest::SmallText("box stone 0 0.5 0 1 2 1\n")}) {
        const LevelDescription first = leveltest::Parse(text);
        const std::string written = qflevel::FormatLevel(first);
        const LevelDescription second = leveltest::Parse(written);
        EXPECT_EQ(qflevel::FormatLevel(second), written);
        ASSERT_EQ(second.solids.size(), first.solids.size());
        for (size_t i = 0; i < first.solids.size(); ++i) {
            EXPECT_EQ(second.solids[i].kind, first.solids[i].kind);
            EXPECT_EQ(second.solids[i].box.y0, first.solids[i].box.y0);
            EXPECT_EQ(second.solids[i].box.x1, first.solids[i].box.x1);
            EXPECT_EQ(second.solids[i].box.y1, first.solids[i].box.y1);
        }
        ASSERT_EQ(second.cuts.size(), first.cuts.size());
        for (size_t i = 0; i < first.cuts.size(); ++i) {
            EXPECT_EQ(second.cuts[i].box.y0, first.cuts[i].box.y0);
            EXPECT_EQ(second.cuts[i].box.y1, first.cuts[i].box.y1);
        }
        EXPECT_EQ(second.props.size(), first.props.size());
        EXPECT_EQ(second.marks.size(), first.marks.size());
        EXPECT_EQ(second.materials.size(), first.materials.size());
    }
}

// Covers CR-LF line ends, a blank line, tabs and double spaces between words, and comments both
// alone and after a statement.
TEST(LevelDescription, CommentsBlankLinesTabsAndCarriageReturnsAreAllowed) {
    const LevelDescription level = leveltest::Parse(
        "# a comment\r\n\r\n\tlevel  x # trailing\r\nmaterial m tiles 000000 FFFFFF 1\nfloor\tm 0 0 1 1");
    EXPECT_EQ(level.name, "x");
    EXPECT_EQ(level.floors.size(), 1u);
    EXPECT_EQ(level.materials[0].other, 0xFFFFFFu);
}

// One refused text paired with the exact error it must produce.
struct BadCase {
    const char* text;
    const char* error;
};

TEST(LevelDescription, FaultsAreRefusedWithTheirLineNumber) {
    const std::string m = "material m tiles 112233 445566 1\n";
    const BadCase cases[] = {
        {"grid 4\nfloor x 0 0 1 1\n", "line 2: material 'x' is not defined above"},
        {"\n# c\nfloor q 0 0 1 1\n", "line 3: material 'q' is not defined above"},
        {"level\n", "line 1: 'level' takes a name"},
        {"level a b\n", "line 1: 'level' takes a name"},
        {"level a!\n", "line 1: name 'a!' holds a letter other than a-z, A-Z, 0-9, '_', '-'"},
        {"level a\nlevel b\n", "line 2: 'level' is given twice"},
        {"grid 0.1\n", "line 1: grid must lie within 0.5 and 64 metres"},
        {"grid 65\n", "line 1: grid must lie within 0.5 and 64 metres"},
        {"grid 4\ngrid 4\n", "line 2: 'grid' is given twice"},
        {"sector 7\n", "line 1: sector must be a whole number from 8 to 4000"},
        {"sector 10.5\n", "line 1: sector must be a whole number from 8 to 4000"},
        {"sector 4001\n", "line 1: sector must be a whole number from 8 to 4000"},
        {"material m dots 112233 445566 1\n",
         "line 1: pattern 'dots' is none of tiles, bricks, planks, plates, grass, stripes"},
        {"material m tiles 12345 445566 1\n", "line 1: colour '12345' is not six hexadecimal digits (rrggbb)"},
        {"material m tiles 112233 44556g 1\n", "line 1: colour '44556g' is not six hexadecimal digits (rrggbb)"},
        {"material m tiles 112233 445566 0\n", "line 1: metres must lie within 0.01 and 1000"},
        {"material m tiles 112233 445566 0.009\n", "line 1: metres must lie within 0.01 and 1000"},
        {"material m tiles 112233 445566 1e-40\n", "line 1: metres must lie within 0.01 and 1000"},
        {"material m tiles 112233 445566\n", "line 1: 'material' takes name pattern rrggbb rrggbb metres"},
        {"material m tiles 112233 445566 1\nmaterial m tiles 112233 445566 1\n",
         "line 2: material 'm' is defined twice"},
        {"material Stone tiles 112233 445566 1\nmaterial stone tiles 112233 445566 1\n",
         "line 2: material 'stone' is defined twice (texture names ignore case)"},
        {"floor m 0 0 1\n", "line 2: 'floor' takes material x0 z0 x1 z1"},
        {"floor m 1 0 0 1\n", "line 2: corners must satisfy x0 < x1 and z0 < z1"},
        {"floor m 0 1 1 1\n", "line 2: corners must satisfy x0 < x1 and z0 < z1"},
        {"floor m 0 0 1 abc\n", "line 2: 'abc' is not a number"},
        {"floor m 0 0 1 2x\n", "line 2: '2x' is not a number"},
        {"floor m 0 0 1 nan\n", "line 2: 'nan' is not a number"},
        {"floor m 0 0 1 inf\n", "line 2: 'inf' is not a number"},
        {"floor m 0 0 1 1e9\n", "line 2: '1e9' is beyond +-1000"},
        {"floor m 0 0 2 2\nfloor m 1 1 3 3\n", "line 3: floor overlaps the floor of line 2"},
        {"wall m 0 0 1 1 0\n", "line 2: height must be above 0"},
        {"block m 0 0 1 1\n", "line 2: 'block' takes material x0 z0 x1 z1 height"},
        {"platform m 0 0 1 1 -3\n", "line 2: height must be above 0"},
        {"box m 0 1 0 1 1 1\n", "line 2: corners must satisfy x0 < x1, y0 < y1 and z0 < z1"},
        {"doorway 0 0 1 1\n", "line 1: 'doorway' takes x0 z0 x1 z1 height"},
        {"shaft 0 0 1 1 2\n", "line 1: 'shaft' takes x0 z0 x1 z1"},
        {"prop m 0 0 0 1 1 0\n", "line 2: width must be above 0"},
        {"prop m 0 0 1 1 1\n", "line 2: 'prop' takes material x z width depth height yaw"},
        {"mark a 0 0 0\nmark a 1 1 1\n", "line 2: mark 'a' is given twice"},
        {"tower m 0 0 1 1 9\n", "line 2: unknown statement 'tower'"},
        {"floor m 0 0 1 1\n\x01\n", "line 3: holds a character that is not printable ASCII"},
        {"floor m 0 0 1 1 \xC3\xA9\n", "line 2: holds a character that is not printable ASCII"},
        {"", "line 0: the level has no floor"},
        {"wall m 0 0 1 1 3\n", "line 0: the level has no floor"},
    };
    for (const BadCase& c : cases) {
        std::string text = c.text;
        // Cases that name material m get its definition as line 1.
        if (text.find(" m ") != std::string::npos && text.rfind("material", 0) != 0) text = m + text;
        LevelDescription level;
        std::string error;
        EXPECT_FALSE(qflevel::ParseLevel(text, &level, &error)) << text;
        EXPECT_EQ(error, c.error) << text;
    }
}

TEST(LevelDescription, MaterialsBeyondWhatALevelCanUseAreRefusedAtTheFirstOneTooMany) {
    auto text = [](int materials) {
        std::string out;
        for (int i = 0; i < materials; ++i) out += "material m" + std::to_string(i) + " tiles 112233 445566 1\n";
        return out + "floor m0 0 0 1 1\n";
    };
    LevelDescription level;
    std::string error;
    // Exactly 64 materials are accepted.
    EXPECT_TRUE(qflevel::ParseLevel(text(64), &level, &error)) << error;
    EXPECT_EQ(level.materials.size(), 64u);
    LevelDescription refused;
    EXPECT_FALSE(qflevel::ParseLevel(text(1000), &refused, &error));
    EXPECT_EQ(error, "line 65: more than 64 materials, more than a level can use");
}

TEST(LevelDescription, MaterialNamesFitTheirTextureName) {
    // A material's texture is named after it, and texture names hold 31
    // letters: a longer name would be cut and its picture never found.
    auto text = [](size_t letters) {
        // The name appears both in its material and in the floor that uses it, so the 31-letter
        // case parses in full.
        return "material " + std::string(letters, 'm') + " tiles 112233 445566 1\nfloor " + std::string(letters, 'm') +
               " 0 0 1 1\n";
    };
    LevelDescription level;
    std::string error;
    EXPECT_TRUE(qflevel::ParseLevel(text(31), &level, &error)) << error;
    EXPECT_FALSE(qflevel::ParseLevel(text(32), &level, &error));
    // The error quotes only the first 16 letters of the name, followed by "...".
    EXPECT_EQ(error, "line 1: material name 'mmmmmmmmmmmmmmmm...' is longer than 31 letters");
}

TEST(LevelDescription, LongNamesAreRefusedWithoutEchoingThemWhole) {
    LevelDescription level;
    std::string error;
    // A 64-letter level name is one over the limit of 63.
    EXPECT_FALSE(qflevel::ParseLevel("level " + std::string(64, 'a') + "\n", &level, &error));
    EXPECT_EQ(error, "line 1: name 'aaaaaaaaaaaaaaaa...' is longer than 63 letters");
    // The 63-letter name is followed by the small fixture from its 12th character on, because a
    // level with no floor is refused.
    EXPECT_TRUE(qflevel::ParseLevel("level " + std::string(63, 'a') + "\n" + leveltest::SmallText().substr(12), &level,
                                    &error))
        << error;
}

}  // namespace
