#pragma once
// graphics/core/immediate/ holds the 2D vertex and immediate-mode 3D.
//
// Core module 0x40A: immediate-mode 3D (internal to graphics/core). Render
// pipelines are kept in the order triangle list, triangle fan, triangle
// strip, line list, polyline, spare.
#include <cstdint>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/immediate/im3d.h"

constexpr int32_t qfIM3DRENDERSLOTS = 6;

struct QfIm3DModule {
    QfPipeline* currentTransformPipeline;
    QfPipeline* currentRenderPipelines[qfIM3DRENDERSLOTS];
    QfPipeline* defaultTransformPipeline;
    QfPipeline* defaultRenderPipelines[qfIM3DRENDERSLOTS];
    QfIm3DBatch batch;
    QfIm3DRender render;
};

// Offset of the module's extension in the engine instance (-1 until registered).
extern int32_t QfIm3DModuleOffset;

inline QfIm3DModule* QfIm3DModuleData() {
    return QfEngineExtension<QfIm3DModule>(QfIm3DModuleOffset);
}

// The slot of a primitive type 1 to 6 in the pipeline arrays, or -1.
int32_t QfIm3DRenderSlot(int32_t primitiveType);

void* QfIm3DModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfIm3DModuleClose(void* instance, int32_t offset, int32_t size);
