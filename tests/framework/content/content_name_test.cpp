// Names config.xml gives (the world, the physics models' clumps, the
// characters' clumps and clips) may only reach files inside the content
// folder: each kind of name, climbing out, absolute or on a drive, is
// refused with the file and the name, and nothing of it is made.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/characters/character_profile.h"
#include "framework/content/content_name.h"
#include "framework/application/framework_globals.h"
#include "framework/physics/physics_manager.h"
#include "framework/world/game_world.h"
#include "platform/win32/message_box.h"
#include "tests/framework/config_only_application.h"
#include "tests/framework/world/world_engine.h"

namespace {

// Fixture for the rows below: each row reads one config, and everything that reading made must be
// undone before the next row, so no row sees the last one's world, models, profiles or messages.
class ContentNameTest : public frameworktest::WorldEngineTest {
protected:
    // Same teardown as Clear except for the message box and the error flag, so a row that stops on
    // a failed ASSERT still leaves no profiles or physics types for the next test.
    void TearDown() override {
        DestroyCharacterProfiles();
        CPhysicsManager::Destroy();
        frameworktest::WorldEngineTest::TearDown();
    }
    // The body is loaded from memory under the name config.xml, which every refusal message
    // quotes. The ASSERT needs the load to return true, so a refused name shows its message but
    // does not fail the whole load.
    void Read(const std::string& body) {
        const std::string text = "<Config>\n" + body + "</Config>\n";
        CMemoryConfigSource source(text.data(), text.size());
        frameworktest::CConfigOnlyApplication application("config.xml");
        ASSERT_TRUE(application.LoadConfigFrom(source));
    }
    // What the reading left behind, before the next row.
    void Clear() {
        // Deleting and nulling gWorld lets the world-file check see nothing left from an earlier
        // row. Resetting the message box and gErrorShown makes the next row's message count and
        // flag its own.
        DestroyCharacterProfiles();
        CPhysicsManager::Destroy();
        delete gWorld;
        gWorld = nullptr;
        qfwin32::MessageBoxReset();
        gErrorShown = false;
    }
};

}  // namespace

// Five kinds of name, each tried with seven names: 35 rows, each expecting one refusal message and
// nothing made.
TEST_F(ContentNameTest, EachKindOfNameThatLeavesTheContentFolderIsRefusedWithFileAndName) {
    const std::string level = MakeLevel(frameworktest::TwoWallLevel());
    // A valid world placed ahead of the clump and clip kinds, so that row's one message can only
    // come from the name under test.
    const std::string world = "<Worlds><World filename=\"" + level + "\" name=\"a\" flags=\"0\"/></Worlds>\n";
    struct Kind {
        const char* what;
        std::function<std::string(const std::string&)> config;
        std::function<bool()> made;  // whether the named thing was made
    };
    const std::vector<Kind> kinds = {
        {"world file",
         [](const std::string& n) { return "<Worlds><World filename=\"" + n + "\" name=\"a\" flags=\"0\"/></Worlds>\n"; },
         [] { return gWorld != nullptr && gWorld->GetWorldCount() > 0; }},
        {"box clump",
         [&](const std::string& n) {
             // A refused clump must leave no model type in the physics manager: m_TypeCount stays
             // 0.
             return world + "<Physics><Models><Box name=\"Crate\" clumpFilename=\"" + n +
                    "\" dx=\"0.5\" dy=\"0.5\" dz=\"0.5\" mass=\"20\" slide=\"0.8\" bounce=\"0.1\"/></Models></Physics>\n";
         },
         [] { return CPhysicsManager::GetInstance()->m_TypeCount > 0; }},
        {"sphere clump",
         [&](const std::string& n) {
             return world + "<Physics><Models><Sphere name=\"Ball\" clumpFilename=\"" + n + "\"/></Models></Physics>\n";
         },
         [] { return CPhysicsManager::GetInstance()->m_TypeCount > 0; }},
        {"character clump",
         [&](const std::string& n) {
             // The profile itself may still be made; the check needs only its clump file to stay
             // empty.
             return world + "<Character name=\"P\"><Geometry clump=\"" + n +
                    "\" heigth=\"1.8\" width=\"0.6\"/></Character>\n";
         },
         [] { return gCharacterProfileCount > 0 && gCharacterProfiles[0]->m_ClumpFile[0] != '\0'; }},
        {"character clip",
         [&](const std::string& n) {
             // The clip is given under the Run role, so the check looks only at the kRoleRun file
             // slot.
             return world + "<Character name=\"P\"><Actions><Animation role=\"Run\" file=\"" + n +
                    "\"/></Actions></Character>\n";
         },
         [] { return gCharacterProfileCount > 0 && gCharacterProfiles[0]->m_AnimationFiles[kRoleRun][0] != '\0'; }},
    };
    // Climbing (either slash, also from inside a folder), absolute, on a
    // drive (rooted or not).
    const std::vector<std::string> names = {"..\\outside.qfw", "../outside.qfw", "models\\..\\..\\outside.qfw",
                                            "/tmp/outside.qfw", "\\outside.qfw", "C:\\outside.qfw", "d:outside.qfw"};
    for (const Kind& kind : kinds) {
        for (const std::string& name : names) {
            // Failures are labelled with the kind and name, for example "sphere clump
            // d:outside.qfw".
            SCOPED_TRACE(std::string(kind.what) + " " + name);
            Read(kind.config(name));
            EXPECT_FALSE(kind.made());
            const std::vector<std::string> messages = Messages();
            // On a wrong count the test stops here; TearDown then cleans up instead of Clear.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], "'" + name + "' in config.xml names a place outside the content folder\n"
                                   "Please check your data");
            EXPECT_TRUE(gErrorShown);
            Clear();
        }
    }
}

