// Path ways: the block's opcodes (a table of byte-encoded blocks), golden
// bytes, truncation, the script texts, insertion and the world's store.
#include "ai/services/path_way.h"

#include <cfloat>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ai/core/engine/world.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/spatial_graph.h"
#include "ai/services/module_check.h"
#include "ai/services/path_way_manager.h"
#include "tests/ai/graph/graph_builders.h"
#include "tools/ais_writer/path_way_writer.h"
#include "tests/support/aihost/error_record_host.h"
#include "tests/support/aihost/host_memory.h"
#include "tests/support/aihost/memory_block.h"

namespace Tavo {
namespace {

using graphtest::FromHex;
using Bytes = qfais::PathWayWriter::Bytes;
using qfais::PathWayWriter;
using qfais::AisNode;

// "r1", cyclic, walk to (1, 2, 3) and pause 2.5 there, run to (0, 0, -4);
// written out by hand from the format.
const char* const kGoldenPathWay =
    "48616c7665726e205061746820576179"  // "Halvern Path Way"
    "01000000 02000000 7231 01"             // version 1, L 2, "r1", cyclic
    "01 0000803f 00000040 00004040"         // walk (1, 2, 3)
    "0b 00002040"                           // pause 2.5
    "02 00000000 00000000 000080c0"         // run (0, 0, -4)
    "00";

// knownSize is handed to aihost::MemoryInput; the tests read each block both ways and expect the
// same result either way.
bool ReadBytes(CPathWay& pathWay, const Bytes& bytes, bool knownSize = true) {
    aihost::MemoryInput in(bytes, knownSize);
    return pathWay.ReadBlock(in);
}

// Builds a waypoint at (x, y, z) with the given move and script, defaulting to a walk with an
// empty script, for the insertion tests.
CWaypoint At(float x, float y, float z, const char* move = "walk", const char* script = "") {
    CWaypoint w;
    w.position = CVec3(x, y, z);
    w.SetMove(move);
    w.SetScript(script);
    return w;
}

// "%f" as the C library prints it in the C locale.
std::string PrintedF(const char* word, float value) {
    // 128 bytes hold the word plus "%f" of FLT_MAX, which prints 39 digits before the point and
    // six after.
    char text[128];
    std::snprintf(text, sizeof text, "%s %f\n", word, static_cast<double>(value));
    return text;
}

// ASSERT_TRUE in SetUp stops the test at once if the AI host cannot start.
class PathWayTest : public aihost::AiHostTest {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }
};

// The golden bytes are checked both ways: the test writer must produce them exactly, and the
// reader must decode them under both knownSize settings.
TEST_F(PathWayTest, GoldenBytesAreReadAndMatchTheTestWriter) {
    const Bytes golden = FromHex(kGoldenPathWay);
    // Move's first argument is the move opcode (1 walk, 2 run); Value(11, 2.5f) is a pause, which
    // the reader turns into the first waypoint's script; End adds the closing opcode 0.
    EXPECT_EQ(PathWayWriter("r1", 1).Move(1, 1, 2, 3).Value(11, 2.5f).Move(2, 0, 0, -4).End(), golden);
    for (const bool knownSize : {true, false}) {
        CPathWay pathWay;
        ASSERT_TRUE(ReadBytes(pathWay, golden, knownSize));
        EXPECT_STREQ(pathWay.GetName(), "r1");
        EXPECT_TRUE(pathWay.IsCyclic());
        ASSERT_EQ(pathWay.GetCount(), 2);
        const CWaypoint* first = pathWay.GetWaypoint(0);
        EXPECT_EQ(first->position.x, 1.0f);
        EXPECT_EQ(first->position.y, 2.0f);
        EXPECT_EQ(first->position.z, 3.0f);
        EXPECT_STREQ(first->move, "walk");
        EXPECT_STREQ(first->script, "pause 2.500000\n");
        const CWaypoint* second = pathWay.GetWaypoint(1);
        EXPECT_EQ(second->position.z, -4.0f);
        EXPECT_STREQ(second->move, "run");
        EXPECT_STREQ(second->script, "");
        // An index past the last waypoint or below zero gives nullptr rather than a read outside
        // the array.
        EXPECT_EQ(pathWay.GetWaypoint(2), nullptr);
        EXPECT_EQ(pathWay.GetWaypoint(-1), nullptr);
    }
}

// Each case gives a block, whether the read succeeds, the waypoint count expected afterwards and
// an optional extra check that runs only on success.
TEST_F(PathWayTest, BlocksOfOpcodesAreReadAsTheFormatSays) {
    using Check = std::function<void(const CPathWay&)>;
    struct Case {
        const char* what;
        Bytes block;
        bool read;
        std::int32_t count;
        Check check;
    };
    // 255 characters is the longest name accepted; the refused case appends one more "n" to make
    // 256.
    const std::string longName(255, 'n');
    // 64 bytes with no zero byte among them; the reader keeps 63 so that the stored script still
    // ends in a terminator.
    const std::string noTerminator(64, 'x');
    const Case cases[] = {
        {"header in capitals", PathWayWriter("a", 0, "HALVERN PATH WAY").Move(1, 1, 1, 1).End(), true, 1, {}},
        {"header in lower case", PathWayWriter("a", 0, "halvern path way").End(), true, 0, {}},
        {"another header", PathWayWriter("a", 0, "Halvern Path Wax").End(), false, 0, {}},
        {"version 2", PathWayWriter("a", 0, "Halvern Path Way", 2).End(), false, 0, {}},
        {"name of 255", PathWayWriter(longName).Move(3, 0, 0, 0).End(), true, 1,
         [&](const CPathWay& p) { EXPECT_EQ(std::string(p.GetName()), longName); }},
        {"name of 256", PathWayWriter(longName + "n").Move(3, 0, 0, 0).End(), false, 0, {}},
        {"empty name, cyclic byte 2", PathWayWriter("", 2).End(), true, 0,
         [](const CPathWay& p) {
             // An empty name is accepted, and a cyclic byte of 2, not only 1, reads as cyclic.
             EXPECT_STREQ(p.GetName(), "");
             EXPECT_TRUE(p.IsCyclic());
         }},
        {"no waypoint opcode", PathWayWriter().Value(11, 1.0f).End(), true, 0, {}},
        {"pause, walk, run: the pause is the first waypoint's",
         PathWayWriter().Value(11, 2.5f).Move(1, 1, 0, 0).Move(2, 2, 0, 0).End(), true, 2,
         [](const CPathWay& p) {
             // A pause read before any move opcode still belongs to the first waypoint; the run
             // waypoint after it gets no script.
             EXPECT_STREQ(p.GetWaypoint(0)->script, "pause 2.500000\n");
             EXPECT_STREQ(p.GetWaypoint(1)->script, "");
             EXPECT_STREQ(p.GetWaypoint(1)->move, "run");
         }},
        {"two scripts: the last one is kept",
         PathWayWriter().Move(4, 0, 0, 0).Value(12, 90.0f).Value(13, -45.5f).End(), true, 1,
         [](const CPathWay& p) { EXPECT_STREQ(p.GetWaypoint(0)->script, "orient -45.500000\n"); }},
        {"opcodes without operand are skipped",
         PathWayWriter().Move(1, 1, 0, 0).Op(7).Op(20).Op(5).Op(10).Op(15).Op(-1).Op(-128).Move(3, 3, 0, 0).End(),
         true, 2,
         [](const CPathWay& p) {
             // Opcodes 5, 7, 10, 15, 20, -1 and -128 carry no operand and are stepped over, so the
             // next move (opcode 3, jump) still reads its position x = 3.
             EXPECT_STREQ(p.GetWaypoint(1)->move, "jump");
             EXPECT_EQ(p.GetWaypoint(1)->position.x, 3.0f);
         }},
        {"every move", PathWayWriter().Move(1, 1, 0, 0).Move(2, 2, 0, 0).Move(3, 3, 0, 0).Move(4, 4, 0, 0).End(),
         true, 4,
         [](const CPathWay& p) {
             // Move opcodes 1 to 4 map in that order to walk, run, jump and crouch.
             const char* moves[] = {"walk", "run", "jump", "crouch"};
             for (int i = 0; i < 4; ++i) {
                 EXPECT_STREQ(p.GetWaypoint(i)->move, moves[i]);
                 EXPECT_EQ(p.GetWaypoint(i)->position.x, static_cast<float>(i + 1));
             }
         }},
        {"one waypoint without opcode 0", PathWayWriter().Move(1, 1, 1, 1).Unended(), false, 0, {}},
        {"a script of 64 bytes without terminator is cut to 63",
         PathWayWriter().Move(1, 0, 0, 0).Script(noTerminator).End(), true, 1,
         [&](const CPathWay& p) { EXPECT_EQ(std::string(p.GetWaypoint(0)->script), noTerminator.substr(0, 63)); }},
        {"a script keeps its text up to its terminator",
         PathWayWriter().Move(1, 0, 0, 0).Script(std::string("say hi\0junk", 11)).End(), true, 1,
         [](const CPathWay& p) { EXPECT_STREQ(p.GetWaypoint(0)->script, "say hi"); }},
        {"a script opcode replaces a printed one",
         PathWayWriter().Move(1, 0, 0, 0).Value(11, 1.0f).Script("wave").End(), true, 1,
         [](const CPathWay& p) { EXPECT_STREQ(p.GetWaypoint(0)->script, "wave"); }},
    };
    // Each case runs under both knownSize values, with a fresh route each time so that no count
    // carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool knownSize : {true, false}) {
            CPathWay pathWay;
            EXPECT_EQ(ReadBytes(pathWay, c.block, knownSize), c.read);
            EXPECT_EQ(pathWay.GetCount(), c.count);
            // The check runs only after a successful read, because a failed read leaves no
            // waypoints and GetWaypoint(0) would be nullptr.
            if (c.read && c.check) c.check(pathWay);
        }
    }
    // Offset 20 is the name-length word: 16 header bytes, then 4 version bytes. Writing 0xffffffff
    // there makes the name claim 4294967295 characters, which the reader must refuse.
    Bytes negative = PathWayWriter("ab").End();
    graphtest::PutWord(negative, 20, 0xffffffffu);
    CPathWay pathWay;
    EXPECT_FALSE(ReadBytes(pathWay, negative));
}

