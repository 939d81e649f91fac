// Reading "config.xml": pieces, section dispatch, attributes and failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/application/framework_globals.h"
#include "framework/application/standard_application.h"
#include "tests/framework/config_only_application.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/message_box.h"
#include "tests/framework/config/config_writer.h"
#include "tests/framework/config/recording_config_builder.h"

namespace {

using frameworktest::RecordingConfigBuilder;
using Log = std::vector<std::string>;

// The application's own section goes to its StartElement.
class TestApplication : public frameworktest::CConfigOnlyApplication {
public:
    // The log pointer is the builder's own log, so application entries and builder entries land in
    // one vector in call order. This is the interleaving that the expected logs compare.
    TestApplication(IConfigSectionBuilder* builder, Log* log)
        : CConfigOnlyApplication("config.xml", builder), m_Log(log) {}
    // This is reached for the Application element and every element inside it, including a Camera
    // there, which the builder never opens. Returning true lets reading go on.
    bool StartElement(const char* name, const char**) override {
        m_Log->push_back(std::string("Application start ") + name);
        return true;
    }
    bool EndElement(const char* name) override {
        m_Log->push_back(std::string("Application end ") + name);
        return true;
    }

private:
    // The log is not owned here; in Read it is the fixture's builder log, which outlives the
    // application.
    Log* m_Log;
};

// A memory source that remembers how much each read handed out.
class CountingSource : public CMemoryConfigSource {
public:
    // The text is passed as pointer plus length, so embedded NUL bytes stay part of the input. The
    // string must outlive the source.
    explicit CountingSource(const std::string& text) : CMemoryConfigSource(text.data(), text.size()) {}
    // Each returned count is recorded, giving the piece sizes the reader asked for. For 2048 bytes
    // they are 1024, 1024, 0.
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t n = CMemoryConfigSource::Read(buffer, size);
        reads.push_back(n);
        return n;
    }
    std::vector<std::size_t> reads;
};

class ConfigReaderTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // The debug level, the error flag and the recorded message boxes are process-wide. They are
    // cleared before and after each test, and inside loops between cases, so no case sees
    // another's state.
    static void Reset() {
        gDebugLevel = 0;
        gErrorShown = false;
        qfwin32::MessageBoxReset();
    }
    // A fresh application is made for every call, but builder_ persists, so its log accumulates
    // unless it is cleared. Every caller expects LoadConfigFrom to return true, even for malformed
    // or truncated XML. Reads, scale and arena size are copied out before the application is
    // destroyed.
    Log Read(const std::string& text) {
        TestApplication app(&builder_, &builder_.log);
        CountingSource source(text);
        EXPECT_TRUE(app.LoadConfigFrom(source));
        reads_ = source.reads;
        scale_ = app.WorldScale();
        arena_ = app.ResourcesArenaSize();
        return builder_.log;
    }
    // Every recorded box must carry the error caption, the error icon and no owner window. Only
    // the texts are returned, in the order shown.
    static std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& b : qfwin32::MessageBoxes()) {
            EXPECT_EQ(b.caption, "Quillforge AI Game Engine error handler");
            EXPECT_EQ(b.type, MB_ICONERROR);
            EXPECT_EQ(b.owner, nullptr);
            texts.push_back(b.text);
        }
        return texts;
    }
    RecordingConfigBuilder builder_;
    std::vector<std::size_t> reads_;
    float scale_ = 0.0f;
    int arena_ = 0;
};

