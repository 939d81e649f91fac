// Loading world files into the game world: the generated level with its
// physics world, the "World" element, broken files refused cleanly and
// files read with a loss told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "framework/models/model.h"
#include "framework/world/game_world.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/plugins/world/world_membership.h"
#include "physics/context/context.h"
#include "physics/volume/volume.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/message_box.h"
#include "tests/framework/world/world_engine.h"

namespace {

using frameworktest::WorldEngineTest;

class WorldLoadTest : public WorldEngineTest {
protected:
    void SetUp() override {
        WorldEngineTest::SetUp();
        level_ = MakeLevel(frameworktest::TwoWallLevel());
        gWorld = new CGameWorld(1.0f);
    }

    // The triangles the level's static triangle list gathers in a box.
    static int GatheredTriangles(QfpVolume* volume, const QfpBoundingBox& box) {
        std::vector<QfpTriangleRecord> records(512);
        QfpTriangleList list{};
        list.capacity = static_cast<std::int32_t>(records.size());
        list.triangles = records.data();
        QfMatrix identity{};
        QfMatrixSetIdentity(&identity);
        QfpTrilistGetTriangleCallback(volume)(volume, &identity, &box, nullptr, &list);
        return list.count;
    }

    std::string level_;
};

TEST_F(WorldLoadTest, GeneratedLevelLoadsWithItsPhysicsWorldStaticTrianglesAndProps) {
    ASSERT_TRUE(gWorld->LoadWorldFile(level_.c_str(), kWorldDrawNormal));
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(gWorld->GetWorldCount(), 1);
    EXPECT_EQ(gWorld->GetRenderFlags(0), kWorldDrawNormal);
    QfpContext* context = gWorld->GetPhysicsContext();
    ASSERT_NE(context, nullptr);
    // One static volume: the triangle list over the world, which gathers the
    // floor under a box standing on it.
    ASSERT_EQ(context->staticUsed, 1);
    QfpVolume* level = context->statics[0];
    ASSERT_NE(level, nullptr);
    EXPECT_FLOAT_EQ(level->friction, gWorld->GetPhysicsSettings().m_SolidSlide);
    EXPECT_GT(GatheredTriangles(level, QfpBoundingBox{{1, 1, 1}, 0, {-1, -1, -1}, 0}), 0);
    EXPECT_EQ(GatheredTriangles(level, QfpBoundingBox{{1, 50, 1}, 0, {-1, 40, -1}, 0}), 0);
    // The prop became a collidable model in the first world.
    ASSERT_EQ(gWorld->GetModelCount(), 1);
    CModel* prop = gWorld->GetModel(0);
    EXPECT_EQ(prop->m_RayTestTarget, 1);
    EXPECT_EQ(prop->m_InWorld, 1);
    EXPECT_EQ(QfClumpGetWorld(prop->GetClump()), gWorld->GetWorld(0));
}

TEST_F(WorldLoadTest, SecondWorldAddsItsTrianglesToTheFirstPhysicsWorld) {
    ASSERT_TRUE(gWorld->LoadWorldFile(level_.c_str(), kWorldDrawNormal));
    QfpContext* context = gWorld->GetPhysicsContext();
    ASSERT_TRUE(gWorld->LoadWorldFile(level_.c_str(), kWorldDrawWireframe));
    EXPECT_EQ(gWorld->GetPhysicsContext(), context);
    EXPECT_EQ(context->staticUsed, 2);
    EXPECT_EQ(gWorld->GetWorldCount(), 2);
    EXPECT_EQ(gWorld->GetRenderFlags(1), kWorldDrawWireframe);
    // Models only ever join the first world.
    ASSERT_EQ(gWorld->GetModelCount(), 2);
    EXPECT_EQ(QfClumpGetWorld(gWorld->GetModel(1)->GetClump()), gWorld->GetWorld(0));
}

TEST_F(WorldLoadTest, WorldElementReadsFilenameAndFlagsByPosition) {
    const char* good[] = {"filename", level_.c_str(), "name", "yard", "flags", "1", nullptr};
    EXPECT_TRUE(gWorld->StartElement("World", good));
    EXPECT_EQ(gWorld->GetWorldCount(), 1);
    EXPECT_EQ(gWorld->GetRenderFlags(0), kWorldDrawWireframe);
    EXPECT_TRUE(Messages().empty());

    const char* noName[] = {"filename", level_.c_str(), "flags", "0", nullptr};
    EXPECT_FALSE(gWorld->StartElement("World", noName));
    EXPECT_EQ(Messages(), std::vector<std::string>{"'Flags' attribute not found in 'World' section.\nPlease update your XML file"});
    // No filename first: refused without a message.
    const char* noFile[] = {"file", level_.c_str(), "name", "yard", "flags", "0", nullptr};
    EXPECT_FALSE(gWorld->StartElement("world", noFile));
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_EQ(gWorld->GetWorldCount(), 1);
}

// Each broken file (an empty one too) is refused with the load message and
// the reader's reason on the next line, keeps nothing and leaves the worlds
// loaded before as they were.
TEST_F(WorldLoadTest, BrokenWorldFilesAreRefusedWithoutLeavingAnythingBehind) {
    ASSERT_TRUE(gWorld->LoadWorldFile(level_.c_str(), kWorldDrawNormal));
    QfpContext* context = gWorld->GetPhysicsContext();
    const std::vector<uint8_t> good = ReadFile(level_);
    ASSERT_GT(good.size(), 200u);
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)); };
    // The world chunk follows the texture dictionary at the top level.
    auto word = [&](size_t at) {
        return uint32_t{good[at]} | uint32_t{good[at + 1]} << 8 | uint32_t{good[at + 2]} << 16 |
               uint32_t{good[at + 3]} << 24;
    };
    size_t world = 0;
    while (world + 12 <= good.size() && word(world) != 0x0B) world += 12 + word(world + 4);
    ASSERT_LT(world + 12, good.size());
    ASSERT_GT(world, 0u);
    std::vector<uint8_t> badVersion = good;
    for (size_t i = 8; i < 12; ++i) badVersion[world + i] = 0xFF;
    std::vector<uint8_t> worldCut = cut(world + 40);
    std::vector<uint8_t> badLength = good;
    badLength[4] = badLength[5] = badLength[6] = 0xFF;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;  // the line after the load message
    };
    const char* const kBroken = "the file breaks off inside a chunk, or holds a chunk of an unknown version";
    const std::vector<Case> cases = {
        {"empty file", {}, "the file holds no world"},
        {"cut in the first header", cut(7), kBroken},
        {"cut in the texture dictionary", cut(world / 2), kBroken},
        {"cut in the world", worldCut, "the world does not read: End of stream"},
        {"cut in the last clump", cut(good.size() - 9), "a model of the file does not read: End of stream"},
        {"cut in the last clump's header", cut(good.size() - 3), "a model of the file does not read: End of stream"},
        {"world version unknown", badVersion, kBroken},
        {"world runs past the end", badLength, kBroken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qfwin32::MessageBoxReset();
        const std::string path = WriteFile("models/broken.qfw", c.bytes);
        const int64_t live = QfCountingAllocator::live;
        EXPECT_FALSE(gWorld->LoadWorldFile(path.c_str(), kWorldDrawNormal));
        EXPECT_EQ(QfCountingAllocator::live, live);
        // The message, then the reader's reason (and what it adds).
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0].rfind(std::string("Can not load world in file models/broken.qfw\n please check your data\n") +
                                          c.reason,
                                      0),
                  0u)
            << Messages()[0];
        EXPECT_EQ(gWorld->GetWorldCount(), 1);
        EXPECT_EQ(gWorld->GetModelCount(), 1);
        EXPECT_EQ(gWorld->GetPhysicsContext(), context);
        EXPECT_EQ(context->staticUsed, 1);
    }
    qfwin32::MessageBoxReset();
    EXPECT_FALSE(gWorld->LoadWorldFile("models/missing.qfw", kWorldDrawNormal));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Can not load world in file models/missing.qfw\n please check your data\n"
                                                   "the file does not open: Unable to open the file: no such file"});
}

