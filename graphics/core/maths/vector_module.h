#pragma once
// graphics/core/maths/ holds vectors, matrices, colours and the fast square
// root.
//
// Core module 0x401: vectors, square-root tables and the transform kernels.
#include <cstdint>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/maths/vector.h"

struct QfVectorModule {
    int32_t* sqrtTable;            // 4096 entries
    int32_t* reciprocalSqrtTable;  // 4096 entries
    // Transform kernels; the driver may replace them when the engine starts.
    QfTransformPointFunc transformPoint;
    QfTransformPointsFunc transformPoints;
    QfTransformVectorFunc transformVector;
    QfTransformVectorsFunc transformVectors;
};

// Offset of the module's extension in the engine instance (-1 until registered).
extern int32_t QfVectorModuleOffset;

inline QfVectorModule* QfVectorModuleData() {
    return QfEngineExtension<QfVectorModule>(QfVectorModuleOffset);
}

void* QfVectorModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfVectorModuleClose(void* instance, int32_t offset, int32_t size);