// The arena line is logged just before Worlds opens. Light, Camera, Switch, Door and JumpHelper
// get a close entry; Worlds, Character, Hud, Input and Physics get none.
TEST_F(ConfigReaderTest, EverySectionOpensItsObjectAndItsElementsReachItsHandler) {
    const Log log = Read(frameworktest::WriteXml(frameworktest::GameConfig()));
    const Log expected = {
        "arena 8388608",
        "open Worlds scale 0.5",
        "Worlds start Worlds",
        "Worlds start PhysicsGlobalSettings gravity=-9.81",
        "Worlds end PhysicsGlobalSettings",
        "Worlds start World filename=models\\lab.qfw",
        "Worlds end World",
        "Worlds end Worlds",
        "open Light scale 0.5",
        "Light start Light type=1",
        "Light start Color r=0.5 g=0.5 b=0.5",
        "Light end Color",
        "Light end Light",
        "close Light",
        "open Camera scale 0.5",
        "Camera start Camera mode=2",
        "Camera start Position x=0 y=2 z=-5",
        "Camera end Position",
        "Camera end Camera",
        "close Camera",
        "open Character soldier scale 0.5",
        "Character start Character name=soldier",
        "Character start Model file=models\\soldier.qfm",
        "Character end Model",
        "Character end Character",
        "open Hud scale 0.5",
        "Hud start Hud",
        "Hud start Panel file=hud.png",
        "Hud end Panel",
        "Hud end Hud",
        "open Input scale 0.5",
        "Input start Input",
        "Input start MouseMode value=1",
        "Input end MouseMode",
        "Input end Input",
        "open Physics scale 0.5",
        "Physics start Physics",
        "Physics start Grab force=200",
        "Physics end Grab",
        "Physics end Physics",
        "open Switch scale 0.5",
        "Switch start Switch x=1 y=0 z=2",
        "close Switch",
        "open Door scale 0.5",
        "Door start Door x=4 y=0 z=2",
        "close Door",
        "open JumpHelper scale 0.5",
        "JumpHelper start JumpHelper x=0",
        "close JumpHelper",
        "Application start Application",
        "Application start Team",
        "Application end Team",
        "Application end Application",
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(gDebugLevel, 1);
    EXPECT_FLOAT_EQ(scale_, 0.5f);
    EXPECT_EQ(arena_, 8388608);
    EXPECT_FALSE(gErrorShown);
    EXPECT_TRUE(Boxes().empty());
}

// The expected reads are size / 1024 full pieces followed by size % 1024. For 2049 that gives
// 1024, 1024, 1, and for 2048 it gives 1024, 1024, 0. An exact multiple therefore ends with one
// empty read.
TEST_F(ConfigReaderTest, PiecesAreFullUntilAShortOrEmptyLastOne) {
    // "<Config>" + padding comment + "<Debug level="7"/></Config>", sized exactly.
    const std::string head = "<Config><!--";
    const std::string tail = "--><Debug level=\"7\"/></Config>";
    for (std::size_t size : {100u, 1023u, 1024u, 1025u, 2047u, 2048u, 2049u, 5000u}) {
        Reset();
        builder_.log.clear();
        // The head is 12 characters and the tail 30, so the smallest size, 100, gets 58 padding
        // characters.
        const std::string text = head + std::string(size - head.size() - tail.size(), 'x') + tail;
        ASSERT_EQ(text.size(), size);
        Read(text);
        std::vector<std::size_t> expected(size / 1024, 1024);
        expected.push_back(size % 1024);
        EXPECT_EQ(reads_, expected) << size;
        EXPECT_EQ(gDebugLevel, 7) << size;
    }
}

TEST_F(ConfigReaderTest, ATextEndingInsideAnElementIsAnErrorOnlyTheLastPieceCanReport) {
    // Whole pieces that end mid-element: the empty last piece makes the
    // parser see the end; elements read before it stay.
    std::string text = "<Config><Debug level=\"4\"/>";
    // The padding places the unfinished "<Wo" in the last three bytes of the second full piece.
    // Only the third, empty read lets the parser see the text end there. Worlds never starts, so
    // the builder logs nothing.
    text += std::string(1024 * 2 - text.size() - 3, ' ') + "<Wo";
    ASSERT_EQ(text.size(), 2048u);
    Read(text);
    EXPECT_EQ(reads_, (std::vector<std::size_t>{1024, 1024, 0}));
    EXPECT_EQ(gDebugLevel, 4);
    EXPECT_TRUE(builder_.log.empty());
}

// Attribute names such as SIZE, LEVEL and VALUE match regardless of case. The handlers still
// receive the element names as written, for example "WORLDS" and "world".
TEST_F(ConfigReaderTest, NamesCompareIgnoringCase) {
    const Log log = Read(
        "<config><graphicsglobalsettings><ressourcearena SIZE=\"5\"/></graphicsglobalsettings>"
        "<DEBUG LEVEL=\"3\"/><scale VALUE=\"2\"/><WORLDS><world/></WORLDS><LIGHT/></config>");
    EXPECT_EQ(gDebugLevel, 3);
    EXPECT_FLOAT_EQ(scale_, 2.0f);
    EXPECT_EQ(arena_, 5);
    EXPECT_EQ(log, (Log{"arena 5", "open Worlds scale 2", "Worlds start WORLDS",
                        "Worlds start world", "Worlds end world", "Worlds end WORLDS",
                        "open Light scale 2", "Light start LIGHT", "Light end LIGHT",
                        "close Light"}));
}

// Debug's level and Scale's value are looked for only in the first attribute position. The first
// Debug is reported missing. Scale is not reported but keeps 1, and the last Debug sets 2.
TEST_F(ConfigReaderTest, AttributesMustStandInTheirPositions) {
    Read("<Config><Debug other=\"1\" level=\"3\"/><Scale x=\"1\" value=\"4\"/><Debug level=\"2\"/></Config>");
    // The first Debug reports its level missing; reading goes on.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           "'level' attribute not found in 'Debug' section.\nPlease update your XML file"}));
    EXPECT_TRUE(gErrorShown);
    EXPECT_EQ(gDebugLevel, 2);
    EXPECT_FLOAT_EQ(scale_, 1.0f);
}

// The Debug and Worlds inside GraphicsGlobalSettings are ignored. Only the later top-level Worlds
// opens, and the arena falls back to 8388608 after the missing size.
TEST_F(ConfigReaderTest, DebugWithoutLevelAndArenaWithoutSizeAreReportedAndTheRestIsRead) {
    const Log log = Read(
        "<Config><Debug/><GraphicsGlobalSettings><RessourceArena/><Debug level=\"9\"/>"
        "<Worlds/></GraphicsGlobalSettings><Worlds/></Config>");
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{
                  "'level' attribute not found in 'Debug' section.\nPlease update your XML file",
                  "'size' attribute not found in 'RessourceArena' section.\nPlease update your XML file"}));
    // Inside GraphicsGlobalSettings nothing else is recognised.
    EXPECT_EQ(gDebugLevel, 0);
    EXPECT_EQ(log, (Log{"arena 8388608", "open Worlds scale 1", "Worlds start Worlds",
                        "Worlds end Worlds"}));
}

