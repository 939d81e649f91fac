/*
 * Sets up and tears down the matrix module's per-engine data. Open records where the extension
 * lives, creates a freelist sized for matrices in blocks of 256 using a file-scope record, then
 * sets the identity short-cut flag, the default multiply and tolerances of 0.01 each. Close
 * destroys the freelist and nulls it.
 */
#include "graphics/core/maths/matrix_module.h"

#include "graphics/core/memory/freelist.h"

int32_t QfMatrixModuleOffset = -1;

namespace {
int32_t openCount = 0;
QfFreeList freeListRecord;
constexpr int32_t matricesPerBlock = 256;
constexpr uint32_t freeListHint = 0x4000D;
}  // namespace

void* QfMatrixModuleOpen(void* instance, int32_t offset, int32_t) {
    QfMatrixModuleOffset = offset;
    auto* module = QfPluginExtension<QfMatrixModule>(instance, offset);
    module->freeList = QfFreeListCreateWithBlocks(static_cast<int32_t>(sizeof(QfMatrix)),
                                                  matricesPerBlock, 4, 1, &freeListRecord,
                                                  freeListHint);
    // A failed freelist leaves the other fields unset and the open count unchanged.
    if (module->freeList == nullptr) return nullptr;
    module->optimisationFlags = qfMATRIXIDENTITY;
    module->multiply = QfMatrixMultiplyDefault;
    module->tolerances = QfMatrixTolerance{0.01f, 0.01f, 0.01f};
    ++openCount;
    return instance;
}

void* QfMatrixModuleClose(void* instance, int32_t offset, int32_t) {
    auto* module = QfPluginExtension<QfMatrixModule>(instance, offset);
    if (module->freeList) {
        QfFreeListDestroy(module->freeList);
        module->freeList = nullptr;
    }
    if (openCount > 0) --openCount;
    return instance;
}