// A world file that reads with something left out loads, and what was left
// out is told in warning lines on the game's output (no box): a texture
// dictionary that does not read (the world's textures are then looked for
// as pictures, and those not found are told in turn); texture names the
// reader refused, in one line for the file.
TEST_F(WorldLoadTest, WorldFilesReadWithALossLoadAndTellTheLossOnTheGamesOutput) {
    const std::vector<uint8_t> good = ReadFile(level_);
    ASSERT_GT(good.size(), 16u);
    // The dictionary leads the file: its chunk header, then its texture count
    // and layout, two bytes each; the other layout reads a texture's name as
    // its level count.
    std::vector<uint8_t> otherLayout = good;
    otherLayout[14] = 1;
    // Its first texture's name ("stone") is then read as a level count: the
    // refusal names the texture, the count it read and the file.
    ASSERT_EQ(std::string(good.begin() + 16, good.begin() + 21), "stone");
    const uint32_t textures = uint32_t{good[12]} | uint32_t{good[13]} << 8;
    const uint32_t nameAsCount =
        uint32_t{good[16]} | uint32_t{good[17]} << 8 | uint32_t{good[18]} << 16 | uint32_t{good[19]} << 24;
    const std::string lyingCount = "Warning: models/lossy.qfw: the texture dictionary does not read: texture 1 of " +
                                   std::to_string(textures) + ": its level count " + std::to_string(nameAsCount) +
                                   " is more than 32";
    // Each texture name past the dictionary (the world's and its model's)
    // climbs out of the search path, its length kept.
    std::vector<uint8_t> climbing = good;
    const std::string name = "stone";
    int climbs = 0;
    const size_t pastDictionary =
        12 + (size_t{good[4]} | size_t{good[5]} << 8 | size_t{good[6]} << 16 | size_t{good[7]} << 24);
    for (size_t at = pastDictionary; at + name.size() <= climbing.size(); ++at) {
        if (std::equal(name.begin(), name.end(), climbing.begin() + static_cast<std::ptrdiff_t>(at))) {
            std::memcpy(&climbing[at], "../st", name.size());
            ++climbs;
        }
    }
    ASSERT_EQ(climbs, 2);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<std::string> lines;  // how each line of the game's output starts
    };
    const std::vector<Case> cases = {
        {"texture dictionary of the other layout", otherLayout,
         {lyingCount, "Warning: models/lossy.qfw: Texture stone not read"}},
        {"texture names that climb out", climbing,
         {"Warning: models/lossy.qfw: texture \"../st\" refused: it names a place outside the search path (and "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gWorld->ReleaseAll();
        qfwin32::MessageBoxReset();
        const std::string path = WriteFile("models/lossy.qfw", c.bytes);
        qfwin32::DebugOutputClear();
        EXPECT_TRUE(gWorld->LoadWorldFile(path.c_str(), kWorldDrawNormal));
        std::vector<std::string> lines;
        std::istringstream output(qfwin32::DebugOutputLog());
        for (std::string line; std::getline(output, line);) lines.push_back(line);
        EXPECT_EQ(lines.size(), c.lines.size()) << qfwin32::DebugOutputLog();
        for (size_t i = 0; i < std::min(lines.size(), c.lines.size()); ++i) {
            EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << lines[i];
        }
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(gWorld->GetWorldCount(), 1);
        EXPECT_EQ(gWorld->GetModelCount(), 1);
    }
}

TEST_F(WorldLoadTest, FirstWorldThatBreaksOffTakesItsPhysicsWorldAway) {
    const std::vector<uint8_t> good = ReadFile(level_);
    const std::string path = WriteFile("models/broken.qfw", std::vector<uint8_t>(good.begin(), good.end() - 9));
    // The first attempt also makes the engine's image search path, kept
    // until the engine stops; a second attempt must keep nothing.
    EXPECT_FALSE(gWorld->LoadWorldFile(path.c_str(), kWorldDrawNormal));
    const int64_t live = QfCountingAllocator::live;
    EXPECT_FALSE(gWorld->LoadWorldFile(path.c_str(), kWorldDrawNormal));
    EXPECT_EQ(QfCountingAllocator::live, live);
    EXPECT_EQ(gWorld->GetWorldCount(), 0);
    EXPECT_EQ(gWorld->GetPhysicsContext(), nullptr);
    // The good file still loads afterwards.
    EXPECT_TRUE(gWorld->LoadWorldFile(level_.c_str(), kWorldDrawNormal));
    EXPECT_NE(gWorld->GetPhysicsContext(), nullptr);
}

// A refused file takes back every model it made, also one that went into a
// slot freed before it.
TEST_F(WorldLoadTest, RefusedFileTakesBackModelsThatFilledFreedSlots) {
    const std::string twoProps = MakeLevel(
        "level twoprops\ngrid 4\nmaterial stone tiles 808080 404040 2\nfloor stone -8 -8 8 8\n"
        "prop stone -4 0 1 1 1 0\nprop stone 4 0 1 1 1 0\n");
    ASSERT_TRUE(gWorld->LoadWorldFile(twoProps.c_str(), kWorldDrawNormal));
    ASSERT_EQ(gWorld->GetModelCount(), 2);
    CModel* first = gWorld->GetModel(0);
    ASSERT_TRUE(gWorld->RemoveModel(first));
    first->Unload();
    delete first;
    // The same file cut in its last clump: its first clump reads into the
    // freed slot, the second breaks off.
    const std::vector<uint8_t> good = ReadFile(twoProps);
    const std::string path = WriteFile("models/broken.qfw", std::vector<uint8_t>(good.begin(), good.end() - 9));
    const int64_t live = QfCountingAllocator::live;
    EXPECT_FALSE(gWorld->LoadWorldFile(path.c_str(), kWorldDrawNormal));
    EXPECT_EQ(QfCountingAllocator::live, live);
    EXPECT_EQ(gWorld->GetWorldCount(), 1);
    EXPECT_EQ(gWorld->GetModelCount(), 2);
    EXPECT_EQ(gWorld->GetModel(0), nullptr);
    EXPECT_NE(gWorld->GetModel(1), nullptr);
}

// Each world file's texture dictionary is current while the worlds load and
// goes with the world; the dictionary current before is current again, so
// a configuration read twice leaves nothing behind.
TEST_F(WorldLoadTest, ReleasedWorldGivesBackItsTextureDictionaries) {
    auto count = [] {
        int dictionaries = 0;
        QfTexDictionaryForEach(
            [](QfTexDictionary* d, void* n) {
                ++*static_cast<int*>(n);
                return d;
            },
            &dictionaries);
        return dictionaries;
    };
    QfTexDictionary* before = QfTexDictionaryGetCurrent();
    const int dictionaries = count();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int64_t live = QfCountingAllocator::live;
        ASSERT_TRUE(gWorld->LoadWorldFile(level_.c_str(), kWorldDrawNormal));
        ASSERT_TRUE(gWorld->LoadWorldFile(level_.c_str(), kWorldDrawWireframe));
        EXPECT_EQ(count(), dictionaries + 2);
        EXPECT_NE(QfTexDictionaryGetCurrent(), before);
        gWorld->ReleaseAll();
        EXPECT_EQ(count(), dictionaries);
        EXPECT_EQ(QfTexDictionaryGetCurrent(), before);
        if (round > 0) {
            EXPECT_EQ(QfCountingAllocator::live, live);
        }
    }
}