// Sections before Worlds leave no log and raise no error, except Hud, which opens without a world.
// The Lift after Worlds does open.
TEST_F(ConfigReaderTest, SectionsNeedingTheWorldAreSkippedBeforeWorlds) {
    const Log log = Read(
        "<Config><Light/><Camera/><Character name=\"a\"/><Switch/><Door/><LaserBeam/>"
        "<Teleporter/><Lift/><Bumper/><JumpHelper/><Hud/><Worlds/><Lift/></Config>");
    EXPECT_EQ(log, (Log{"open Hud scale 1", "Hud start Hud", "Hud end Hud", "arena 8388608",
                        "open Worlds scale 1", "Worlds start Worlds", "Worlds end Worlds",
                        "open Lift scale 1", "Lift start Lift", "close Lift"}));
    EXPECT_FALSE(gErrorShown);
}

// With builder_.world set, the builder can make world sections here without a Worlds element.
TEST_F(ConfigReaderTest, ACameraAfterApplicationIsBuiltAndOneInsideItIsNot) {
    builder_.world = true;
    const Log log = Read(
        "<Config><Application><Camera/></Application><Camera><Mode/></Camera></Config>");
    EXPECT_EQ(log, (Log{"Application start Application", "Application start Camera",
                        "Application end Camera", "open Camera scale 1", "Camera start Camera",
                        "Camera start Mode", "Camera end Mode", "Camera end Camera",
                        "close Camera"}));
}

