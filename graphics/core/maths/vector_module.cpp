/*
 * Opens and closes the vector module. Open records the extension offset, installs the four default
 * kernels, and allocates and fills the square-root and reciprocal tables. Close frees both tables.
 * A count of successful opens is kept and never drops below zero.
 */
#include "graphics/core/maths/vector_module.h"

#include "graphics/core/engine/error.h"
#include "graphics/core/maths/fast_sqrt.h"
#include "graphics/core/memory/memory.h"

int32_t QfVectorModuleOffset = -1;

namespace {
int32_t openCount = 0;
constexpr uint32_t tableHint = 0x40401;
constexpr size_t tableBytes = sizeof(int32_t) * qfSQRTTABLEENTRIES;
}  // namespace

void* QfVectorModuleOpen(void* instance, int32_t offset, int32_t) {
    QfVectorModuleOffset = offset;
    auto* module = QfPluginExtension<QfVectorModule>(instance, offset);
    module->transformPoint = QfTransformPointDefault;
    module->transformPoints = QfTransformPointsDefault;
    module->transformVector = QfTransformVectorDefault;
    module->transformVectors = QfTransformVectorsDefault;
    // Both tables are allocated before either is filled, so a failure can release whichever one
    // succeeded.
    module->sqrtTable = static_cast<int32_t*>(QfMalloc(tableBytes, tableHint));
    module->reciprocalSqrtTable = static_cast<int32_t*>(QfMalloc(tableBytes, tableHint));
    // On failure both pointers end null and an out-of-memory error is recorded. The kernels stay
    // installed and the open count is not raised.
    if (module->sqrtTable == nullptr || module->reciprocalSqrtTable == nullptr) {
        if (module->sqrtTable) QfFree(module->sqrtTable);
        if (module->reciprocalSqrtTable) QfFree(module->reciprocalSqrtTable);
        module->sqrtTable = nullptr;
        module->reciprocalSqrtTable = nullptr;
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Square-root tables"));
        return nullptr;
    }
    QfSqrtTablesFill(module->sqrtTable, module->reciprocalSqrtTable);
    ++openCount;
    return instance;
}

void* QfVectorModuleClose(void* instance, int32_t offset, int32_t) {
    auto* module = QfPluginExtension<QfVectorModule>(instance, offset);
    if (module->sqrtTable) QfFree(module->sqrtTable);
    if (module->reciprocalSqrtTable) QfFree(module->reciprocalSqrtTable);
    module->sqrtTable = nullptr;
    module->reciprocalSqrtTable = nullptr;
    if (openCount > 0) --openCount;
    return instance;
}
