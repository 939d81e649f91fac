// The game's start-up and shut-down as a user meets them: the window and
// its title, the start page opened first (a file of the content), the
// shell's events in their order, the soldiers and their AI entities and
// teams, Escape ending the game with code 0; and the ways start-up fails (no
// configuration, EXIT in the device dialog, a soldier without an
// animation, the user's soldier's start refused, the world's scale
// refused), each with its box or its line and no frame of the game, or
// reads a file cut short (the configuration, the AI data) or AI data
// refused (its graph block empty or claiming more than it holds), named
// with where it broke while what was read plays; AI data lacking what the
// game asks of it, named line by line while the game plays on without it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ai/core/brains/brain.h"
#include "ai/core/entities/entity.h"
#include "ai/graph/block_io.h"
#include "ai/graph/graph_block.h"
#include "demo/ai_classes/demo_class_registrations.h"
#include "demo/application/skirmhold_application.h"
#include "framework/characters/character.h"
#include "graphics/core/frames/frame.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "platform/win32/last_error.h"
#include "platform/win32/message_box.h"
#include "platform/win32/path_mapping.h"
#include "tests/scenarios/scenario_harness.h"
#include "tools/ais_writer/ais_writer.h"

namespace {

using scenario::RunOptions;
using scenario::RunRecord;
using scenario::Script;
namespace scan = scenario::scan;

constexpr int kEscapeFrame = 8;

class StartUpScenario : public scenario::ScenarioTest {
protected:
    // A file of the test's folder, "..\\<name>" to the game.
    void WriteScratch(const char* name, const std::string& bytes) {
        std::filesystem::create_directories(ScratchFolder());
        std::ofstream(std::filesystem::path(ScratchFolder()) / name, std::ios::binary) << bytes;
    }
};

// The processor time this thread has used, in seconds.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

std::string ReadContent(const char* name) {
    std::ifstream in(std::filesystem::path(scenario::ContentFolder()) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where a byte of a text stands, counted from 1.
std::size_t LineOf(const std::string& text, std::size_t at) {
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}
std::size_t ColumnOf(const std::string& text, std::size_t at) {
    const std::size_t newline = text.rfind('\n', at);
    return newline == std::string::npos ? at + 1 : at - newline;
}

// The AI data with its graph block (its first raw-data block) replaced by
// `block` under a raw-data chunk header of the AI data writer.
std::string WithGraphBlock(const std::string& ais, const std::string& block) {
    const std::size_t body = ais.find(Tavo::kGraphBlockHeader);
    if (body == std::string::npos || body < 12) return {};
    const std::size_t length = Tavo::LoadLe32(reinterpret_cast<const std::uint8_t*>(ais.data() + body - 8));
    qfais::Bytes header;
    qfais::AppendChunkHeader(header, qfais::kRawDataBlockChunk, static_cast<std::uint32_t>(block.size()));
    return ais.substr(0, body - 12) + std::string(header.begin(), header.end()) + block + ais.substr(body + length);
}

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Whether a page name, as the game gives it to the shell, names a file of
// the run's folder (the platform's paths fold case and separators).
bool PageFileExists(const std::string& scratch, const std::string& page) {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(scratch) / "run");
    std::string path;
    const bool mapped = QfWin32MapPath(page.c_str(), &path) == ERROR_SUCCESS;
    const bool found = mapped && std::filesystem::is_regular_file(path) && std::filesystem::file_size(path) > 0;
    std::filesystem::current_path(previous);
    return found;
}

std::vector<std::string> Names(const char* prefix, int from, int to) {
    std::vector<std::string> names;
    for (int i = from; i <= to; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

TEST_F(StartUpScenario, TheGameOpensItsPageThenItsWindowPlaysAndEndsWithEscape) {
    RunOptions options;
    options.script.Press(kEscapeFrame, scan::kEscape);
    options.frames = 40;
    const RunRecord run = Run(options);

    EXPECT_EQ(run.title, "Quillforge AI Game Engine - Skirmhold");
    EXPECT_EQ(run.pagesOpened, std::vector<std::string>{"open .\\HTML\\intro.html 3"});
    EXPECT_TRUE(run.pageOpenedBeforeWindow);
    // The page is part of the game's content: the file the recorded open
    // names is there, seen from the folder the game runs in.
    if (!run.pagesOpened.empty()) {
        const std::string& opened = run.pagesOpened.front();  // "<operation> <file> <show>"
        const std::size_t from = opened.find(' ') + 1;
        EXPECT_TRUE(PageFileExists(ScratchFolder(), opened.substr(from, opened.rfind(' ') - from))) << opened;
    }
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
    EXPECT_EQ(run.debugOutput.find("Error: "), std::string::npos) << run.debugOutput;

    // The platform, the engine and the events of its start, the first size,
    // then frames.
    const std::vector<std::int32_t> events = run.EventNumbers();
    ASSERT_GE(events.size(), 10u);
    const std::vector<std::int32_t> start(events.begin(), events.begin() + 10);
    const std::vector<std::int32_t> expectedStart = {
        SKEL_EVENT_INIT_PLATFORM, SKEL_EVENT_INIT_ENGINE, SKEL_EVENT_MEMORY_FUNCTIONS,
        SKEL_EVENT_ENGINE_INITIALISED, SKEL_EVENT_ATTACH_PLUGINS, SKEL_EVENT_PLUGINS_ATTACHED,
        SKEL_EVENT_SELECT_DEVICE, SKEL_EVENT_REGISTER_IMAGE_FORMATS, SKEL_EVENT_RESIZE, SKEL_EVENT_IDLE};
    EXPECT_EQ(start, expectedStart);
    // Escape: its key (0x80), the quit, the engine's end, the platform's.
    std::vector<std::int32_t> end;
    std::vector<std::int32_t> keys;
    for (const scenario::ShellEvent& e : run.events) {
        if (e.event == SKEL_EVENT_KEY_DOWN) keys.push_back(e.keyCode);
        if (e.event == SKEL_EVENT_KEY_DOWN || e.event == SKEL_EVENT_QUIT || e.event == SKEL_EVENT_TERM_ENGINE ||
            e.event == SKEL_EVENT_TERM_PLATFORM) {
            end.push_back(e.event);
        }
    }
    EXPECT_EQ(keys, std::vector<std::int32_t>{0x80});
    const std::vector<std::int32_t> expectedEnd = {SKEL_EVENT_KEY_DOWN, SKEL_EVENT_QUIT, SKEL_EVENT_TERM_ENGINE,
                                                   SKEL_EVENT_TERM_PLATFORM};
    EXPECT_EQ(end, expectedEnd);
    EXPECT_EQ(events.back(), SKEL_EVENT_TERM_PLATFORM);
    EXPECT_EQ(run.result, 0);
    EXPECT_FALSE(run.exitedFromInside);
    // Escape came before the frame limit: the frames up to it ran, no more.
    EXPECT_EQ(static_cast<int>(run.frames.size()), kEscapeFrame);

    // The configured fourteen soldiers, each with its entity, the first
    // seven enemies in the attack team, every enemy in the communication
    // team.
    EXPECT_EQ(run.characterCount, 14);
    std::vector<std::string> names = {"Player"};
    for (const std::string& n : Names("Soldier", 1, 13)) names.push_back(n);
    EXPECT_EQ(run.entityNames, names);
    EXPECT_EQ(run.attackTeam, Names("Soldier", 1, 7));
    EXPECT_EQ(run.comTeam, Names("Soldier", 1, 13));
}

TEST_F(StartUpScenario, AStartThatFailsOrReadsACutFileShowsWhy) {
    struct Case {
        const char* what;
        RunOptions options;
        std::vector<std::string> boxes;  // exact texts, in order
        bool exited;                     // ended from inside start-up, code 0
        std::string line;                // on the debugger output
        bool plays = false;              // the frames run (what was read plays)
        int made = 0;                    // soldiers made
        bool nothingRead = false;        // no configuration read: nothing said of its AI data
    };
    RunOptions noConfig;
    noConfig.noConfig = true;
    RunOptions exitClicked;
    exitClicked.dialogExit = true;
    RunOptions noWalk;
    noWalk.configEdits = {{"<Animation role=\"Walk\" file=\"models/walk.qfa\"/>", ""}};
    // Files cut short: the configuration inside a soldier's start (the
    // sections before it stay built), the AI data inside its first record
    // (no AI world: no soldier is made) and inside its last block (the
    // soldiers lose their AI); another file given as the AI data. The level
    // plays on as far as it was read.
    const std::string config = ReadContent("config.xml");
    const std::size_t startAt = config.find("<InitialPosition", config.find("<Application>"));
    RunOptions cutConfig;
    cutConfig.configCut = startAt + 10;
    RunOptions emptyConfig;
    emptyConfig.configEdits = {{config, ""}};
    const std::string brokenConfig = "Error: config.xml line " + std::to_string(LineOf(config, startAt)) +
                                     " column " + std::to_string(ColumnOf(config, startAt)) +
                                     ": unclosed token; the rest of the file is not read\n";
    const std::string ais = ReadContent("data/skirmhold.ais");
    RunOptions cutAisHead;
    cutAisHead.configEdits = {{"data\\skirmhold.ais", "head.ais"}};
    cutAisHead.files = {{"head.ais", ais.substr(0, 30)}};
    RunOptions cutAisTail;
    cutAisTail.configEdits = {{"data\\skirmhold.ais", "tail.ais"}};
    cutAisTail.files = {{"tail.ais", ais.substr(0, ais.size() - 10)}};
    RunOptions notAis;
    notAis.configEdits = {{"data\\skirmhold.ais", "other.ais"}};
    notAis.files = {{"other.ais", config}};
    // AI data outside the content folder is not opened, though it is there.
    RunOptions outsideAis;
    outsideAis.configEdits = {{"data\\skirmhold.ais", "..\\outside.ais"}};
    WriteScratch("outside.ais", ais);
    // Damaged inside its tree: the "Entities" element claims more bytes
    // than the file holds. What comes before it (the world's settings)
    // reads well, so without the reader's word a world would be made with
    // soldiers that have no entity.
    std::string damaged = ais;
    const std::size_t entities = damaged.find("Entities");
    ASSERT_NE(entities, std::string::npos);
    const std::size_t header = entities - 128 - 24;
    ASSERT_EQ(damaged.substr(header, 4), std::string("\x01\x00\x01\x00", 4));
    damaged.replace(header + 4, 4, std::string("\xff\xff\xff\x7f", 4));
    RunOptions damagedAis;
    damagedAis.configEdits = {{"data\\skirmhold.ais", "damaged.ais"}};
    damagedAis.files = {{"damaged.ais", damaged}};
    // A patrol's stop moved off the graph's points by hand: route level0's
    // first waypoint (a stop, on the point (-21, -15)) half a metre east.
    std::string offGraph = ais;
    const std::string level0 = std::string("Halvern Path Way\x01\0\0\0\x06\0\0\0level0", 30);
    const std::size_t route = offGraph.find(level0);
    ASSERT_NE(route, std::string::npos);
    const std::size_t firstMove = route + level0.size() + 1;  // past the cyclic byte
    ASSERT_EQ(offGraph[firstMove], '\x01');                    // walk x y z
    float stop[3];
    std::memcpy(stop, offGraph.data() + firstMove + 1, sizeof stop);
    ASSERT_EQ(stop[0], -21.0f);
    ASSERT_EQ(stop[2], -15.0f);
    ASSERT_EQ(offGraph[firstMove + 13], '\x0b');  // pause: a stop
    const float moved = -20.5f;
    std::memcpy(offGraph.data() + firstMove + 1, &moved, sizeof moved);
    RunOptions offGraphAis;
    offGraphAis.configEdits = {{"data\\skirmhold.ais", "offgraph.ais"}};
    offGraphAis.files = {{"offgraph.ais", offGraph}};
    // Route level0's own name said to be 300 characters long.
    std::string longName = ais;
    longName.replace(route + 20, 4, std::string("\x2c\x01\0\0", 4));
    RunOptions longNameAis;
    longNameAis.configEdits = {{"data\\skirmhold.ais", "longname.ais"}};
    longNameAis.files = {{"longname.ais", longName}};
    RunOptions missingAis;
    missingAis.configEdits = {{"data\\skirmhold.ais", "missing.ais"}};
    // The graph block empty, and cut to its first 1000 bytes, so that its
    // vertex count claims more than the block holds. A world without its
    // graph is refused: the soldiers would stand without AI.
    const std::size_t graphAt = ais.find(Tavo::kGraphBlockHeader);
    ASSERT_NE(graphAt, std::string::npos);
    const std::string vertexCount = std::to_string(Tavo::LoadLe32(
        reinterpret_cast<const std::uint8_t*>(ais.data() + graphAt + Tavo::kGraphBlockHeaderLength + 8)));
    RunOptions emptyGraphAis;
    emptyGraphAis.configEdits = {{"data\\skirmhold.ais", "emptygraph.ais"}};
    emptyGraphAis.files = {{"emptygraph.ais", WithGraphBlock(ais, "")}};
    RunOptions lyingGraphAis;
    lyingGraphAis.configEdits = {{"data\\skirmhold.ais", "lyinggraph.ais"}};
    lyingGraphAis.files = {{"lyinggraph.ais", WithGraphBlock(ais, ais.substr(graphAt, 1000))}};
    // The graph's chunk header claiming 1000 bytes while the whole block
    // follows it: the rest of the block is then read as the next chunks, so
    // the routes after it are refused too, but the graph is what was wrong.
    std::string shortGraph = ais;
    Tavo::StoreLe32(reinterpret_cast<std::uint8_t*>(shortGraph.data() + graphAt - 8), 1000);
    RunOptions shortGraphAis;
    shortGraphAis.configEdits = {{"data\\skirmhold.ais", "shortgraph.ais"}};
    shortGraphAis.files = {{"shortgraph.ais", shortGraph}};
    // Soldiers a configuration puts below the floor or outside the walls.
    RunOptions sunk;
    sunk.configEdits = {{"<InitialPosition x=\"-20\" y=\"0\" z=\"-14\"/>", "<InitialPosition x=\"-20\" y=\"-0.9\" z=\"-14\"/>"}};
    RunOptions outside;
    outside.configEdits = {{"<InitialPosition x=\"14\" y=\"0\" z=\"-8\"/>", "<InitialPosition x=\"40\" y=\"0\" z=\"-8\"/>"}};
    RunOptions underPlatform;
    underPlatform.configEdits = {{"<InitialPosition x=\"0\" y=\"0\" z=\"-26\"/>", "<InitialPosition x=\"26\" y=\"-5\" z=\"26\"/>"}};
    // Starts that are no place: the user's, and an enemy's whose height
    // alone is not a number.
    RunOptions userNowhere;
    userNowhere.configEdits = {{"<InitialPosition x=\"0\" y=\"0\" z=\"-26\"/>", "<InitialPosition x=\"nan\" y=\"0\" z=\"-26\"/>"}};
    RunOptions enemyNowhere;
    enemyNowhere.configEdits = {{"<InitialPosition x=\"14\" y=\"0\" z=\"-8\"/>", "<InitialPosition x=\"14\" y=\"nan\" z=\"-8\"/>"}};
    // World scales no world can be made at: the box, and no frame.
    auto scaled = [](const char* value) {
        RunOptions options;
        options.configEdits = {{"<Scale value=\"1.0\"/>", std::string("<Scale value=\"") + value + "\"/>"}};
        return options;
    };
    auto scaleBox = [](const char* shown) {
        return std::string("'value' attribute of 'Scale' section is ") + shown +
               ": the world's scale must be a finite number above 0.\nPlease update your XML file";
    };
    // An AI data path past the 255 characters the game keeps.
    RunOptions longAisPath;
    longAisPath.configEdits = {{"data\\skirmhold.ais", std::string(300, 'd') + ".ais"}};
    const Case cases[] = {
        {"no config.xml", noConfig,
         {"Configuration file not found\n config.xml should be added in root directory"}, false, ""},
        {"EXIT in the device dialog", exitClicked, {}, true, "Error: Error initializing Quillforge.\n"},
        {"the user's soldier without a walk", noWalk,
         {"'Walk' animation definition not found in XML\nPlease update your XML file"}, false, "", false, 14},
        {"config.xml cut short", cutConfig, {}, false, brokenConfig, true},
        // An empty file is no configuration, as a missing one: its break and
        // the box, nothing of the AI data it names nowhere.
        {"config.xml empty", emptyConfig,
         {"'Worlds' section not found in configuration file.\nPlease update your XML file"}, false,
         "Error: config.xml line 1 column 1: no element found; the rest of the file is not read\n", false, 0, true},
        {"the AI data cut in its header", cutAisHead, {}, false,
         "Error: The AI data file 'head.ais' is cut short: its record at byte 30 is not whole\n", true},
        {"the AI data cut in its last block", cutAisTail, {}, false,
         "Error: The AI data file 'tail.ais' is cut short: its record at byte ", true, 14},
        {"another file as the AI data", notAis, {}, false,
         "Error: The AI data file 'other.ais' is refused: the AI configuration is not read whole: it is not an "
         ".AIS file\n",
         true},
        {"AI data outside the content folder", outsideAis,
         {"'..\\outside.ais' in config.xml names a place outside the content folder\nPlease check your data"}, false,
         ""},
        {"the AI data damaged inside its tree", damagedAis, {}, false,
         "Error: The AI data file 'damaged.ais' is refused: the AI configuration is not read whole: a record of "
         "its tree is damaged or runs past its end\n",
         true},
        {"a route stopping off the graph's points", offGraphAis, {}, false,
         "Error: The AI data file 'offgraph.ais' is refused: route 'level0': the stop at (-20.5, -15) is not a graph "
         "point (the nearest is (-21, -15)); a patrol leaving it would circle it\n",
         true},
        {"a route whose own name is over-long", longNameAis, {}, false,
         "Error: The AI data file 'longname.ais' is refused: route 'level0': its own name of 300 characters is "
         "longer than 255\n",
         true},
        {"no AI data file where the configuration says", missingAis, {}, false,
         "Error: The AI data file 'missing.ais' cannot be opened\n", true},
        {"the AI data's graph block empty", emptyGraphAis, {}, false,
         "Error: The AI data file 'emptygraph.ais' is refused: graph 'DenseGraph': its block is empty\n", true},
        {"the AI data's graph block counting more vertices than it holds", lyingGraphAis, {}, false,
         "Error: The AI data file 'lyinggraph.ais' is refused: graph 'DenseGraph': its vertex count " + vertexCount +
             " is more than the " + std::to_string(1000 - Tavo::kGraphBlockHeaderLength - 12) +
             " bytes left in it hold\n",
         true},
        {"the AI data's graph chunk claiming fewer bytes than its block", shortGraphAis, {}, false,
         "Error: The AI data file 'shortgraph.ais' is refused: graph 'DenseGraph': its vertex count " + vertexCount +
             " is more than the " + std::to_string(1000 - Tavo::kGraphBlockHeaderLength - 12) +
             " bytes left in it hold\n",
         true},
        {"a soldier below the floor", sunk, {}, false,
         "Error: Soldier1 is not made: his start (-20, -0.9, -14) lies below the level's floor\n", true, 13},
        {"a soldier outside the walls", outside, {}, false,
         "Error: Soldier2 is not made: his start (40, 0, -8) lies outside the level's walls\n", true, 13},
        {"a soldier whose height is not a number", enemyNowhere, {}, false,
         "Error: Soldier2 is not made: his start (14, nan, -8) lies below the level's floor\n", true, 13},
        // Without the user's soldier there is no game: no frame.
        {"the user's soldier under the platform", underPlatform,
         {"Player is not made: his start (26, -5, 26) lies below the level's floor"}, false, ""},
        {"the user's soldier's start not a number", userNowhere,
         {"Player is not made: his start (nan, 0, -26) lies outside the level's walls"}, false, ""},
        {"the world's scale not a number", scaled("nan"), {scaleBox("nan")}, false, "", false, 14},
        {"the world's scale infinite", scaled("inf"), {scaleBox("inf")}, false, "", false, 14},
        {"the world's scale minus zero", scaled("-0"), {scaleBox("-0")}, false, "", false, 14},
        {"an AI data path too long", longAisPath, {}, false,
         "Error: The configuration's AI data path (Application, AIData path) is too long: 304 characters, at most "
         "255\n",
         true},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        c.options.frames = 12;
        const RunRecord run = Run(c.options);
        // One error line, no more, and the shell counted it: the program
        // ends with status 1 after such a run.
        EXPECT_EQ(CountOf(run.debugOutput, "Error: "), c.line.empty() ? 0u : 1u) << run.debugOutput;
        EXPECT_EQ(run.errors, c.line.empty() ? 0 : 1);
        // AI data refused makes no soldier: none is named as playing without
        // its entity.
        if (c.made == 0) {
            EXPECT_EQ(run.debugOutput.find("makes no entity"), std::string::npos) << run.debugOutput;
        }
        EXPECT_EQ(run.soldiersMade, c.made);
        std::vector<std::string> texts;
        for (const qfwin32::MessageBoxRecord& box : run.boxes) {
            texts.push_back(box.text);
            EXPECT_EQ(box.caption, "Quillforge AI Game Engine error handler");
            EXPECT_EQ(box.type, MB_OK | MB_ICONERROR);
        }
        EXPECT_EQ(texts, c.boxes);
        // Without a configuration nothing is said of the AI data it would
        // have named: the box is the one message.
        if (c.options.noConfig || c.nothingRead) {
            EXPECT_EQ(run.debugOutput.find("AI data"), std::string::npos) << run.debugOutput;
            EXPECT_EQ(run.debugOutput.find("Warning: "), std::string::npos) << run.debugOutput;
        }
        EXPECT_EQ(run.exitedFromInside, c.exited);
        EXPECT_EQ(run.exitCode, 0u);
        if (!c.line.empty()) {
            EXPECT_NE(run.debugOutput.find(c.line), std::string::npos) << run.debugOutput;
        }
        if (c.plays) {
            EXPECT_EQ(static_cast<int>(run.frames.size()), 12);
            EXPECT_EQ(run.result, 0);
            continue;
        }
        // No frame of the game ran; where the window stood, the shell went
        // on idling until it closed.
        EXPECT_TRUE(run.frames.empty());
        EXPECT_EQ(run.Count(EAppStep::FrameBegin), 0);
        if (!c.exited) {
            EXPECT_GE(run.idles, 10);
            EXPECT_EQ(run.result, 0);
        }
    }
}

// AI data that makes neither the user's soldier's entity nor the
// communication team: the game names each missing piece on the debugger
// output and plays on, every soldier a plain framework soldier; nothing
// missing is handed on (no box, no crash, no member of a missing team).
TEST_F(StartUpScenario, AiDataLackingThePlayerAndTheRadioIsNamedAndTheGamePlaysOn) {
    qfais::AisNode root = qfais::AisNode::MakeElement("AIConfig");
    root.Attribute("MaxEntity", "8").Attribute("MaxTeam", "2").Attribute("OneMeter", "1.0").Attribute("Tpf", "0");
    root.Element("Teams").Element("Team", "AttackTeam").Attribute("Class", "CTeam");
    const qfais::Bytes bytes = qfais::WriteAisFile(root);

    RunOptions options;
    options.frames = 12;
    options.configEdits = {{"<Characters number=\"14\"/>", "<Characters number=\"3\"/>"},
                           {"data\\skirmhold.ais", "lacking.ais"}};
    options.files = {{"lacking.ais", std::string(bytes.begin(), bytes.end())}};
    const RunRecord run = Run(options);

    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
    for (const char* line : {"Warning: The AI data makes no team 'ComTeam'\n",
                             "Warning: The AI data makes no entity 'Player' for Player\n",
                             "Warning: The AI data makes no entity 'StateSoldier' for Soldier1\n",
                             "Warning: The AI data makes no entity 'StateSoldier' for Soldier2\n"}) {
        EXPECT_NE(run.debugOutput.find(line), std::string::npos) << line << run.debugOutput;
    }
    EXPECT_EQ(run.debugOutput.find("no team 'AttackTeam'"), std::string::npos) << run.debugOutput;
    EXPECT_EQ(run.characterCount, 3);
    EXPECT_TRUE(run.entityNames.empty());
    EXPECT_TRUE(run.attackTeam.empty());
    EXPECT_EQ(static_cast<int>(run.frames.size()), 12);
    EXPECT_EQ(run.result, 0);
}

// AI data whose services name no graph manager (the first "GraphManager",
// in the list of services to make, misspelt): the routes cannot be checked
// against a graph, which the game says with the file's name as a warning,
// and it plays on without an error.
TEST_F(StartUpScenario, AiDataWithoutAGraphSaysItsRoutesAreNotCheckedAndPlaysOn) {
    std::string ais = ReadContent("data/skirmhold.ais");
    const std::size_t listed = ais.find("GraphManager");
    ASSERT_NE(listed, std::string::npos);
    ais.replace(listed, 12, "GraphManagex");
    RunOptions options;
    options.frames = 12;
    options.configEdits = {{"data\\skirmhold.ais", "nograph.ais"}};
    options.files = {{"nograph.ais", ais}};
    const RunRecord run = Run(options);

    EXPECT_NE(run.debugOutput.find("Warning: nograph.ais: the routes' stops are not checked: the AI world has no graph "
                                   "to check them against\n"),
              std::string::npos)
        << run.debugOutput;
    EXPECT_EQ(CountOf(run.debugOutput, "Error: "), 0u) << run.debugOutput;
    EXPECT_EQ(run.errors, 0);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(static_cast<int>(run.frames.size()), 12);
    EXPECT_EQ(run.result, 0);
}

// A configuration without "AIMode" plays the game itself: every soldier
// gets his in-game entity (the user's without a brain, driven by the input;
// every enemy with the state brain, not the test mode's brain), and two
// seconds on every one of them still stands on the level (none falls
// through the floor).
TEST_F(StartUpScenario, WithoutAnAiModeTheSoldiersPlayTheGameOnTheFloor) {
    RunOptions options;
    options.frames = 60;
    options.configEdits = {{"<AIMode mode=\"InGame\"/>", ""}, {"<Hud/>", ""}, {"farClip=\"3000\"", "farClip=\"0.2\""}};
    std::vector<float> lowest;
    std::vector<std::string> brains;  // of the first frame, "" for none
    options.onFrame = [&lowest, &brains](const scenario::FrameRecord&, CSkirmholdApplication& game) {
        lowest.resize(static_cast<std::size_t>(game.GetCharacterCount()), 1e9f);
        for (int i = 0; i < game.GetCharacterCount(); ++i) {
            const CCharacter* c = game.GetCharacter(i);
            ASSERT_NE(c, nullptr) << i;
            lowest[static_cast<std::size_t>(i)] =
                std::min(lowest[static_cast<std::size_t>(i)], c->GetFrame()->modelling.pos.y);
        }
        if (!brains.empty()) return;
        for (int i = 0; i < game.GetCharacterCount(); ++i) {
            const Tavo::CEntity* entity = game.GetEntity(i);
            const Tavo::CBrain* brain = entity != nullptr ? entity->GetBrain() : nullptr;
            brains.push_back(entity == nullptr                                ? "no entity"
                             : brain == nullptr                               ? ""
                             : brain->GetClass() == &StateBrainDescriptor()   ? "state brain"
                             : brain->GetClass() == &TestBrainDescriptor()    ? "test brain"
                                                                              : "another brain");
        }
    };
    const RunRecord run = Run(options);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
    EXPECT_EQ(CountOf(run.debugOutput, "Error: "), 0u) << run.debugOutput;
    ASSERT_EQ(run.entityNames.size(), 14u);
    EXPECT_EQ(run.entityNames[0], "Player");
    EXPECT_EQ(run.entityNames[13], "Soldier13");
    std::vector<std::string> expected(14, "state brain");
    expected[0] = "";
    EXPECT_EQ(brains, expected);
    ASSERT_EQ(lowest.size(), 14u);
    // The model's frame stands 0.4 m below the feet; a fall leaves it metres down.
    for (std::size_t i = 0; i < lowest.size(); ++i) EXPECT_GT(lowest[i], -1.0f) << "soldier " << i;
}

// A configuration naming no AI data file: the soldiers play without AI,
// and the game says so.
TEST_F(StartUpScenario, AConfigurationWithoutAiDataSaysTheSoldiersHaveNoAi) {
    RunOptions options;
    options.frames = 3;
    options.configEdits = {{"<AIData path=\"data\\skirmhold.ais\"/>", ""}};
    const RunRecord run = Run(options);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
    EXPECT_EQ(CountOf(run.debugOutput,
                      "Warning: The configuration names no AI data file (Application, AIData path): the soldiers "
                      "have no AI\n"),
              1u)
        << run.debugOutput;
    EXPECT_TRUE(run.entityNames.empty());
    EXPECT_EQ(static_cast<int>(run.frames.size()), 3);
}

// The AI data's entity limit holds in the game: with "MaxEntity" 1 the
// user's soldier alone has AI and every other soldier is named as playing
// without it (and joins no team); with 0 the AI data makes no world.
TEST_F(StartUpScenario, TheAiDatasEntityLimitOfOneOrNoneIsHeld) {
    const std::string ais = ReadContent("data/skirmhold.ais");
    const std::size_t tag = ais.find(std::string("MaxEntity\0", 10));
    ASSERT_NE(tag, std::string::npos);
    ASSERT_EQ(ais.substr(tag + 128, 3), std::string("32\0", 3));
    for (const char* limit : {"1", "0"}) {
        SCOPED_TRACE(limit);
        std::string limited = ais;
        limited.replace(tag + 128, 2, std::string(limit) + '\0');
        RunOptions options;
        options.frames = 3;
        options.configEdits = {{"data\\skirmhold.ais", "limited.ais"}};
        options.files = {{"limited.ais", limited}};
        const RunRecord run = Run(options);
        EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
        EXPECT_EQ(run.characterCount, 14);
        if (std::string(limit) == "0") {
            EXPECT_NE(run.debugOutput.find("Error: The AI data file 'limited.ais' makes no AI world\n"),
                      std::string::npos)
                << run.debugOutput;
            EXPECT_TRUE(run.entityNames.empty());
            continue;
        }
        for (int i = 1; i <= 13; ++i) {
            const std::string line =
                "Warning: The AI world holds at most 1 entities: Soldier" + std::to_string(i) + " has no AI\n";
            EXPECT_EQ(CountOf(run.debugOutput, line), 1u) << line << run.debugOutput;
        }
        EXPECT_EQ(run.entityNames, std::vector<std::string>{"Player"});
        EXPECT_TRUE(run.attackTeam.empty());
        EXPECT_TRUE(run.comTeam.empty());
    }
}

// Content that is no plain file is refused before it is opened, with its
// name and what it is: the AI data or the level given as a pipe nobody
// writes to (which used to block the game for ever), a device or a folder.
// A level of 64 MiB of zeros (an empty chunk every 12 bytes) is refused as
// breaking off, at most 2 s slower than the pipe that is never read. Both
// are timed in the processor time of this thread, which reads them, so a
// busy machine slows neither.
TEST_F(StartUpScenario, ContentThatIsNoPlainFileOrALevelOfZerosIsRefusedAtOnce) {
    struct Case {
        const char* what;
        const char* configText;  // the name in config.xml it replaces (null: it is config.xml)
        const char* name;
        const char* kind;  // "pipe", "device", "folder" or "zeros"
        std::string line;  // on the debugger output ("" none)
        std::string box;   // "" none; the frames run without one
    };
    const std::string notPlain = "it is not a plain file (a device or a pipe is not read)";
    const std::string worldBox = "Can not load world in file ";
    const std::string check = "\n please check your data\n";
    const std::string configHint = "\n config.xml should be a readable plain file in root directory";
    const Case cases[] = {
        {"the AI data a pipe", "data\\skirmhold.ais", "pipe.ais", "pipe",
         "Error: The AI data file 'pipe.ais' cannot be opened: " + notPlain + "\n", ""},
        {"the AI data a device", "data\\skirmhold.ais", "zero.ais", "device",
         "Error: The AI data file 'zero.ais' cannot be opened: " + notPlain + "\n", ""},
        {"the AI data a folder", "data\\skirmhold.ais", "folder.ais", "folder",
         "Error: The AI data file 'folder.ais' cannot be opened: it is a folder, not a file\n", ""},
        {"the level a pipe", "models\\arena.qfw", "pipe.qfw", "pipe", "",
         worldBox + "pipe.qfw" + check + "the file does not open: Unable to open the file: " + notPlain},
        {"the level a folder", "models\\arena.qfw", "folder.qfw", "folder", "",
         worldBox + "folder.qfw" + check + "the file does not open: Unable to open the file: it is a folder, not a file"},
        {"config.xml a pipe", nullptr, "config.xml", "pipe", "",
         "Configuration file config.xml refused: " + notPlain + configHint},
        {"config.xml a folder", nullptr, "config.xml", "folder", "",
         "Configuration file config.xml refused: it is a folder, not a file" + configHint},
        // 64 MiB is no whole number of headers: the last 4 bytes break off.
        {"the level 64 MiB of zeros", "models\\arena.qfw", "zeros.qfw", "zeros", "",
         worldBox + "zeros.qfw" + check +
             "the file breaks off inside a chunk, or holds a chunk of an unknown version: End of stream"},
    };
    double pipeSeconds = 0;
    double zerosSeconds = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.frames = 3;
        if (c.configText != nullptr) options.configEdits = {{c.configText, c.name}};
        options.noConfig = c.configText == nullptr;
        const std::string kind = c.kind;
        const std::string name = c.name;
        if (kind == "zeros") options.files = {{name, std::string(std::size_t{64} << 20, '\0')}};
        options.prepare = [kind, name](const std::string& folder) {
            const std::filesystem::path at = std::filesystem::path(folder) / name;
            if (kind == "pipe") {
                ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
            }
            if (kind == "device") std::filesystem::create_symlink("/dev/zero", at);
            if (kind == "folder") std::filesystem::create_directories(at);
        };
        const double start = ThreadSeconds();
        const RunRecord run = Run(options);
        const double seconds = ThreadSeconds() - start;
        if (std::string(c.what) == "the level a pipe") pipeSeconds = seconds;
        if (kind == "zeros") zerosSeconds = seconds;
        EXPECT_EQ(CountOf(run.debugOutput, "Error: "), c.line.empty() ? 0u : 1u) << run.debugOutput;
        if (!c.line.empty()) {
            EXPECT_NE(run.debugOutput.find(c.line), std::string::npos) << run.debugOutput;
        }
        std::vector<std::string> texts;
        for (const qfwin32::MessageBoxRecord& box : run.boxes) texts.push_back(box.text);
        EXPECT_EQ(texts, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        // A configuration not read names no AI data to speak of.
        if (options.noConfig) {
            EXPECT_EQ(run.debugOutput.find("AI data"), std::string::npos) << run.debugOutput;
        }
        // Without the AI the level plays; without the level no frame runs.
        EXPECT_EQ(run.frames.size(), c.box.empty() ? 3u : 0u);
    }
    EXPECT_LT(zerosSeconds - pipeSeconds, 2.0) << zerosSeconds << " s against " << pipeSeconds << " s";
}

}  // namespace