// A Character whose first attribute is model is not opened. An empty name is accepted, which gives
// the two spaces in "open Character  scale 1".
TEST_F(ConfigReaderTest, CharactersNeedANameFirstAndAudioOpensNothing) {
    builder_.world = true;
    const Log log = Read(
        "<Config><Character model=\"m\" name=\"a\"/><Character name=\"\"/><Character name=\"b\"/>"
        "<Audio><Debug level=\"5\"/></Audio></Config>");
    EXPECT_EQ(log, (Log{"open Character  scale 1", "Character start Character name=",
                        "Character end Character", "open Character b scale 1",
                        "Character start Character name=b", "Character end Character"}));
    // Audio's elements are read as top-level elements.
    EXPECT_EQ(gDebugLevel, 5);
}

// The refused sections are still logged as opened but get no start entries and no close. The Debug
// inside Hud is then read as a top-level element and sets level 6.
TEST_F(ConfigReaderTest, ASectionWithoutAnObjectLetsItsElementsThrough) {
    builder_.world = true;
    builder_.refused = {EConfigSection::Hud, EConfigSection::Light, EConfigSection::Switch};
    const Log log = Read("<Config><Hud><Debug level=\"6\"/></Hud><Light/><Switch/></Config>");
    EXPECT_EQ(log, (Log{"open Hud scale 1", "open Light scale 1", "open Switch scale 1"}));
    EXPECT_EQ(gDebugLevel, 6);
}

// A parse error goes to debug output only, never to a box or the error flag. The log stops at
// "Worlds start World", so no end entries follow the break.
TEST_F(ConfigReaderTest, MalformedXmlStopsWithTheFileAndPlaceNamedKeepingWhatWasBuilt) {
    qfwin32::DebugOutputClear();
    const Log log = Read("<Config><Debug level=\"1\"/><Worlds><World></Worlds><Debug level=\"2\"/></Config>");
    EXPECT_EQ(gDebugLevel, 1);
    EXPECT_EQ(log, (Log{"arena 8388608", "open Worlds scale 1", "Worlds start Worlds",
                        "Worlds start World"}));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(gErrorShown);
    EXPECT_EQ(qfwin32::DebugOutputLog(),
              "Error: config.xml line 1 column 44: mismatched tag; the rest of the file is not read\n");
    // Each broken file its one line, where it broke (a file cut short: at
    // its end).
    const struct {
        std::string text;
        const char* line;
    } cases[] = {
        {"", "Error: config.xml line 1 column 1: no element found; the rest of the file is not read\n"},
        {"not xml at all", "Error: config.xml line 1 column 1: syntax error; the rest of the file is not read\n"},
        {std::string("<Config>\0</Config>", 18),
         "Error: config.xml line 1 column 9: not well-formed (invalid token); the rest of the file is not read\n"},
        {"<Config>\n  <Debug level=\"1\"/>\n  <Wor",
         "Error: config.xml line 3 column 3: unclosed token; the rest of the file is not read\n"},
    };
    // Debug output is cleared before each case so each case's log holds exactly its own single
    // line.
    for (const auto& c : cases) {
        qfwin32::DebugOutputClear();
        Read(c.text);
        EXPECT_EQ(qfwin32::DebugOutputLog(), c.line) << c.text;
    }
    EXPECT_TRUE(Boxes().empty());
    // A whole file says nothing.
    qfwin32::DebugOutputClear();
    Read("<Config><Debug level=\"1\"/></Config>");
    EXPECT_EQ(qfwin32::DebugOutputLog(), "");
}

// The box names only config.xml, whatever path was requested, and the builder logs nothing.
TEST_F(ConfigReaderTest, AMissingFileShowsItsBoxAndParsesNothing) {
    frameworktest::CConfigOnlyApplication app("no\\such\\config.xml", &builder_);
    EXPECT_FALSE(app.LoadConfig());
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           "Configuration file not found\n config.xml should be added in root directory"}));
    EXPECT_TRUE(gErrorShown);
    EXPECT_TRUE(builder_.log.empty());
}