// These names climb nowhere: "a..b", "c.." and "..x" are not whole ".." parts, a "." part is kept,
// and the empty name passes.
TEST_F(ContentNameTest, NamesInsideTheContentFolderPass) {
    for (const char* name : {"models\\arena.qfw", "models/./arena.qfw.", "a..b\\c..", "", "..x\\y"}) {
        EXPECT_TRUE(ContentNameStaysInside("config.xml", name)) << name;
    }
    EXPECT_TRUE(Messages().empty());
    // A null name is refused and quoted as ''.
    EXPECT_FALSE(ContentNameStaysInside("config.xml", nullptr));
    EXPECT_EQ(Messages(), std::vector<std::string>{"'' in config.xml names a place outside the content folder\n"
                                                   "Please check your data"});
}

// The rule itself, at every place a climb or a root can hide: each name is
// refused with its own message; names that only look like climbs, or that
// are merely long, pass.
TEST_F(ContentNameTest, ClimbsRootsAndDrivesAnywhereInTheNameAreRefused) {
    const std::string deep = std::string(4000, 'a') + "\\..\\..\\x";
    const std::vector<std::string> refused = {
        "..",          "../",          "..\\",          "a/..",          "a\\..",       "a/../b",
        ".\\..\\x",    "./../x",       "a\\b/..\\..\\x", "a/.\\../../x", "\\\\server\\x", "//server/x",
        "/",           "\\",           "C:",            "c:x",           "Z:/x",        "a:b",
        "a/b:c",       deep};
    for (const std::string& name : refused) {
        EXPECT_FALSE(ContentNameStaysInside("config.xml", name.c_str())) << name;
    }
    const std::vector<std::string> messages = Messages();
    // One message per refused name, in order, so the last one belongs to deep.
    ASSERT_EQ(messages.size(), refused.size());
    EXPECT_EQ(messages.back(), "'" + deep.substr(0, 256) + "' in config.xml names a place outside the content folder\n"
                               "Please check your data");
    // Cleared so that the empty check below proves the passing names raised nothing.
    qfwin32::MessageBoxReset();
    const std::string longName = std::string(4000, 'a') + "\\b.qfw";
    // Three dots, a leading "." part and long names pass; only a part that is exactly ".." counts
    // as a climb.
    for (const std::string& name : {std::string("..."), std::string("...\\x"), std::string(".\\x"),
                                    std::string("a.\\b..\\.c"), std::string("a/./b"), longName}) {
        EXPECT_TRUE(ContentNameStaysInside("config.xml", name.c_str())) << name;
    }
    EXPECT_TRUE(Messages().empty());
}
