/*
 * Keeps the freelist of stream records in the stream module's extension of the engine instance.
 * Opening the module records the extension offset and creates the freelist, and closing destroys
 * it. QfStreamModuleFreeList hands the freelist to the stream code only while an open is
 * outstanding.
 */
#include "graphics/core/streams/stream_module.h"

#include "graphics/core/memory/memory.h"
#include "graphics/core/streams/stream.h"

int32_t QfStreamModuleOffset = -1;

namespace {
int32_t openCount = 0;
constexpr int32_t recordsPerBlock = 16;
}  // namespace

// Stream records come from the module's freelist, one block made now.
void* QfStreamModuleOpen(void* instance, int32_t offset, int32_t) {
    QfStreamModuleOffset = offset;
    QfFreeList* freeList = QfFreeListCreate(static_cast<int32_t>(sizeof(QfStream)), recordsPerBlock,
                                            static_cast<int32_t>(alignof(QfStream)),
                                            QfMemoryHint(qfMEMHINTGLOBAL, qfSTREAMMODULEID));
    // When the freelist cannot be made, openCount is not raised, so the module stays inactive.
    if (!freeList) return nullptr;
    QfPluginExtension<QfStreamModule>(instance, offset)->freeList = freeList;
    ++openCount;
    return instance;
}

QfFreeList* QfStreamModuleFreeList() {
    // Null before any open and after the matching closes, which makes QfStreamOpen answer null.
    if (openCount == 0 || QfStreamModuleOffset < 0) return nullptr;
    return QfEngineExtension<QfStreamModule>(QfStreamModuleOffset)->freeList;
}

void* QfStreamModuleClose(void* instance, int32_t offset, int32_t) {
    auto* module = QfPluginExtension<QfStreamModule>(instance, offset);
    if (module->freeList) {
        QfFreeListDestroy(module->freeList);
        module->freeList = nullptr;
    }
    if (openCount > 0) --openCount;
    return instance;
}
