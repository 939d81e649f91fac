// The scene fuzz targets also start from the game's own content: the
// generated soldier (its clump, frame list and skinned geometry), the
// muzzle flash, a few of the soldier's clips, and the generated arena's
// world and first prop. The committed seeds are what the generators make
// now, and each reads back through the engine with every extension read;
// with QF_WRITE_FUZZ_SEEDS=1 they are written (fuzz/seeds/<target>/).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/core/engine/error.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/streams/chunk_header.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/collision/collision_tree.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/skin/skin.h"
#include "graphics/plugins/world/world.h"
#include "tests/graphics/plugins/committed_seeds.h"
#include "tests/graphics/plugins/skin_engine.h"
#include "tests/tools/level_generator/level_fixture.h"
#include "tools/level_generator/level_file.h"
#include "tools/scene_writer/scene_writers.h"
#include "tools/scene_writer/soldier.h"

namespace {

using qfscene::Bytes;

struct GameSeed {
    std::string target;
    std::string name;
    Bytes bytes;
};

// The top-level chunks of a file our writers made, in order.
std::vector<std::pair<uint32_t, Bytes>> TopChunks(const Bytes& file) {
    std::vector<std::pair<uint32_t, Bytes>> chunks;
    const auto word = [&](size_t at) {
        return uint32_t{file[at]} | uint32_t{file[at + 1]} << 8 | uint32_t{file[at + 2]} << 16 |
               uint32_t{file[at + 3]} << 24;
    };
    for (size_t at = 0; at + qfCHUNKHEADERSIZE <= file.size();) {
        const size_t end = at + qfCHUNKHEADERSIZE + word(at + 4);
        if (end > file.size()) break;
        chunks.emplace_back(word(at), Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                                            file.begin() + static_cast<std::ptrdiff_t>(end)));
        at = end;
    }
    return chunks;
}

class GameContentSeeds : public qftest::SkinEngine {
protected:
    void RegisterAnimDependants() override {
        SkinEngine::RegisterAnimDependants();
        ASSERT_EQ(QfCollisionPluginAttach(), 1);
    }

    std::vector<GameSeed> Seeds() {
        std::vector<GameSeed> seeds;
        const float units = qfscene::kGameUnitsPerMetre;
        QfClump* soldier = qfscene::MakeSoldierClump(units, qfscene::kBlueSoldierCloth);
        EXPECT_NE(soldier, nullptr);
        if (soldier != nullptr) {
            qfscene::ChunkWriter clump;
            EXPECT_TRUE(qfscene::WriteClump(clump, soldier, true));
            seeds.push_back({"clump_chunk", "soldier", clump.Take()});
            qfscene::ChunkWriter frames;
            std::vector<QfFrame*> list;
            EXPECT_TRUE(qfscene::WriteFrameList(frames, QfClumpGetFrame(soldier), &list));
            seeds.push_back({"hierarchy_frame_list", "soldier", frames.Take()});
            QfAtomic* first = nullptr;
            QfClumpForEachAtomic(
                soldier,
                [](QfAtomic* a, void* data) -> QfAtomic* { return *static_cast<QfAtomic**>(data) = a, nullptr; },
                &first);
            EXPECT_NE(first, nullptr);
            if (first != nullptr) {
                qfscene::ChunkWriter geometry;
                EXPECT_TRUE(qfscene::WriteGeometry(geometry, first->geometry));
                seeds.push_back({"geometry_chunk", "soldier", geometry.Take()});
            }
            QfClumpDestroy(soldier);
        }
        if (QfClump* flash = qfscene::MakeMuzzleFlashClump(units)) {
            qfscene::ChunkWriter out;
            EXPECT_TRUE(qfscene::WriteClump(out, flash, true));
            seeds.push_back({"clump_chunk", "muzzle-flash", out.Take()});
            QfClumpDestroy(flash);
        } else {
            ADD_FAILURE() << "no muzzle flash";
        }
        // A walk and an idle of every node, and an aim pose of a few keys.
        for (const qfscene::SoldierClip& clip : qfscene::MakeSoldierClips(units)) {
            if (clip.file == "walk.qfa" || clip.file == "idle.qfa" || clip.file == "crouchaimmiddlefront.qfa") {
                seeds.push_back({"anim_chunk", clip.file.substr(0, clip.file.size() - 4), clip.bytes});
            }
        }
        qflevel::GeneratedLevel level;
        std::string error;
        EXPECT_TRUE(qflevel::GenerateLevel(leveltest::Arena(), &level, &error)) << error;
        bool prop = false;
        for (auto& [type, bytes] : TopChunks(level.world)) {
            if (type == qfCHUNKWORLD) seeds.push_back({"world_chunk", "arena", std::move(bytes)});
            if (type == qfCHUNKCLUMP && !prop) {
                seeds.push_back({"clump_chunk", "arena-prop", std::move(bytes)});
                prop = true;
            }
        }
        return seeds;
    }