// The file is written as Data/Config.XML but requested with backslashes and a different case. The
// ten handlers match the ten sections GameConfig opens: Worlds, Light, Camera, Character, Hud,
// Input, Physics, Switch, Door and JumpHelper.
TEST_F(ConfigReaderTest, TheFileIsFoundThroughWindowsPathMapping) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qf_config_reader_test";
    std::filesystem::create_directories(dir / "Data");
    const std::string text = frameworktest::WriteXml(frameworktest::GameConfig());
    std::ofstream(dir / "Data" / "Config.XML", std::ios::binary) << text;
    const std::string windowsName = dir.string() + "\\data\\config.xml";
    frameworktest::CConfigOnlyApplication app(windowsName.c_str(), &builder_);
    EXPECT_TRUE(app.LoadConfig());
    EXPECT_EQ(gDebugLevel, 1);
    EXPECT_EQ(builder_.HandlersMade(), 10u);
    EXPECT_TRUE(Boxes().empty());
    std::filesystem::remove_all(dir);
}

// Names must match whole, ignoring case, so "sizes" and "siz" are not read. Values convert from
// their leading decimal text: " 7" gives 7, "12abc" gives 12 and "2.75" gives integer 2. "abc", ""
// and the int-overflowing "99999999999" report read but leave integer at -1.
TEST(XmlElementHandler, AttributesConvertAsDecimalTextAndNamesIgnoreCase) {
    const struct {
        const char* name;
        const char* value;
        bool read;
        int integer;
        float real;
    } cases[] = {
        {"size", "12", true, 12, 12.0f},      {"SIZE", " 7", true, 7, 7.0f},
        {"size", "-3", true, -3, -3.0f},      {"size", "12abc", true, 12, 12.0f},
        {"size", "abc", true, -1, -1.0f},     {"size", "", true, -1, -1.0f},
        {"size", "99999999999", true, -1, 99999999999.0f},
        {"size", "2.75", true, 2, 2.75f},     {"sizes", "1", false, -1, -1.0f},
        {"siz", "1", false, -1, -1.0f},
    };
    for (const auto& c : cases) {
        const char* attributes[] = {c.name, c.value, nullptr};
        int integer = -1;
        float real = -1.0f;
        EXPECT_EQ(IXmlElementHandler::ReadIntAttribute(attributes, "size", &integer), c.read) << c.value;
        EXPECT_EQ(IXmlElementHandler::ReadFloatAttribute(attributes, "size", &real), c.read) << c.value;
        EXPECT_EQ(integer, c.integer) << c.value;
        EXPECT_FLOAT_EQ(real, c.real) << c.value;
    }
    // A null array, and a name with no value after it, both report false and leave the output at
    // 5.
    int unchanged = 5;
    EXPECT_FALSE(IXmlElementHandler::ReadIntAttribute(nullptr, "size", &unchanged));
    const char* nameOnly[] = {"size", nullptr};
    EXPECT_FALSE(IXmlElementHandler::ReadIntAttribute(nameOnly, "size", &unchanged));
    EXPECT_EQ(unchanged, 5);
}

// Pair i is attributes + 2 × i while that pair exists. Past the last pair, for a negative index,
// or for a null array, the result is nullptr. A handler that overrides nothing returns true for
// start and end.
TEST(XmlElementHandler, PairsPastTheLastAreNullNotPastTheTerminator) {
    const char* attributes[] = {"a", "1", "b", "2", nullptr};
    EXPECT_EQ(IXmlElementHandler::AttributePair(attributes, 0), attributes);
    EXPECT_EQ(IXmlElementHandler::AttributePair(attributes, 1), attributes + 2);
    EXPECT_EQ(IXmlElementHandler::AttributePair(attributes, 2), nullptr);
    EXPECT_EQ(IXmlElementHandler::AttributePair(attributes, 7), nullptr);
    EXPECT_EQ(IXmlElementHandler::AttributePair(attributes, -1), nullptr);
    EXPECT_EQ(IXmlElementHandler::AttributePair(nullptr, 0), nullptr);
    IXmlElementHandler* handler = nullptr;
    class Plain : public IXmlElementHandler {} plain;
    handler = &plain;
    EXPECT_TRUE(handler->StartElement("x", attributes));
    EXPECT_TRUE(handler->EndElement("x"));
}

}  // namespace