// The script texts are what "%f" prints in the C locale, for every float
// up to the widest, and stay so under a host locale with a decimal comma.
TEST_F(PathWayTest, ScriptTextsAreThePrintedValues) {
    // The values cover signed zero, a repeating fraction, one below %f's six decimals (1e-7 prints
    // as 0.000000), a large value that float rounds, and plus and minus FLT_MAX, the widest %f
    // output.
    const float values[] = {2.5f, 0.0f, -0.0f, -90.0f, 1.0f / 3.0f, 1e-7f, 123456.789f, FLT_MAX, -FLT_MAX};
    // Opcodes 11, 12 and 13 put the words pause, rotate and orient before the printed value.
    const std::pair<std::int8_t, const char*> words[] = {{11, "pause"}, {12, "rotate"}, {13, "orient"}};
    for (const float value : values) {
        for (const auto& [opcode, word] : words) {
            CPathWay pathWay;
            ASSERT_TRUE(ReadBytes(pathWay, PathWayWriter().Move(1, 0, 0, 0).Value(opcode, value).End()));
            const std::string expected = PrintedF(word, value);
            // The expected text must fit the script field, so a mismatch cannot come from cutting
            // at kScriptSize.
            ASSERT_LT(expected.size(), CWaypoint::kScriptSize);
            EXPECT_EQ(std::string(pathWay.GetWaypoint(0)->script), expected);
        }
    }
    // This part runs only when the host has one of these decimal-comma locales; otherwise
    // setlocale returns nullptr both times and the check is skipped.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr) {
        CPathWay pathWay;
        ASSERT_TRUE(ReadBytes(pathWay, PathWayWriter().Move(1, 0, 0, 0).Value(11, 2.5f).End()));
        // The block is read while the comma locale is active; the C locale is restored before the
        // assertion so that a failure cannot leave the process in the comma locale.
        std::setlocale(LC_NUMERIC, "C");
        EXPECT_STREQ(pathWay.GetWaypoint(0)->script, "pause 2.500000\n");
    }
}