    // Reads the seed as its target does; true when it reads (in full: no
    // extension unread, no collision tree dropped).
    bool ReadsWhole(const GameSeed& seed) {
        QfError warning{};
        char reason[256];
        QfErrorTakeWarning(&warning, reason, sizeof reason);
        bool read = false;
        if (seed.target == "clump_chunk") {
            QfClump* c = ReadChunk(seed.bytes, qfCHUNKCLUMP, [](QfStream* s) { return QfClumpStreamRead(s); });
            read = c != nullptr;
            if (c) QfClumpDestroy(c);
        } else if (seed.target == "world_chunk") {
            QfWorld* w = ReadChunk(seed.bytes, qfCHUNKWORLD, [](QfStream* s) { return QfWorldStreamRead(s); });
            read = w != nullptr;
            if (w) QfWorldDestroy(w);
        } else if (seed.target == "anim_chunk") {
            QfAnimation* a = ReadChunk(seed.bytes, qfCHUNKANIMATION, [](QfStream* s) {
                return QfAnimationStreamRead(s, 0xFFFFFFFFu);
            });
            read = a != nullptr;
            if (a) QfAnimationDestroy(a);
        } else if (seed.target == "geometry_chunk") {
            QfGeometry* g = ReadChunk(seed.bytes, qfCHUNKGEOMETRY, [](QfStream* s) { return QfGeometryStreamRead(s); });
            read = g != nullptr && QfSkinGeometryGetSkin(g) != nullptr;
            if (g) QfGeometryDestroy(g);
        } else {
            QfFrame* f = ReadChunk(seed.bytes, qfCHUNKFRAMELIST, [](QfStream* s) -> QfFrame* {
                QfFrameList list{};
                if (!QfFrameListStreamRead(s, &list)) return nullptr;
                QfFrame* root = list.frames[0];
                QfFrameListDeinit(&list);
                return root;
            });
            read = f != nullptr && f->child != nullptr && QfFrameGetAnimHierarchy(f->child) != nullptr;
            if (f) QfFrameDestroyHierarchy(f);
        }
        // Pictures are not on this engine's search path: a material may go
        // without its texture, but no extension may go unread and no
        // collision tree be dropped.
        QfErrorTakeWarning(&warning, reason, sizeof reason);
        EXPECT_NE(warning.code, qfERRSTREAMREAD) << seed.target << "/" << seed.name << ": " << reason;
        EXPECT_NE(warning.pluginId, qfCOLLISIONPLUGINID) << seed.target << "/" << seed.name << ": " << reason;
        return read;
    }
};

TEST_F(GameContentSeeds, SeedsAreWhatTheGeneratorsMakeAndReadBackWhole) {
    const std::vector<GameSeed> seeds = Seeds();
    ASSERT_EQ(seeds.size(), 9u);
    for (const GameSeed& seed : seeds) EXPECT_TRUE(ReadsWhole(seed)) << seed.target << "/" << seed.name;
    CheckCommittedSeeds(seeds);
}

}  // namespace
