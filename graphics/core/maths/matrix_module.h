#pragma once
// graphics/core/maths/ holds vectors, matrices, colours and the fast square
// root.
//
// Core module 0x402: matrices.
#include <cstdint>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/maths/matrix.h"

struct QfFreeList;
struct QfMatrixModule {
    QfFreeList* freeList;
    uint32_t optimisationFlags;  // 0x20000: identity short-cuts on
    QfMatrixMultiplyFunc multiply;  // the driver may replace it
    QfMatrixTolerance tolerances;
};

// Offset of the module's extension in the engine instance (-1 until registered).
extern int32_t QfMatrixModuleOffset;

inline QfMatrixModule* QfMatrixModuleData() {
    return QfEngineExtension<QfMatrixModule>(QfMatrixModuleOffset);
}

void* QfMatrixModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfMatrixModuleClose(void* instance, int32_t offset, int32_t size);