// Every prefix of the block fails and leaves an empty route.
TEST_F(PathWayTest, EveryTruncationFails) {
    // The full block has a header, a name, a cyclic byte, moves, a value, a script and the end
    // opcode, so the prefixes end inside every kind of field.
    const Bytes full = PathWayWriter("r1", 1).Move(1, 1, 2, 3).Value(11, 2.5f).Script("wave").Move(2, 0, 0, -4).End();
    // n runs from 0, an empty input, to one byte short of the whole block, so no prefix holds the
    // closing opcode 0.
    for (std::size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        for (const bool knownSize : {true, false}) {
            CPathWay pathWay;
            EXPECT_FALSE(ReadBytes(pathWay, prefix, knownSize));
            // A failed read must keep none of the waypoints it had read before it failed.
            EXPECT_EQ(pathWay.GetCount(), 0);
        }
    }
}

// A second read replaces the name, the cyclic flag and the waypoints instead of adding to them.
TEST_F(PathWayTest, ARouteReadAgainStartsOver) {
    CPathWay pathWay;
    ASSERT_TRUE(ReadBytes(pathWay, FromHex(kGoldenPathWay)));
    ASSERT_TRUE(ReadBytes(pathWay, PathWayWriter("again").Move(3, 9, 9, 9).End()));
    EXPECT_EQ(pathWay.GetCount(), 1);
    EXPECT_FALSE(pathWay.IsCyclic());
    EXPECT_STREQ(pathWay.GetName(), "again");
    // A failed read that follows a successful one also leaves the route empty.
    EXPECT_FALSE(ReadBytes(pathWay, PathWayWriter().Move(1, 0, 0, 0).Unended()));
    EXPECT_EQ(pathWay.GetCount(), 0);
    // A read that fails before the cyclic byte still starts over.
    const Bytes golden = FromHex(kGoldenPathWay);
    ASSERT_TRUE(ReadBytes(pathWay, golden));
    ASSERT_TRUE(pathWay.IsCyclic());
    // 26 bytes are 16 of header, 4 of version, 4 of name length and the 2 name bytes, so the input
    // ends just before the cyclic byte and the flag must already have been cleared.
    EXPECT_FALSE(ReadBytes(pathWay, Bytes(golden.begin(), golden.begin() + 26)));  // up to the name
    EXPECT_FALSE(pathWay.IsCyclic());
    EXPECT_EQ(pathWay.GetCount(), 0);
}

