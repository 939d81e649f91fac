/*
 * Releases and validates generic definitions. Release drops one reference and, at zero,
 * deinitialises the part definitions before freeing the aligned volume block they name, then frees
 * the other blocks and clears each pointer. Destroy adds freeing the record itself. Check is run
 * at activation and refuses a definition whose counts, joint ends, joint references or parent
 * order could not be used.
 */
#include "physics/generic/generic_def.h"

#include "graphics/core/memory/memory.h"
#include "physics/utils/aligned_memory.h"

namespace {

// Frees a block and clears the caller's pointer, so a second release finds null and frees nothing.
template <typename T>
void FreeBlock(T*& block) {
    if (block != nullptr) QfFree(block);
    block = nullptr;
}

} // namespace

std::int32_t QfpGenericDefRelease(QfpGenericDef* def) {
    // While other references remain nothing is freed, yet 1 is answered just as on the last
    // release.
    if (--def->references > 0) return 1;
    if (def->partDefs != nullptr) {
        for (std::int32_t i = 0; i < def->partDefCount; ++i) QfpPartDefDeinit(&def->partDefs[i]);
    }
    QfpMemAlignedFree(def->volumes);
    def->volumes = nullptr;
    FreeBlock(def->partDefs);
    FreeBlock(def->jointDefs);
    FreeBlock(def->jointEnds);
    FreeBlock(def->extraBlock);
    FreeBlock(def->extraBlocks[0]);
    FreeBlock(def->extraBlocks[1]);
    FreeBlock(def->parents);
    return 1;
}

std::int32_t QfpGenericDefDestroy(QfpGenericDef* def) {
    QfpGenericDefRelease(def);
    if (def->references <= 0) QfFree(def);
    return 1;
}

std::int32_t QfpGenericDefCheck(const QfpGenericDef* def) {
    if (def->partCount > def->partDefCount) return 0;
    if (def->partCount > 0 && def->partDefs == nullptr) return 0;
    if (def->jointCount > 0 && (def->jointDefs == nullptr || def->jointEnds == nullptr)) return 0;
    for (std::int32_t j = 0; j < def->jointCount; ++j) {
        // An end past the parts would give the solver a part record that is
        // not there; a definition element at 0 would be freed by its joint.
        if (def->jointEnds[j][0] >= def->partCount || def->jointEnds[j][1] >= def->partCount) return 0;
        if (def->jointDefs[j].references < 1) return 0;
    }
    if (def->parents != nullptr) {
        for (std::int32_t n = 0; n < def->nodeCount; ++n) {
            const std::int32_t p = def->parents[n];
            // A parent must come earlier in node order; node 3, for example, may have parent 0, 1,
            // 2 or -1, so a single pass from node 0 always finds its parent's matrix ready.
            if (p != -1 && (p < 0 || p >= n)) return 0;
        }
    }
    return 1;
}