namespace {

// Every light the reader opened reaches the builder's close once, also when
// the file breaks off inside its section or another section's end tag closed
// it early (the builder then hands it to the world or drops it).
TEST_F(ConfigReaderTest, EveryOpenedLightIsHandedBackOnce) {
    builder_.world = true;
    // This counts exact "close Light" entries in a log.
    auto closes = [](const Log& log) {
        int n = 0;
        for (const std::string& line : log) n += line == "close Light" ? 1 : 0;
        return n;
    };
    // The file ends inside Light, yet the one opened Light is still closed once.
    Log log = Read("<c><Light type=\"Ambient\"><Color r=\"1\" g=\"1\" b=\"1\"/>");
    EXPECT_EQ(closes(log), 1);
    builder_.log.clear();
    // Worlds' end tag and a nested Light both sit inside the first Light. Both Lights are closed
    // once each, and the builder counts no close of anything it did not open.
    log = Read("<c><Light type=\"Ambient\"><Worlds></Worlds><Light type=\"Directional\"></Light></Light></c>");
    EXPECT_EQ(closes(log), 2);
    EXPECT_EQ(builder_.unknownCloses, 0);
}

}  // namespace

// Hostile files: each refused or read in bounded time and memory, with one
// message.
TEST_F(ConfigReaderTest, AFileLargerThanTheBoundIsRefusedWithItsBoxAndParsesNothing) {
    // One 10 MB attribute: nothing of it is parsed, and reading stops at the
    // bound.
    const std::string huge = "<Config><Debug level=\"1\"/><Scale value=\"" + std::string(10 << 20, '7') + "\"/></Config>";
    // The whole input is refused before parsing: the Debug at its start leaves level 0. Reading
    // stops at most one piece past kLargestConfig, and the box states the bound as 1048576 bytes.
    TestApplication app(&builder_, &builder_.log);
    CountingSource source(huge);
    EXPECT_FALSE(app.LoadConfigFrom(source));
    std::size_t read = 0;
    for (std::size_t n : source.reads) read += n;
    EXPECT_LE(read, CStandardApplication::kLargestConfig + CStandardApplication::kConfigPieceSize);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Configuration file too large\n config.xml is read up to 1048576 bytes\n"
                                                "Please update your XML file"});
    EXPECT_TRUE(gErrorShown);
    EXPECT_EQ(gDebugLevel, 0);
    EXPECT_TRUE(builder_.log.empty());
    // A file of exactly the bound is read whole.
    Reset();
    const std::string head = "<Config><Debug level=\"3\"/><!--";
    const std::string tail = "--></Config>";
    // The padding makes the file exactly kLargestConfig bytes, which is still read and parsed.
    const std::string full = head + std::string(CStandardApplication::kLargestConfig - head.size() - tail.size(), 'x') + tail;
    Read(full);
    EXPECT_EQ(gDebugLevel, 3);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ConfigReaderTest, ElementsNestedDeeperThanAnySectionReadsStopTheReadingWithOneLine) {
    qfwin32::DebugOutputClear();
    // Config counts as level 1, so nested(deepest - 1) inside it reaches exactly the deepest
    // allowed level. The Debug after it still applies.
    const int deepest = CStandardApplication::kDeepestConfigElement;
    auto nested = [](int depth) {
        std::string open, close;
        for (int i = 0; i < depth; ++i) {
            open += "<a>";
            close = "</a>" + close;
        }
        return open + close;
    };
    // Config is the first level: the deepest allowed element sits below it.
    Read("<Config><Debug level=\"2\"/>" + nested(deepest - 1) + "<Debug level=\"5\"/></Config>");
    EXPECT_EQ(gDebugLevel, 5);
    EXPECT_EQ(qfwin32::DebugOutputLog(), "");
    Reset();
    // A hundred thousand unclosed elements stop just after the first one too
    // deep; what came before stays.
    std::string deep = "<Config><Debug level=\"2\"/>";
    // The prefix is 26 characters and each "<a>" is 3. The deepest-th "<a>", the first one too
    // deep, ends at column 26 + 3 × deepest, and the reported column is the one right after it.
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    Read(deep);
    EXPECT_EQ(gDebugLevel, 2);
    EXPECT_EQ(qfwin32::DebugOutputLog(), "Error: config.xml line 1 column " + std::to_string(26 + 3 * deepest + 1) +
                                             ": elements nested too deep; the rest of the file is not read\n");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ConfigReaderTest, AResourcesArenaBeyondWhatTheGameUsesIsRefusedWithItsBox) {
    struct Case {
        const char* size;
        int arena;  // what is applied when "Worlds" opens
        bool box;
    };
    // 2147483647, -5 and 67108865 are refused and the 8388608 fallback is applied. 67108864, the
    // upper limit, and 0 are applied as given. The box prints the size through stoll, so -5 reads
    // as -5.
    for (const Case c : {Case{"2147483647", 8388608, true}, Case{"-5", 8388608, true}, Case{"67108865", 8388608, true},
                         Case{"67108864", 67108864, false}, Case{"0", 0, false}}) {
        Reset();
        builder_.log.clear();
        const Log log = Read(std::string("<Config><GraphicsGlobalSettings><RessourceArena size=\"") + c.size +
                             "\"/></GraphicsGlobalSettings><Worlds/></Config>");
        EXPECT_EQ(log.front(), "arena " + std::to_string(c.arena)) << c.size;
        if (c.box) {
            EXPECT_EQ(Boxes(), std::vector<std::string>{"'size' attribute of 'RessourceArena' section is " +
                                                        std::to_string(std::stoll(c.size)) +
                                                        " bytes, beyond the 67108864 the game can use.\n"
                                                        "Please update your XML file"})
                << c.size;
        } else {
            EXPECT_TRUE(Boxes().empty()) << c.size;
        }
    }
}

