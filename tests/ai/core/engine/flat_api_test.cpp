/*
 * Exercises the engine's flat C-style entry points through the aihost test host. Each test starts
 * the engine with Start or AiInit and builds a world from an in-memory AIS config, using MakeWorld
 * or Load plus AiCreateWorld. It then checks what reaches the host's stub world, clock, bodies and
 * memory counters. Calls made before initialisation must return null or zero, and only one world
 * may exist at a time. Config trees handed out for teams and entities are given back with
 * AiFreeConfig as soon as the object is built.
 */
#include "ai/core/engine/flat_api.h"

#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/ais_file_reader.h"
#include "ai/core/memory/allocator.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/team.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_clock.h"
#include "tests/support/aihost/host_memory.h"
#include "tests/support/aihost/host_world.h"
#include "tests/support/aihost/test_classes.h"

namespace Tavo {
namespace {

using aihost::World;
using qfais::AisNode;

// Adds nothing to the host fixture; it exists so these tests share its world, root, stream and
// Start/MakeWorld helpers.
class FlatApiTest : public aihost::AiHostTest {};

// No Start call here, so the engine is uninitialised: every creator must refuse and every query
// must fall back to zero rather than reach a missing world or host.
TEST_F(FlatApiTest, NothingWorksBeforeInit) {
    CXmlNode tree;
    AddConfigChild(&tree, nullptr, "Class", "CTestEntity");
    EXPECT_EQ(CreateWorld(&tree, nullptr), nullptr);
    EXPECT_EQ(AiCreateEntity("x", &tree, 0, nullptr), nullptr);
    EXPECT_EQ(AiCreateTeam(&tree, 2, "t"), nullptr);
    // With a null world and no engine this must simply return; there is no result to check.
    AiUpdateWorld(nullptr);
    EXPECT_EQ(AiGetOneMeter(nullptr), 0.0f);
    EXPECT_EQ(AiGetMaxEntity(nullptr), 0);
    EXPECT_EQ(GetOneMeter(), 0.0f);
}

// BasicConfig is expected to yield 16 entities and a meter of 1, and the first world takes index
// 0. The refused second CreateWorld must leave that world current and the count at one.
TEST_F(FlatApiTest, ASecondWorldIsRefusedAndTheFirstStaysCurrent) {
    ASSERT_NE(MakeWorld(BasicConfig()), nullptr);
    EXPECT_EQ(GetWorld(), world);
    EXPECT_EQ(world->GetIndex(), 0);
    EXPECT_EQ(CreateWorld(root, nullptr), nullptr);
    EXPECT_EQ(GetWorld(), world);
    EXPECT_EQ(AiGetOneMeter(world), 1.0f);
    EXPECT_EQ(AiGetMaxEntity(world), 16);
    EXPECT_EQ(GetWorldCount(), 1);
}

// With null callbacks the notifications report 0 and the point filter accepts every point. Once
// the host functions are installed they report 1 and copy the entity's position and angles into
// the HostBody given at construction.
TEST_F(FlatApiTest, CallbacksDefaultToNothingAndAcceptEverything) {
    ASSERT_TRUE(Start());
    AiSetEntityMovedCallback(nullptr);
    AiSetEntityTurnedCallback(nullptr);
    AiSetPointFilterCallback(nullptr);
    aihost::HostBody body;
    aihost::CTestEntity entity("e", &body);
    EXPECT_EQ(AiNotifyEntityMoved(&entity), 0);
    EXPECT_EQ(AiNotifyEntityTurned(&entity), 0);
    EXPECT_TRUE(AiFilterPoint({1, 2, 3}));

    AiSetEntityMovedCallback(aihost::HostEntityMoved);
    AiSetEntityTurnedCallback(aihost::HostEntityTurned);
    AiSetPointFilterCallback(aihost::HostFilterPoint);
    entity.position = CVec3(4, 5, 6);
    entity.angles = CVec3(0, 33, 0);
    EXPECT_EQ(AiNotifyEntityMoved(&entity), 1);
    EXPECT_EQ(AiNotifyEntityTurned(&entity), 1);
    EXPECT_EQ(body.position.y, 5.0f);
    EXPECT_EQ(body.heading, 33.0f);
    // The filter accepts a point unless the host's rejectPoint rejects it, so y = 1 passes and y =
    // -1 is refused.
    World().rejectPoint = [](const CHostPoint& p) { return p.y < 0; };
    EXPECT_TRUE(AiFilterPoint({0, 1, 0}));
    EXPECT_FALSE(AiFilterPoint({0, -1, 0}));
}

// The box spans x 4..6 and y, z -1..1. Going from 0 to 8 along x hits its near face at 4: fraction
// 4/8 = 0.5, normal -x. Going from 10 to 0 hits the far face at 6: fraction 4/10 = 0.4, normal +x.
// A ray at z = 5 passes beside the box and reports its end point.
TEST_F(FlatApiTest, RayCastAdapterCases) {
    ASSERT_TRUE(Start());
    World().boxes.push_back({{4, -1, -1}, {6, 1, 1}});  // a wall across +x at x = 4
    struct Case {
        const char* what;
        CVec3 from, to;
        float fraction;
        CVec3 point, normal;
    };
    const Case cases[] = {
        {"nothing hit: the end and a zero normal", {0, 0, 5}, {10, 0, 5}, 1, {10, 0, 5}, {0, 0, 0}},
        {"hit halfway", {0, 0, 0}, {8, 0, 0}, 0.5f, {4, 0, 0}, {-1, 0, 0}},
        {"hit from the other side", {10, 0, 0}, {0, 0, 0}, 0.4f, {6, 0, 0}, {1, 0, 0}},
        {"zero length does not divide by zero", {5, 0, 0}, {5, 0, 0}, 1, {5, 0, 0}, {0, 0, 0}},
    };
    // Only x and z of the point and x of the normal are compared, since every case lies in the y =
    // 0 plane and every expected normal is along x or zero.
    for (const Case& c : cases) {
        const CRayHit hit = RayCast(c.from, c.to, nullptr, 0);
        EXPECT_FLOAT_EQ(hit.fraction, c.fraction) << c.what;
        EXPECT_FLOAT_EQ(hit.point.x, c.point.x) << c.what;
        EXPECT_FLOAT_EQ(hit.point.z, c.point.z) << c.what;
        EXPECT_EQ(hit.normal.x, c.normal.x) << c.what;
    }
    // RayCastDistance takes a direction and a maximum. Along +x it stops at the face at 4, and a
    // zero direction yields the maximum 20 instead of a hit.
    EXPECT_FLOAT_EQ(RayCastDistance({0, 0, 0}, {1, 0, 0}, nullptr, 0, 20), 4.0f);
    EXPECT_FLOAT_EQ(RayCastDistance({0, 0, 0}, {0, 0, 0}, nullptr, 0, 20), 20.0f);
    EXPECT_FALSE(IsSegmentClear({0, 0, 0}, {8, 0, 0}, nullptr, 0));
    EXPECT_TRUE(IsSegmentClear({0, 0, 3}, {8, 0, 3}, nullptr, 0));
    // A body 5 wide passes 3 from the wall only if its half-width is below 2.
    EXPECT_FALSE(IsThickSegmentClear({0, 0, 3}, {8, 0, 3}, nullptr, 0, 5.0f));
    // Width 3 gives a half-width of 1.5, leaving 0.5 between the body and the wall face at z = 1.
    EXPECT_TRUE(IsThickSegmentClear({0, 0, 3}, {8, 0, 3}, nullptr, 0, 3.0f));
}

// The first box has its flag set and no owner; the second has the flag clear and an owner. With
// mask 1 the flagged box is passed through unless kRayIncludeShapes is asked for. The owned box
// blocks unless its owner is the entity passed as the one to ignore.
TEST_F(FlatApiTest, ShapesAndOwnersFilterTheQueries) {
    ASSERT_TRUE(Start());
    aihost::HostBody body;
    aihost::CTestEntity owner("owner", &body);
    World().boxes.push_back({{4, -1, -1}, {6, 1, 1}, true, nullptr});
    World().boxes.push_back({{14, -1, -1}, {16, 1, 1}, false, &owner});
    EXPECT_TRUE(IsSegmentClear({0, 0, 0}, {10, 0, 0}, nullptr, 1));
    EXPECT_FALSE(IsSegmentClear({0, 0, 0}, {10, 0, 0}, nullptr, aihost::kRayIncludeShapes));
    EXPECT_FALSE(IsSegmentClear({10, 0, 0}, {20, 0, 0}, nullptr, 1));
    EXPECT_TRUE(IsSegmentClear({10, 0, 0}, {20, 0, 0}, &owner, 1));
}

// Drawing needs the host's functions, which exist only after Start. Each call then returns 1 and
// is logged once in the stub's lines or crosses, keeping its endpoints and colour.
TEST_F(FlatApiTest, DrawingGoesToTheHost) {
    EXPECT_EQ(DrawDebugLine({0, 0, 0}, {1, 1, 1}, 255, 0, 0), 0);  // before init: no function
    ASSERT_TRUE(Start());
    EXPECT_EQ(DrawDebugLine({0, 0, 0}, {1, 2, 3}, 255, 0, 0), 1);
    EXPECT_EQ(DrawDebugCross({4, 5, 6}, 0, 255, 0), 1);
    ASSERT_EQ(World().lines.size(), 1u);
    EXPECT_EQ(World().lines[0].to.z, 3.0f);
    EXPECT_EQ(World().lines[0].red, 255);
    ASSERT_EQ(World().crosses.size(), 1u);
    EXPECT_EQ(World().crosses[0].from.y, 5.0f);
}

// After Start(0) the world reports a maximum of zero entities, so no global entity pool is made.
// AiCreateEntity then fails even though the Guard config is found, and the tree must still be
// freed.
TEST_F(FlatApiTest, NoEntityPoolWithoutMaximum) {
    ASSERT_TRUE(Start(0));
    AisNode config = BasicConfig();
    config.Element("Entities").Element("Entity", "Guard").Attribute("Class", "CTestEntity");
    ASSERT_NE(MakeWorld(config), nullptr);
    EXPECT_EQ(AiGetMaxEntity(world), 0);
    EXPECT_EQ(GetGlobalEntityPool(), nullptr);
    CXmlNode* tree = AiGetEntityConfig(world, "Guard");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(AiCreateEntity("g", tree, 0, nullptr), nullptr);
    AiFreeConfig(tree);
}

// The hooks below capture nothing, so their counts live in this global record: every call, plus
// those made by the pool allocator.
struct HookRecord {
    int allocations = 0, frees = 0, fromPool = 0, takenByPool = 0;
} gHookRecord;

// The allocation and free hooks receive the allocator that served or took back each block, so
// pooled traffic can be told apart from host traffic.
TEST_F(FlatApiTest, HooksSeeTheServingAllocator) {
    CHostInterface host = aihost::MakeHostInterface();
    host.allocationHook = [](void*, std::size_t, CAllocator* by) {
        ++gHookRecord.allocations;
        if (by != nullptr && by == GetPoolAllocator()) ++gHookRecord.fromPool;
    };
    host.freeHook = [](void*, CAllocator* by) {
        ++gHookRecord.frees;
        if (by != nullptr && by == GetPoolAllocator()) ++gHookRecord.takenByPool;
    };
    ASSERT_TRUE(AiInit(host));
    // AiInit is called directly with the custom hooks instead of through Start, so the fixture's
    // started flag is set by hand.
    started = true;
    // Building the world with a pool must route at least one allocation through the pool
    // allocator.
    ASSERT_NE(MakeWorld(BasicConfig(), aihost::kGamePoolSize), nullptr);
    EXPECT_GT(gHookRecord.fromPool, 0);
    const int frees = gHookRecord.frees;
    AiFreeConfig(AiGetTeamConfig(world, "none"));  // null: nothing
    // A new and delete of one node must produce exactly one free hook call. By then the frees seen
    // must include some taken back by the pool.
    CXmlNode* pooled = new CXmlNode();
    delete pooled;
    EXPECT_EQ(gHookRecord.frees, frees + 1);
    EXPECT_GT(gHookRecord.takenByPool, 0);
}

// The host start-up sequence of the game, against an in-memory file.
TEST_F(FlatApiTest, HostStartUpSequence) {
    // Builds one entity type whose brain runs a Walk agent at speed 2, two teams and a raw Graph
    // block. It then follows the host order: Start, load, AiCreateWorld, close the stream, create
    // the teams, create and add the entities, run frames, remove one entity.
    AisNode config = BasicConfig();
    config.Element("Entities").Element("Entity", "Soldier")
        .Attribute("Class", "CTestEntity").Attribute("Brain", "Simple").Attribute("ActionClass", "CTestActionClass");
    config.Element("Brains").Element("Brain", "Simple").Attribute("Class", "CTestBrain").Attribute("Agent", "Walk");
    config.Element("Agents").Element("Agent", "Walk").Attribute("Class", "CTestAgent").Attribute("Speed", "2");
    AisNode& teams = config.Element("Teams");
    teams.Element("Team", "AttackTeam").Attribute("Class", "CTeam");
    teams.Element("Team", "ComTeam").Attribute("Class", "CTeam");

    config.Element("Graph", "Level").RawData({1, 2, 3});
    ASSERT_TRUE(Start());
    Load(config);
    world = AiCreateWorld(root, aihost::kGamePoolSize);
    stream.reset();  // the host closes the stream
    ASSERT_NE(world, nullptr);
    // The reader no longer reads through the closed stream.
    const CXmlNode* raw = root->FindNamedChild("Graph", "Level")->GetChild(0);
    EXPECT_FALSE(world->GetDataSource()->OpenRawData(raw));
    EXPECT_EQ(AiGetOneMeter(world), 1.0f);
    CTeam* created[2] = {};
    const char* names[2] = {"AttackTeam", "ComTeam"};
    // Each team gets the world's maximum entity count as its capacity.
    for (int i = 0; i < 2; ++i) {
        CXmlNode* tree = AiGetTeamConfig(world, names[i]);
        created[i] = AiCreateTeam(tree, AiGetMaxEntity(world), names[i]);
        AiFreeConfig(tree);
        ASSERT_NE(created[i], nullptr);
        AiSetTeamFlag(created[i], true);
        EXPECT_TRUE(created[i]->GetFlag());
    }
    aihost::HostBody bodies[3];
    for (int i = 0; i < 3; ++i) {
        bodies[i].label = std::string("s").append(std::to_string(i));
        CXmlNode* tree = AiGetEntityConfig(world, "Soldier");
        ASSERT_NE(tree, nullptr);
        CEntity* soldier = AiCreateEntity(bodies[i].label.c_str(), tree, AiGetDefaultEntityFlags(), &bodies[i]);
        AiFreeConfig(tree);
        ASSERT_NE(soldier, nullptr);
        EXPECT_TRUE(AiAddEntity(world, soldier));
        // i % 2 puts s0 and s2 in AttackTeam and s1 in ComTeam.
        EXPECT_TRUE(AiAddTeamMember(created[i % 2], soldier));
        EXPECT_EQ(soldier->GetFlags(), AiGetDefaultEntityFlags());
    }
    // Five frames 33 ms apart; in each frame every soldier's action must be applied once to its
    // body.
    for (int frame = 1; frame <= 5; ++frame) {
        aihost::Clock().now = frame * 0.033;
        AiUpdateWorld(world);
    }
    for (const auto& body : bodies) {
        EXPECT_EQ(body.applies, 5);
        EXPECT_FLOAT_EQ(body.speed, 2.0f);
        // The Walk agent moves its body along z by speed × dt per frame, so after five frames z is
        // 5 × 2 × dt.
        EXPECT_NEAR(body.position.z, 5 * 2.0f * body.dt, 1e-5f);
    }
    // Lookup by name ignores case, so "S1" finds the entity labelled s1, and after removal the
    // lowercase name finds nothing either.
    EXPECT_TRUE(AiRemoveEntity(world, world->FindEntity("S1")));
    EXPECT_EQ(world->FindEntity("s1"), nullptr);
    EXPECT_FALSE(AiRemoveEntity(nullptr, nullptr));
}

// A failed world gives back all it took: the pool, the reader, everything,
// whether its objects came from the pool or from the host.
TEST_F(FlatApiTest, FailedWorldFreesEverythingItBuilt) {
    // The root lacks the Tpf attribute, so AiCreateWorld fails partway through building the world.
    AisNode config = AisNode::MakeElement("AIConfig");
    config.Attribute("MaxEntity", "16").Attribute("MaxTeam", "2").Attribute("OneMeter", "1");  // no "Tpf"
    config.Element("TimeMgt").Element("Aperiodic", "Task").Attribute("MaxCall", "2");
    // Runs once without a pool and once with the game pool size, so that both sources of the
    // world's objects are checked.
    for (const std::size_t poolSize : {std::size_t{0}, aihost::kGamePoolSize}) {
        ASSERT_TRUE(Start());
        // liveBefore counts blocks before the tree is loaded and liveWithTree after. The failed
        // creation must return to liveWithTree, and freeing the tree must return to liveBefore.
        const std::size_t liveBefore = aihost::Memory().liveBlocks;
        Load(config);
        DestroySharedAisReader();  // so that AiCreateWorld makes the reader itself
        const std::size_t liveWithTree = aihost::Memory().liveBlocks;
        EXPECT_GT(liveWithTree, liveBefore);
        EXPECT_EQ(AiCreateWorld(root, poolSize), nullptr);
        EXPECT_EQ(GetWorld(), nullptr);
        EXPECT_EQ(GetPoolAllocator(), nullptr);
        EXPECT_EQ(PeekSharedAisReader(), nullptr);
        EXPECT_EQ(aihost::Memory().liveBlocks, liveWithTree) << poolSize;
        AiFreeConfig(root);
        root = nullptr;
        EXPECT_EQ(aihost::Memory().liveBlocks, liveBefore) << poolSize;
        // Shuts the engine down so that the next pass starts from a fresh Start.
        ShutDown();
    }
}

// The stub's file functions, as data classes reach them through the
// engine's parameters: buffered-file behaviour over named in-memory files.
TEST_F(FlatApiTest, HostFilesReadAndWriteThroughTheEngine) {
    ASSERT_TRUE(Start());
    const CEngineParams& p = GetEngineParams();
    ASSERT_TRUE(p.fileOpen && p.fileClose && p.fileRead && p.fileWrite);
    // Opening for reading a name the stub does not hold fails with null.
    EXPECT_EQ(p.fileOpen("data\\missing.bin", "rb"), nullptr);
    void* out = p.fileOpen("data\\graph.bin", "wb");
    ASSERT_NE(out, nullptr);
    const std::int32_t words[3] = {7, -1, 1 << 20};
    // fileWrite returns the number of elements written: three 4-byte integers, so the file holds
    // 12 bytes.
    EXPECT_EQ(p.fileWrite(words, sizeof words[0], 3, out), 3u);
    EXPECT_EQ(p.fileRead(nullptr, 1, 1, out), 0u);  // not open for reading
    p.fileClose(out);
    ASSERT_EQ(World().files.count("data/graph.bin"), 1u);  // separators of either kind
    EXPECT_EQ(World().files["data/graph.bin"].size(), 12u);

    void* in = p.fileOpen("data/graph.bin", "rb");
    ASSERT_NE(in, nullptr);
    std::int32_t back[4] = {};
    // Each read continues from where the previous one stopped: two elements, then the single one
    // left of four asked, then none.
    EXPECT_EQ(p.fileRead(back, sizeof back[0], 2, in), 2u);
    EXPECT_EQ(back[1], -1);
    EXPECT_EQ(p.fileRead(back, sizeof back[0], 4, in), 1u);  // only what is left
    EXPECT_EQ(back[0], 1 << 20);
    EXPECT_EQ(p.fileRead(back, sizeof back[0], 1, in), 0u);
    EXPECT_EQ(p.fileWrite(words, sizeof words[0], 1, in), 0u);  // not open for writing
    p.fileClose(in);

    // Opening for writing again starts an empty file; a 3-byte file holds
    // no whole 4-byte element.
    out = p.fileOpen("data/graph.bin", "wb");
    EXPECT_EQ(p.fileWrite("abc", 1, 3, out), 3u);
    p.fileClose(out);
    in = p.fileOpen("data/graph.bin", "rb");
    // An element size of 4 finds no whole element in 3 bytes and returns 0 without consuming them,
    // so the byte-wise read that follows still gets all 3.
    EXPECT_EQ(p.fileRead(back, 4, 1, in), 0u);
    EXPECT_EQ(p.fileRead(back, 1, 8, in), 3u);
    p.fileClose(in);
}

}  // namespace
}  // namespace Tavo