// Limits the physics engine cannot make a world of are the configuration's
// fault, not the file's: the message says so, and the file keeps nothing.
TEST_F(WorldLoadTest, PhysicsWorldTheSettingsCannotMakeIsNamedAndTheFileKeepsNothing) {
    const auto setting = [](const char* name, std::vector<const char*> attributes) {
        attributes.push_back(nullptr);
        gWorld->StartElement("PhysicsGlobalSettings", nullptr);
        EXPECT_TRUE(gWorld->StartElement(name, attributes.data()));
        gWorld->EndElement(name);
        gWorld->EndElement("PhysicsGlobalSettings");
    };
    struct Case {
        const char* what;
        const char* registered;
        const char* active;
        const char* joints;
        const char* reason;  // the line after the message ("" none)
    };
    const Case cases[] = {
        {"two thousand million bodies", "2000000000", "2000000000", "20",
         "\n'Bodies' section: maxRegistered 2000000000 and maxActive 2000000000 do not fit: maxRegistered at most "
         "1023, maxActive at most maxRegistered"},
        {"no room for a body", "-1", "-1", "20",
         "\n'Bodies' section: maxRegistered -1 and maxActive -1 do not fit: maxRegistered at most 1023, maxActive "
         "at most maxRegistered"},
        {"more active than registered, five times past 32 bits", "200", "2147483647", "20",
         "\n'Bodies' section: maxRegistered 200 and maxActive 2147483647 do not fit: maxRegistered at most 1023, "
         "maxActive at most maxRegistered"},
        {"two thousand million joints", "200", "100", "2000000000", ""},
    };
    // The first attempt also makes the engine's image search path, kept
    // until the engine stops.
    setting("Bodies", {"maxRegistered", "-1", "maxActive", "-1"});
    EXPECT_FALSE(gWorld->LoadWorldFile(level_.c_str(), kWorldDrawNormal));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setting("Bodies", {"maxRegistered", c.registered, "maxActive", c.active});
        setting("Joints", {"max", c.joints});
        qfwin32::MessageBoxReset();
        const int64_t live = QfCountingAllocator::live;
        const int64_t allocations = QfCountingAllocator::allocations;
        EXPECT_FALSE(gWorld->LoadWorldFile(level_.c_str(), kWorldDrawNormal));
        EXPECT_EQ(QfCountingAllocator::live, live);
        // Refused before the physics engine sized anything from the numbers.
        EXPECT_LT(QfCountingAllocator::LargestSince(allocations), std::size_t{1} << 24);
        EXPECT_EQ(Messages(), std::vector<std::string>{std::string("Can not create the physics world\nPlease check the "
                                                                   "'PhysicsGlobalSettings' section of your XML file") +
                                                       c.reason});
        EXPECT_EQ(gWorld->GetWorldCount(), 0);
        EXPECT_EQ(gWorld->GetModelCount(), 0);
        EXPECT_EQ(gWorld->GetPhysicsContext(), nullptr);
    }
    setting("Bodies", {"maxRegistered", "200", "maxActive", "100"});
    setting("Joints", {"max", "20"});
    qfwin32::MessageBoxReset();
    EXPECT_TRUE(gWorld->LoadWorldFile(level_.c_str(), kWorldDrawNormal));
    EXPECT_TRUE(Messages().empty());
    EXPECT_NE(gWorld->GetPhysicsContext(), nullptr);
}

TEST_F(WorldLoadTest, SeventeenthWorldFileIsRefusedWithTheLoadMessage) {
    for (int i = 0; i < kMaxWorlds; ++i) ASSERT_TRUE(gWorld->LoadWorldFile(level_.c_str(), kWorldDrawNormal)) << i;
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(gWorld->LoadWorldFile(level_.c_str(), kWorldDrawNormal));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Can not load world in file models/twowall.qfw\n please check your data\n"
                                                   "the game loads at most 16 world files"});
    EXPECT_EQ(gWorld->GetWorldCount(), kMaxWorlds);
    EXPECT_EQ(gWorld->GetPhysicsContext()->staticUsed, kMaxWorlds);
}

}  // namespace