TEST_F(ConfigReaderTest, AScaleThatIsNoFiniteNumberAboveZeroIsRefusedWithItsBox) {
    struct Case {
        const char* value;
        float scale;        // what the world is made with
        const char* shown;  // in the box; null: no box
    };
    // Each file first sets scale 2, so a refused value leaves 2. "1e39" overflows float and is
    // shown as inf. "abc" also leaves 2 but raises no box, and 0.25 is applied.
    for (const Case c : {Case{"nan", 2.0f, "nan"}, Case{"inf", 2.0f, "inf"}, Case{"1e39", 2.0f, "inf"},
                         Case{"0", 2.0f, "0"}, Case{"-0", 2.0f, "-0"}, Case{"-1", 2.0f, "-1"},
                         Case{"abc", 2.0f, nullptr}, Case{"0.25", 0.25f, nullptr}}) {
        Reset();
        builder_.log.clear();
        const Log log = Read(std::string("<Config><Scale value=\"2\"/><Scale value=\"") + c.value +
                             "\"/><Worlds/></Config>");
        char opened[64];
        // %g prints 2 as "2" and 0.25 as "0.25", matching how the builder logs the scale when
        // Worlds opens.
        std::snprintf(opened, sizeof opened, "open Worlds scale %g", static_cast<double>(c.scale));
        EXPECT_EQ(log.at(1), opened) << c.value;
        EXPECT_FLOAT_EQ(scale_, c.scale) << c.value;
        if (c.shown != nullptr) {
            EXPECT_EQ(Boxes(), std::vector<std::string>{std::string("'value' attribute of 'Scale' section is ") +
                                                        c.shown +
                                                        ": the world's scale must be a finite number above 0.\n"
                                                        "Please update your XML file"})
                << c.value;
            EXPECT_TRUE(gErrorShown) << c.value;
        } else {
            EXPECT_TRUE(Boxes().empty()) << c.value;
            EXPECT_FALSE(gErrorShown) << c.value;
        }
    }
}