// A block that says it holds far more than it does: reading allocates for
// what arrives, never for what the block says.
class CLyingInput final : public IBlockInput {
public:
    // Reads come from the real bytes, but Remaining() reports a gigabyte, so any reader that sized
    // its arrays from Remaining() would ask for far more than arrives.
    explicit CLyingInput(const Bytes& bytes) : m_in(bytes) {}
    std::size_t Read(void* destination, std::size_t size, std::size_t count) override {
        return m_in.Read(destination, size, count);
    }
    // The same 1 << 30 is returned whatever has already been read.
    std::size_t Remaining() const override { return std::size_t{1} << 30; }

private:
    aihost::MemoryInput m_in;
};

// The cut case drops the final byte, the closing opcode, so its read must fail and leave no
// waypoints.
TEST_F(PathWayTest, ReadingAllocatesForTheBytesThatArrive) {
    const Bytes route = PathWayWriter("r").Move(1, 1, 0, 0).Value(11, 1).Move(2, 2, 0, 0).End();
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole" : "cut");
        const Bytes bytes = whole ? route : Bytes(route.begin(), route.end() - 1);
        CLyingInput in(bytes);
        // largest tracks the biggest single allocation; it is reset just before the read so that
        // the bound covers only this read.
        aihost::Memory().largest = 0;
        CPathWay pathWay;
        EXPECT_EQ(pathWay.ReadBlock(in), whole);
        EXPECT_EQ(pathWay.GetCount(), whole ? 2 : 0);
        // 1024 bytes lies far below anything a reader sized from the reported gigabyte would
        // request.
        EXPECT_LE(aihost::Memory().largest, 1024u);
    }
}

// Records every OnWaypointMoved call in order, so a test can check which slots an insertion
// shifted and in what sequence.
class CRecordingPathWay : public CPathWay {
public:
    void OnWaypointMoved(std::int32_t from, std::int32_t to) override { moves.emplace_back(from, to); }
    std::vector<std::pair<std::int32_t, std::int32_t>> moves;
};

TEST_F(PathWayTest, InsertionPlacesCopiesAndReportsEveryMoveFromTheLastDown) {
    CRecordingPathWay pathWay;
    EXPECT_EQ(pathWay.GetCapacity(), 0);
    // kAppend adds at the end; five appends fill a capacity of 5 without shifting anything, so no
    // moves are reported.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(pathWay.InsertWaypoint(At(static_cast<float>(i), 0, 0), CPathWay::kAppend));
    EXPECT_EQ(pathWay.GetCapacity(), 5);
    EXPECT_TRUE(pathWay.moves.empty());
    // Full: the insertion grows the array by 5.
    ASSERT_TRUE(pathWay.InsertWaypoint(At(10, 0, 0, "crouch", "wave"), 2));
    EXPECT_EQ(pathWay.GetCapacity(), 10);
    EXPECT_EQ(pathWay.GetCount(), 6);
    using Moves = std::vector<std::pair<std::int32_t, std::int32_t>>;
    // Moves are reported from the last slot down, the order in which an in-place shift reads each
    // slot before overwriting it.
    EXPECT_EQ(pathWay.moves, (Moves{{4, 5}, {3, 4}, {2, 3}}));
    const float expected[] = {0, 1, 10, 2, 3, 4};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pathWay.GetWaypoint(i)->position.x, expected[i]) << i;
    EXPECT_STREQ(pathWay.GetWaypoint(2)->move, "crouch");
    EXPECT_STREQ(pathWay.GetWaypoint(2)->script, "wave");
    // Room left: the later waypoints move up in place.
    pathWay.moves.clear();
    // With 6 of 10 slots used, inserting at 0 shifts all six waypoints up without growing the
    // array.
    ASSERT_TRUE(pathWay.InsertWaypoint(At(20, 0, 0), 0));
    EXPECT_EQ(pathWay.GetCapacity(), 10);
    EXPECT_EQ(pathWay.moves, (Moves{{5, 6}, {4, 5}, {3, 4}, {2, 3}, {1, 2}, {0, 1}}));
    EXPECT_EQ(pathWay.GetWaypoint(0)->position.x, 20.0f);
    EXPECT_EQ(pathWay.GetWaypoint(6)->position.x, 4.0f);
    // Inserting one of its own waypoints, which the shift moves, inserts
    // what it held: 20 0 1 10 2 3 4 -> 20 2 0 1 10 2 3 4.
    ASSERT_TRUE(pathWay.InsertWaypoint(*pathWay.GetWaypoint(4), 1));
    const float shifted[] = {20, 2, 0, 1, 10, 2, 3, 4};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pathWay.GetWaypoint(i)->position.x, shifted[i]) << i;
    // At the end by index.
    ASSERT_TRUE(pathWay.InsertWaypoint(At(30, 0, 0), pathWay.GetCount()));
    EXPECT_EQ(pathWay.GetWaypoint(8)->position.x, 30.0f);
}

