// The script store as a world service: its "Script" elements read in file
// order, empty scripts, and the configurations that drop it.
#include "ai/services/script_manager.h"

#include <string>

#include "ai/core/engine/world.h"
#include "ai/services/script.h"
#include "tests/support/aihost/ai_host.h"

namespace Tavo {
namespace {

using qfais::AisNode;
using Bytes = std::vector<std::uint8_t>;

// Gives bytes without a terminator: "say hello\nwait 3" gives 16, the length the test expects
// back.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

class ScriptManagerTest : public aihost::AiHostTest {
protected:
    // Makes a configuration with a "Scripts" service of class CScriptManager and sets service to
    // that service's node, so a test can add elements to it before MakeWorld.
    static AisNode Config(AisNode*& service) { return ServiceConfig("Scripts", "CScriptManager", service); }
    // Null when the world was made without the service.
    CScriptManager* Manager() const { return FindService<CScriptManager>(); }
};

TEST_F(ScriptManagerTest, ScriptsAreReadWholeAndFoundByName) {
    AisNode* service;
    AisNode config = Config(service);
    service->Element("Script", "Opening").RawData(Text("say hello\nwait 3"));
    service->Element("Script", "Empty").RawData({});
    service->Element("Script", "Binary").RawData({'a', 0, 'b'});
    ASSERT_NE(MakeWorld(config), nullptr);
    ASSERT_NE(Manager(), nullptr);
    EXPECT_EQ(Manager()->GetList().GetCount(), 3u);
    // Names are expected to match without regard to case: "OPENING" and "empty" find "Opening" and
    // "Empty".
    auto* opening = static_cast<CScript*>(Manager()->Find("OPENING"));
    ASSERT_NE(opening, nullptr);
    EXPECT_STREQ(opening->GetText(), "say hello\nwait 3");
    EXPECT_EQ(opening->GetLength(), 16);
    auto* empty = static_cast<CScript*>(Manager()->Find("empty"));
    ASSERT_NE(empty, nullptr);
    // Empty raw data is expected to leave a null text rather than an empty string.
    EXPECT_EQ(empty->GetText(), nullptr);
    EXPECT_EQ(empty->GetLength(), 0);
    auto* binary = static_cast<CScript*>(Manager()->Find("Binary"));
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(binary->GetLength(), 3);  // stored unchanged
    EXPECT_EQ(binary->GetText()[2], 'b');
    // The stored text is expected to carry a NUL one past its length, even when the data holds an
    // inner zero as it does here.
    EXPECT_EQ(binary->GetText()[3], '\0');
}

TEST_F(ScriptManagerTest, BrokenConfigurationsDropTheService) {
    struct Case {
        const char* what;
        void (*build)(AisNode& service);
    };
    const Case cases[] = {
        {"names differing only in case",
         [](AisNode& s) {
             s.Element("Script", "Intro").RawData({'a'});
             s.Element("Script", "INTRO").RawData({'b'});
         }},
        {"no name", [](AisNode& s) { s.Element("Script").RawData({'a'}); }},
        {"no raw data", [](AisNode& s) { s.Element("Script", "Lonely"); }},
        {"another tag", [](AisNode& s) { s.Element("PathWay", "Road").RawData({'a'}); }},
        {"an attribute", [](AisNode& s) { s.Attribute("Colour", "red"); }},
    };
    // Each case builds one faulty service; the world is still made, but without the manager.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AisNode* service;
        AisNode config = Config(service);
        c.build(*service);
        ASSERT_NE(MakeWorld(config), nullptr);
        EXPECT_EQ(Manager(), nullptr);
        // Shuts the world down so the next case's MakeWorld starts from nothing.
        ShutDown();
    }
}

TEST_F(ScriptManagerTest, AScriptOutsideWorldCreationDoesNotRead) {
    CScript script;
    // Reading with null outside world creation is expected to fail and leave the text null.
    EXPECT_FALSE(script.Read(nullptr));
    EXPECT_EQ(script.GetText(), nullptr);
}

}  // namespace
}  // namespace Tavo
