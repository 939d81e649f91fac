/*
 * Tests how the Skirmhold application reads its "Application" configuration section and how the
 * soldier roster helpers name, place and describe soldiers. Each fixture test resets the process
 * stubs before and after it runs, so shell executes recorded by one test cannot show up in the
 * next. The table test feeds section bodies through Read, which wraps each body in the root and
 * Application elements and loads it from memory. It then queries the character count, the start
 * positions, the AI data path and the mode. Another test calls StartElement directly to check
 * which elements it accepts and the limit on the path length. The roster tests need no fixture and
 * check the helpers for nine soldier indices and the HUD texts.
 */
#include "demo/application/skirmhold_application.h"

#include <gtest/gtest.h>

#include <string>

#include "demo/application/soldier_roster.h"
#include "framework/config/config_source.h"
#include "platform/win32/process.h"
#include "platform/win32/window/window.h"

namespace {

class SkirmholdApplicationTest : public ::testing::Test {
protected:
    // The first test asserts exactly one recorded shell execute, so the record has to start empty
    // for every test.
    void SetUp() override { qfwin32::ProcessReset(); }
    void TearDown() override { qfwin32::ProcessReset(); }

    // Reads a configuration holding the given "Application" section body.
    static void Read(CSkirmholdApplication& app, const std::string& section) {
        // Each case then lists only the children of Application, not the surrounding document.
        const std::string text = "<Skirmhold><Application>" + section + "</Application></Skirmhold>";
        CMemoryConfigSource source(text.data(), text.size());
        // A fatal assertion inside a helper only leaves Read. The calling test keeps running and
        // reports the failure.
        ASSERT_TRUE(app.LoadConfigFrom(source));
    }
};

TEST_F(SkirmholdApplicationTest, TheGameHasItsTitleAndOpensItsStartPage) {
    CSkirmholdApplication app;
    EXPECT_STREQ(app.GetTitle(), "Quillforge AI Game Engine - Skirmhold");
    // Constructing the application is enough to record this call. The count is one only because
    // SetUp cleared the record.
    ASSERT_EQ(qfwin32::ShellExecutes().size(), 1u);
    EXPECT_EQ(qfwin32::ShellExecutes()[0].operation, "open");
    EXPECT_EQ(qfwin32::ShellExecutes()[0].file, ".\\HTML\\intro.html");
    EXPECT_EQ(qfwin32::ShellExecutes()[0].showCommand, SW_SHOWMAXIMIZED);
    EXPECT_EQ(app.GetCharacterCount(), 0);
    EXPECT_STREQ(app.GetAIDataPath(), "");
    // No "AIMode" element: the game itself, not its test mode.
    EXPECT_EQ(app.GetAIMode(), CSkirmholdApplication::kModeInGame);
}

TEST_F(SkirmholdApplicationTest, ApplicationSectionTable) {
    struct Case {
        const char* what;
        const char* section;
        int characters;
        int positions;
        float x1, z2;  // soldier 1's x and soldier 2's z
        const char* path;
        int mode;
    };
    // Fields in order: what the case covers, the section, the expected counts, soldier 1's x,
    // soldier 2's z, the path and the mode. With one start, indices 1 and 2 both read it (x 1, z
    // 3). With three starts for two soldiers, only two are kept, and index 2 reads the second
    // start's z of 6. A start without z, or one given before Characters, is not stored, so every
    // soldier reads the origin.
    const Case cases[] = {
        {"three soldiers, one start: all start there", R"(<Characters number="3"/><InitialPosition x="1" y="2" z="3"/>)",
         3, 1, 1, 3, "", 2},
        {"starts beyond the number are ignored",
         R"(<Characters number="2"/><InitialPosition x="1" y="0" z="1"/><InitialPosition x="5" y="0" z="6"/>)"
         R"(<InitialPosition x="7" y="0" z="8"/>)",
         2, 2, 5, 6, "", 2},
        {"a start without z is not counted", R"(<Characters number="3"/><InitialPosition x="1" y="2"/>)", 3, 0, 0, 0, "",
         2},
        {"no start: the origin", R"(<Characters number="4"/>)", 4, 0, 0, 0, "", 2},
        {"starts before the number have no room", R"(<InitialPosition x="1" y="2" z="3"/><Characters number="2"/>)", 2, 0,
         0, 0, "", 2},
        {"names ignore case", R"(<CHARACTERS NUMBER="2"/><initialposition X="4" Y="0" Z="9"/><aidata PATH="a.ais"/>)", 2,
         1, 4, 9, "a.ais", 2},
        {"AIMode Test still plays in game", R"(<AIMode mode="Test"/>)", 0, 0, 0, 0, "", 2},
        {"AIMode InGame", R"(<AIMode mode="InGame"/><AIData path="data/skirmhold.ais"/>)", 0, 0, 0, 0,
         "data/skirmhold.ais", 2},
        {"a negative number is none", R"(<Characters number="-5"/>)", 0, 0, 0, 0, "", 2},
        {"a huge number stops at the AI's entity limit", R"(<Characters number="100000"/>)", 200, 0, 0, 0, "", 2},
        {"other elements are ignored", R"(<Weather rain="1"/><Characters number="1"/>)", 1, 0, 0, 0, "", 2},
    };
    // Each case gets a fresh application, so counts and paths never carry over from an earlier
    // row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSkirmholdApplication app;
        Read(app, c.section);
        EXPECT_EQ(app.GetCharacterCount(), c.characters);
        EXPECT_EQ(app.GetPositionCount(), c.positions);
        // Indices 1 and 2 are read even when fewer soldiers are configured. Without stored starts
        // they give 0.
        EXPECT_EQ(app.GetInitialPosition(1).x, c.x1);
        EXPECT_EQ(app.GetInitialPosition(2).z, c.z2);
        EXPECT_STREQ(app.GetAIDataPath(), c.path);
        EXPECT_EQ(app.GetAIMode(), c.mode);
    }
}