TEST_F(PathWayTest, InsertionOutsideTheRouteOrWithoutMemoryChangesNothing) {
    CPathWay pathWay;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(pathWay.InsertWaypoint(At(static_cast<float>(i), 0, 0), CPathWay::kAppend));
    // None of these indices lies between 0 and the count of 5, so every insertion is refused.
    for (const std::int32_t index : {6, 100, -1, -3, INT32_MIN}) {
        EXPECT_FALSE(pathWay.InsertWaypoint(At(9, 9, 9), index)) << index;
    }
    // failAfter 0 refuses the next allocation; the array is full at 5, so this insertion needs one
    // and fails. Setting failAfter to the largest size_t then lets allocations through again.
    aihost::Memory().failAfter = 0;
    EXPECT_FALSE(pathWay.InsertWaypoint(At(9, 9, 9), 1));
    aihost::Memory().failAfter = static_cast<std::size_t>(-1);
    // The failed growth keeps the old array: count, capacity and every position are unchanged.
    EXPECT_EQ(pathWay.GetCount(), 5);
    EXPECT_EQ(pathWay.GetCapacity(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pathWay.GetWaypoint(i)->position.x, static_cast<float>(i));
    // A default-constructed waypoint walks with an empty script, the same defaults At() relies on.
    CWaypoint fresh;
    EXPECT_STREQ(fresh.move, "walk");
    EXPECT_STREQ(fresh.script, "");
}

// Refusing any one allocation, or every one from some point on, fails the
// read cleanly; the route is freed with its object.
TEST_F(PathWayTest, AllocationFailuresLeaveNothingBehind) {
    PathWayWriter writer("long");
    // Twelve waypoints cycle through move opcodes 1 to 4.
    for (int i = 0; i < 12; ++i) writer.Move(static_cast<std::int8_t>(1 + i % 4), static_cast<float>(i), 0, 0);
    const Bytes bytes = writer.End();
    for (const bool once : {false, true}) {
        aihost::SweepAllocationFailures(once, [&](std::size_t) {
            bool read = false;
            // The null check allows for the route object's own allocation being refused during the
            // sweep.
            if (auto* pathWay = new CPathWay()) {
                read = ReadBytes(*pathWay, bytes);
                EXPECT_EQ(pathWay->GetCount(), read ? 12 : 0);
                delete pathWay;
            }
            // A read succeeds exactly when no allocation was refused during that run.
            EXPECT_EQ(read, aihost::Memory().refusals == 0);
        });
    }
}

// A route of `stops` waypoints, each with a pause, on the points in turn.
Bytes RouteOfStops(int stops, const std::vector<CVec3>& points) {
    // Each stop is a walk to the next point followed by a one-second pause, so every waypoint
    // carries a script; i % points.size() wraps around once stops exceed the points.
    PathWayWriter writer("long");
    for (int i = 0; i < stops; ++i) {
        const CVec3& at = points[static_cast<std::size_t>(i) % points.size()];
        writer.Move(1, at.x, at.y, at.z).Value(11, 1);
    }
    return writer.End();
}

class PathWayManagerTest : public aihost::ErrorRecordHostTest {
protected:
    // Builds a configuration holding a service named "Routes" of class CPathWayManager and hands
    // back its node through service, so that tests can add PathWay elements to it.
    static AisNode Config(AisNode*& service) { return ServiceConfig("Routes", "CPathWayManager", service); }
    CPathWayManager* Manager() const { return FindService<CPathWayManager>(); }
};

TEST_F(PathWayManagerTest, RoutesAreReadFromTheConfigurationAndFoundByName) {
    AisNode* service;
    AisNode config = Config(service);
    // Each PathWay element's raw data is one route block, and the element's name is what Find
    // looks up.
    service->Element("PathWay", "level0").RawData(FromHex(kGoldenPathWay));
    service->Element("PathWay", "level1").RawData(PathWayWriter("other").End());
    ASSERT_NE(MakeWorld(config), nullptr);
    ASSERT_NE(Manager(), nullptr);
    EXPECT_TRUE(CheckServicesRegistered());
    EXPECT_EQ(Manager()->GetList().GetCount(), 2u);
    // "LEVEL0" finds the element named level0, so names match without regard to case; the route
    // found carries its block's own name, "r1".
    auto* level0 = static_cast<CPathWay*>(Manager()->Find("LEVEL0"));
    ASSERT_NE(level0, nullptr);
    EXPECT_EQ(level0->GetCount(), 2);
    EXPECT_STREQ(level0->GetName(), "r1");
    auto* level1 = static_cast<CPathWay*>(Manager()->Find("level1"));
    ASSERT_NE(level1, nullptr);
    // A route without any waypoint is still valid and is kept.
    EXPECT_EQ(level1->GetCount(), 0);
    EXPECT_EQ(Manager()->Find("level2"), nullptr);
}

// A route the reader refuses drops the service, and the reason names the
// route, its name cut so that the reason fits the record.
TEST_F(PathWayManagerTest, ABadRouteDropsTheService) {
    // As in the reader test, the name-length word at offset 20 becomes 0xffffffff, which the
    // reason reports as 4294967295 characters.
    Bytes lyingLength = PathWayWriter("ab").End();
    graphtest::PutWord(lyingLength, 20, 0xffffffffu);
    const Bytes named = PathWayWriter("abcdefghij").End();
    // 27 bytes are 24 of header, version and length, then 3 of the ten-character name.
    const Bytes cutInName(named.begin(), named.begin() + 27);
    const std::string longElement(300, 'e');
    struct Case {
        const char* what;
        std::string element;
        Bytes block;
        const char* reason;
    };
    const Case cases[] = {
        {"cut before its end", "bad", PathWayWriter().Move(1, 0, 0, 0).Unended(),
         "route 'bad': its block is cut short before the route's end (opcode 0)"},
        {"cut in its name", "bad", cutInName,
         "route 'bad': its block is cut short before the route's end (opcode 0)"},
        {"cut in a waypoint", "bad", [] {
             // Dropping the last 5 bytes removes the closing opcode and the move's final float, so
             // the block ends inside the waypoint.
             const Bytes whole = PathWayWriter().Move(1, 1, 2, 3).End();
             return Bytes(whole.begin(), whole.end() - 5);
         }(),
         "route 'bad': its block is cut short before the route's end (opcode 0)"},
        {"a name of 256", "bad", PathWayWriter(std::string(256, 'n')).End(),
         "route 'bad': its own name of 256 characters is longer than 255"},
        {"a name length of -1", "bad", lyingLength,
         "route 'bad': its own name of 4294967295 characters is longer than 255"},
        {"no block", "bad", {}, "route 'bad': its block is not a \"Halvern Path Way\" block of version 1"},
        {"version 2", "bad", PathWayWriter("a", 0, "Halvern Path Way", 2).End(),
         "route 'bad': its block is not a \"Halvern Path Way\" block of version 1"},
        {"an element name of 300, cut", longElement, PathWayWriter(std::string(256, 'n')).End(),
         "route 'eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee...': its own name of 256 characters is longer "
         "than 255"},
    };
    // Every case adds a good route before the bad one, so the reason comes from the bad one alone
    // and the whole manager is dropped even though one route was valid.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AisNode* service;
        AisNode config = Config(service);
        service->Element("PathWay", "good").RawData(FromHex(kGoldenPathWay));
        service->Element("PathWay", c.element.c_str()).RawData(c.block);
        ASSERT_NE(MakeWorld(config), nullptr);
        // The world is still made; only the routes service is missing from it.
        EXPECT_EQ(Manager(), nullptr);
        EXPECT_EQ(TakeRefusal(), c.reason);
        // ShutDown between cases makes each world start fresh.
        ShutDown();
    }
    // A read from a null source outside any manager fails with a reason that names no route.
    CPathWay outside;
    EXPECT_FALSE(outside.Read(nullptr));
    EXPECT_EQ(TakeRefusal(), "its raw data cannot be read");
}

