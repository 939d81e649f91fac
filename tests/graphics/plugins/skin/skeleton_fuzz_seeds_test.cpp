// The committed seed corpora of the animation and skin fuzz targets are
// what our writers make: this test reads each back, compares the committed
// files with it, and with QF_WRITE_FUZZ_SEEDS=1 writes them
// (fuzz/seeds/<target>/).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/skin/skin_internal.h"
#include "tests/graphics/plugins/committed_seeds.h"
#include "tests/graphics/plugins/skin_engine.h"
#include "tools/scene_writer/scene_writers.h"

namespace {

using qfscene::Bytes;
using qfscene::ChunkWriter;

// One committed seed: the fuzz target's directory name, the file name within it, and the bytes our
// writers made.
struct SkeletonSeed {
    std::string target;
    std::string name;
    Bytes bytes;
};

// Builds every seed from live objects on the SkinEngine fixture and destroys each object once it
// is written, so only bytes leave Seeds.
class SkeletonFuzzSeeds : public qftest::SkinEngine {
protected:
    std::vector<SkeletonSeed> Seeds() {
        std::vector<SkeletonSeed> seeds;
        {
            // A two-node animation whose keys mix identity and axis-angle rotations, with one key
            // also translated.
            QfAnimation* two = MakeAnimation(2,
                                             {{0, 0, kIdentityQuat, {0, 0, 0}},
                                              {0, 1, AxisAngle(0, 0, 1, 1.5f), {0, 0, 0}},
                                              {0, 2, kIdentityQuat, {0, 0, 0}},
                                              {1, 0, kIdentityQuat, {0, 0, 0}},
                                              {1, 2, AxisAngle(1, 0, 0, -0.5f), {4, 0, 0}}},
                                             2.0f);
            ChunkWriter out;
            qfscene::WriteAnimation(out, two);
            seeds.push_back({"anim_chunk", "two-nodes", out.Take()});
            QfAnimationDestroy(two);
        }
        // One skinned strip geometry per weight count from 1 to 3, named skinned-weights-1 to
        // skinned-weights-3.
        for (int32_t maxWeights : {1, 2, 3}) {
            QfGeometry* g = Strip(3);
            QfSkinGeometrySetSkin(g, StripSkin(3, 3, maxWeights));
            // Only the three-weight skin gets a split: bone limit 2, one mesh and one run. Its
            // tables are filled only after QfSkinAllocateSplit has made them.
            if (maxWeights == 3) {
                QfSkin* skin = QfSkinGeometryGetSkin(g);
                skin->split.boneLimit = 2;
                skin->split.numMeshes = 1;
                skin->split.numRuns = 1;
                QfSkinAllocateSplit(skin);
                skin->split.meshTable[1] = 1;
                skin->split.runTable[1] = 3;
            }
            ChunkWriter out;
            qfscene::WriteGeometry(out, g);
            seeds.push_back({"geometry_chunk", "skinned-weights-" + std::to_string(maxWeights), out.Take()});
            QfGeometryDestroy(g);
        }
        {
            // A three-frame chain of root, child and leaf with animation node ids 1, 2 and 3. The
            // root carries a hierarchy whose last entry pops.
            QfFrame* root = QfFrameCreate();
            QfFrame* child = QfFrameCreate();
            QfFrame* leaf = QfFrameCreate();
            QfFrameAddChild(root, child);
            QfFrameAddChild(child, leaf);
            QfFrameSetAnimNodeId(root, 1);
            QfFrameSetAnimNodeId(child, 2);
            QfFrameSetAnimNodeId(leaf, 3);
            const int32_t ids[3] = {1, 2, 3};
            const int32_t pushPop[3] = {0, 0, qfANIMHIERARCHYPOP};
            QfFrameSetAnimHierarchy(root, QfAnimHierarchyCreate(3, pushPop, ids, 0x3000, qfANIMKEYFRAMEDECLAREDSIZE));
            ChunkWriter out;
            std::vector<QfFrame*> frames;
            // frames is filled by the writer and not used after this.
            qfscene::WriteFrameList(out, root, &frames);
            seeds.push_back({"hierarchy_frame_list", "chain", out.Take()});
            QfFrameDestroyHierarchy(root);
        }
        return seeds;
    }
};

// Each seed must read back through the reader for its target. Seeds are built fresh, so the
// committed files are checked against current writer output.
TEST_F(SkeletonFuzzSeeds, SeedsAreWhatTheWritersMakeAndReadBack) {
    const std::vector<SkeletonSeed> seeds = Seeds();
    for (const SkeletonSeed& seed : seeds) {
        bool read = false;
        if (seed.target == "anim_chunk") {
            QfAnimation* a = ReadChunk(seed.bytes, qfCHUNKANIMATION, [](QfStream* s) {
                return QfAnimationStreamRead(s, 0xFFFFFFFFu);
            });
            read = a != nullptr;
            if (a) QfAnimationDestroy(a);
        } else if (seed.target == "geometry_chunk") {
            QfGeometry* g = ReadChunk(seed.bytes, qfCHUNKGEOMETRY, [](QfStream* s) { return QfGeometryStreamRead(s); });
            // A geometry counts as read only when its skin came back with it.
            read = g && QfSkinGeometryGetSkin(g);
            if (g) QfGeometryDestroy(g);
        } else {
            // The root is taken out of the list's frame array before the list is deinitialised,
            // and is then returned on its own.
            QfFrame* f = ReadChunk(seed.bytes, qfCHUNKFRAMELIST, [](QfStream* s) -> QfFrame* {
                QfFrameList list{};
                if (!QfFrameListStreamRead(s, &list)) return nullptr;
                QfFrame* root = list.frames[0];
                QfFrameListDeinit(&list);
                return root;
            });
            // A root counts as read only if it still carries the animation hierarchy.
            read = f && QfFrameGetAnimHierarchy(f);
            if (f) QfFrameDestroyHierarchy(f);
        }
        EXPECT_TRUE(read) << seed.target << "/" << seed.name;
    }
    // Runs after every read-back, so a seed that fails to read is reported even when the files
    // match.
    CheckCommittedSeeds(seeds);
}

}  // namespace