TEST_F(SkirmholdApplicationTest, ElementAnswersAndTheDataPathBound) {
    CSkirmholdApplication app;
    // Attributes are passed as alternating name and value strings, ended by nullptr.
    const char* inGame[] = {"mode", "InGame", nullptr};
    const char* test[] = {"mode", "Test", nullptr};
    const char* none[] = {nullptr};
    // StartElement answers true only for an element it accepted. AIMode with mode Test is refused,
    // and so is an AIMode or AIData element without attributes.
    EXPECT_TRUE(app.StartElement("AIMode", inGame));
    EXPECT_FALSE(app.StartElement("AIMode", test));
    EXPECT_FALSE(app.StartElement("AIMode", none));
    EXPECT_FALSE(app.StartElement("AIData", none));
    // 255 characters is the longest path taken. One more character is refused as a whole.
    const std::string longest(255, 'p');
    const char* fits[] = {"path", longest.c_str(), nullptr};
    EXPECT_TRUE(app.StartElement("AIData", fits));
    EXPECT_EQ(app.GetAIDataPath(), longest);
    const std::string tooLong(256, 'q');
    const char* refused[] = {"path", tooLong.c_str(), nullptr};
    EXPECT_FALSE(app.StartElement("AIData", refused));
    EXPECT_EQ(app.GetAIDataPath(), longest);  // kept, not cut
    // A negative index answers with the origin.
    EXPECT_EQ(app.GetInitialPosition(-1).x, 0.0f);
}

// Index 0 is always the player. Indices 1 to 7 join the attack team, and every index from 1 joins
// the communication team. The configuration depends on the first argument: 0 gives TestSoldier for
// everyone, 2 and 3 give Player or StateSoldier, and 1 gives nullptr.
TEST(SoldierRoster, NamesConfigurationsAndTeamsOfNineSoldiers) {
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(SoldierEntityName(i), i == 0 ? std::string("Player") : "Soldier" + std::to_string(i));
        EXPECT_EQ(JoinsAttackTeam(i), i >= 1 && i <= 7);
        EXPECT_EQ(JoinsComTeam(i), i >= 1);
        EXPECT_STREQ(SoldierEntityConfig(0, i), "TestSoldier");
        EXPECT_STREQ(SoldierEntityConfig(2, i), i == 0 ? "Player" : "StateSoldier");
        EXPECT_STREQ(SoldierEntityConfig(3, i), i == 0 ? "Player" : "StateSoldier");
        EXPECT_EQ(SoldierEntityConfig(1, i), nullptr);
    }
}

// Health is rounded and padded to three characters, so 37.6 gives " 38" and 0 gives "  0". Wider
// values are printed whole. The kill text stays singular for 0 and 1.
TEST(SoldierRoster, HudTexts) {
    EXPECT_EQ(HealthText(10000000.0f), "Health 10000000");
    EXPECT_EQ(HealthText(37.6f), "Health  38");
    EXPECT_EQ(HealthText(0.0f), "Health   0");
    EXPECT_EQ(KillCountText(0), "Enemy Killed 0");
    EXPECT_EQ(KillCountText(1), "Enemy Killed 1");
    EXPECT_EQ(KillCountText(2), "Enemies Killed 2");
    EXPECT_EQ(KillCountText(11), "Enemies Killed 11");
}

}  // namespace