// Routes are held to the points of the world's graphs once every service
// is made, whichever the world's list names first: a stop (a waypoint with a
// script) off every point refuses its route, and the manager is left out; a
// waypoint passed without a stop may lie anywhere. Without graph points the
// stops cannot be checked: the routes are kept, and a warning says so.
TEST_F(PathWayManagerTest, ARouteStoppingOffTheGraphsPointsDropsTheService) {
    ASSERT_TRUE(Start());
    // A 5 x 5 grid of points 1 m apart, x 0 to 4, z 0 to 4.
    const Bytes graph = [] {
        CSpatialGraph grid;
        graphtest::BuildWalledGrid(grid);
        return graphtest::BlockOf(grid);
    }();
    // kGrid supplies the grid graph, kNone leaves the graph service out, and kEmptyManager
    // declares a graph manager with no graph in it.
    enum class Graphs { kGrid, kNone, kEmptyManager };
    const char* const kNotChecked = "the routes' stops are not checked: the AI world has no graph to check them against";
    // Stops are compared in x and z only: the case at y = 0.9 is kept and refusals print (x, z).
    // 3.005 and 2.995 lie 0.005 from x = 3 and are kept, while 2.985 lies 0.015 away and is
    // refused.
    struct Case {
        const char* what;
        Bytes route;
        Graphs graphs;
        bool kept;
        const char* refusal;
    };
    const Case cases[] = {
        {"every stop on a point",
         PathWayWriter("r").Move(1, 1, 0, 1).Value(11, 2).Move(2, 3, 0.9f, 3).Value(12, 90).End(), Graphs::kGrid,
         true, ""},
        {"a stop within a centimetre of a point", PathWayWriter("r").Move(1, 3.005f, 0, 3).Value(13, 0).End(),
         Graphs::kGrid, true, ""},
        {"a stop within a centimetre of a point at a larger x",
         PathWayWriter("r").Move(1, 2.995f, 0, 3).Value(13, 0).End(), Graphs::kGrid, true, ""},
        {"a stop just over a centimetre from a point at a larger x",
         PathWayWriter("r").Move(1, 2.985f, 0, 3).Value(13, 0).End(), Graphs::kGrid, false,
         "route 'r': the stop at (2.985, 3) is not a graph point (the nearest is (3, 3)); a patrol leaving it would "
         "circle it"},
        {"a pause between points",
         PathWayWriter("r").Move(1, 1, 0, 1).Value(11, 2).Move(1, 2.5f, 0, 3).Value(11, 1).End(), Graphs::kGrid,
         false,
         "route 'r': the stop at (2.5, 3) is not a graph point (the nearest is (2, 3)); a patrol leaving it would "
         "circle it"},
        {"a turn between points", PathWayWriter("r").Move(1, 1.5f, 0, 1).Value(12, 90).End(), Graphs::kGrid, false,
         "route 'r': the stop at (1.5, 1) is not a graph point (the nearest is (1, 1)); a patrol leaving it would "
         "circle it"},
        {"a script of its own between points", PathWayWriter("r").Move(1, 1, 0, 1.5f).Script("pause 1").End(),
         Graphs::kGrid, false,
         "route 'r': the stop at (1, 1.5) is not a graph point (the nearest is (1, 1)); a patrol leaving it would "
         "circle it"},
        {"a waypoint passed between points",
         PathWayWriter("r").Move(1, 1, 0, 1).Value(11, 2).Move(1, 2.5f, 0, 3).End(), Graphs::kGrid, true, ""},
        {"no graphs", PathWayWriter("r").Move(1, 1.5f, 0, 1).Value(12, 90).End(), Graphs::kNone, true, ""},
        {"a graph manager without graphs", PathWayWriter("r").Move(1, 1.5f, 0, 1).Value(12, 90).End(),
         Graphs::kEmptyManager, true, ""},
    };
    for (const Case& c : cases) {
        // Every case runs with the graph service listed both before and after Routes, checking
        // that the outcome does not depend on the order in which services are made.
        for (const bool graphsFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (graphsFirst ? ", graphs first" : ", graphs last"));
            AisNode root = BasicConfig();
            AisNode& global = root.Element("GlobalServices");
            const bool graphManager = c.graphs != Graphs::kNone;
            // With graphsFirst the GlobalServices order is Graphs, then Routes; otherwise Routes,
            // then Graphs.
            if (graphManager && graphsFirst) global.Attribute("Service", "Graphs");
            global.Attribute("Service", "Routes");
            if (graphManager && !graphsFirst) global.Attribute("Service", "Graphs");
            // The definitions, and so their blocks, in the list's order.
            AisNode& services = root.Element("Services");
            const auto defineGraphs = [&] {
                if (!graphManager) return;
                AisNode& graphs = services.Element("Service", "Graphs").Attribute("Class", "CGraphManager");
                if (c.graphs == Graphs::kGrid) graphs.Element("Graph", "grid").RawData(graph);
            };
            if (graphsFirst) defineGraphs();
            AisNode& routes = services.Element("Service", "Routes").Attribute("Class", "CPathWayManager");
            // A valid route "first", with its stop at (0, 0, 0), a grid point, comes before the
            // tested route, so any refusal names route r alone.
            routes.Element("PathWay", "first").RawData(PathWayWriter("first").Move(1, 0, 0, 0).Value(11, 1).End());
            routes.Element("PathWay", "r").RawData(c.route);
            if (!graphsFirst) defineGraphs();
            ASSERT_NE(MakeWorld(root), nullptr);
            // The routes manager exists only when the route is kept, while a configured graph
            // manager is kept in every case.
            EXPECT_EQ(Manager() != nullptr, c.kept);
            EXPECT_EQ(FindService<CGraphManager>() != nullptr, graphManager);
            EXPECT_EQ(TakeRefusal(), c.refusal);
            int warnings = 0;
            // Without a graph to check against there is exactly one warning; with the grid there
            // is none.
            EXPECT_EQ(TakeWarning(&warnings), c.graphs == Graphs::kGrid ? "" : kNotChecked);
            EXPECT_EQ(warnings, c.graphs == Graphs::kGrid ? 0 : 1);
            ShutDown();
        }
    }
    // Routes without a stop have nothing to check: no warning without graphs.
    AisNode* service;
    AisNode config = Config(service);
    // No waypoint here has a script, so there are no stops to check and no warning, even with no
    // graph service at all.
    service->Element("PathWay", "passing").RawData(PathWayWriter().Move(1, 0.5f, 0, 0).Move(2, 9, 0, 9).End());
    ASSERT_NE(MakeWorld(config), nullptr);
    EXPECT_NE(Manager(), nullptr);
    EXPECT_EQ(TakeWarning(), "");
}

// Reading a route from the AI data costs time and memory in step with its
// bytes: its waypoints are counted and their array made once, however long
// the route, where growing it by 5 a waypoint at a time copied it each time.
// Its stops are checked against a graph of the game's size.
TEST_F(PathWayManagerTest, ALongRouteIsReadInStepWithItsBytes) {
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    constexpr double kSeconds = 10.0;  // the sanitizers' and the unoptimised build's cost
#else
    constexpr double kSeconds = 2.0;
#endif
    ASSERT_TRUE(Start());
    std::vector<CVec3> points;
    Bytes graphBlock;
    {
        CSpatialGraph graph;
        // Seed 7 makes the 800-vertex graph the same on every run.
        std::mt19937 random(7);
        graphtest::BuildRandom(graph, 800, random);
        graphBlock = graphtest::BlockOf(graph);
        // The route's stops are placed on these vertex positions, so none of them is refused.
        for (std::int32_t v = 0; v < graph.GetVertexCount(); ++v) points.push_back(graph.GetVertex(v)->GetPosition());
    }
    ASSERT_EQ(points.size(), 800u);
    std::size_t shortRouteAllocations = 0;
    // 10 stops give the baseline allocation count; 60000 and 100000 stops may make at most 20
    // allocations more.
    for (const int stops : {10, 60000, 100000}) {
        SCOPED_TRACE(stops);
        AisNode config = BasicConfig();
        config.Element("GlobalServices").Attribute("Service", "Graphs").Attribute("Service", "Routes");
        AisNode& services = config.Element("Services");
        services.Element("Service", "Graphs").Attribute("Class", "CGraphManager").Element("Graph", "g").RawData(
            graphBlock);
        const Bytes route = RouteOfStops(stops, points);
        services.Element("Service", "Routes").Attribute("Class", "CPathWayManager").Element("PathWay", "long").RawData(
            route);
        // Start again only if the previous pass's ShutDown left the host stopped.
        ASSERT_TRUE(started || Start());
        // Load happens before the counters are read, so the allocations and the time measured are
        // those of AiCreateWorld alone.
        ASSERT_NE(Load(config), nullptr);
        const std::size_t allocations = aihost::Memory().allocations;
        aihost::Memory().largest = 0;
        const auto start = std::chrono::steady_clock::now();
        world = AiCreateWorld(root, 0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_NE(Manager(), nullptr);
        EXPECT_EQ(TakeRefusal(), "");
        const auto* read = static_cast<const CPathWay*>(Manager()->Find("long"));
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->GetCount(), stops);
        // A capacity equal to the count shows the array was made once at the counted size rather
        // than grown in steps.
        EXPECT_EQ(read->GetCapacity(), stops);
        // The last waypoint lies on point (stops - 1) % 800, the same wrap that RouteOfStops uses.
        EXPECT_EQ(read->GetWaypoint(stops - 1)->position.x, points[static_cast<std::size_t>(stops - 1) % 800].x);
        EXPECT_STREQ(read->GetWaypoint(stops - 1)->script, "pause 1.000000\n");
        const std::size_t made = aihost::Memory().allocations - allocations;
        if (stops == 10) {
            shortRouteAllocations = made;
        } else {
            std::printf("a route of %d stops (%zu bytes) read in %.3f s with %zu allocations, the largest %zu bytes\n",
                        stops, route.size(), seconds, made, aihost::Memory().largest);
            EXPECT_LT(seconds, kSeconds);
            // A doubling of the bytes kept for counting per allocation more.
            EXPECT_LE(made, shortRouteAllocations + 20);
        }
        // No single block beyond what the route's bytes hold as waypoints.
        EXPECT_LE(aihost::Memory().largest, route.size() / 13 * sizeof(CWaypoint) + 65536);
        ShutDown();
    }
}

}  // namespace
}  // namespace Tavo
