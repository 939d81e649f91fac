#pragma once
// Core module 0x40A: immediate-mode 3D.
#include <cstdint>

struct QfPipeline;
struct QfIm3DModule {
    QfPipeline* currentTransformPipeline;
    QfPipeline* currentRenderPipelines[6];  // triangle list, fan, strip, line list, polyline, spare
    QfPipeline* defaultTransformPipeline;
    QfPipeline* defaultRenderPipelines[6];
    struct {
        uint16_t vertexCount;
        void* vertices;
        int32_t vertexStride;
        uint32_t transformFlags;
        void* matrix;
    } batch;
    struct {
        QfPipeline* pipeline;
        int32_t primitiveType;
        uint16_t* indices;
        int32_t indexCount;
    } render;
};

// Offset of the module's extension in the engine instance (-1 until registered).
extern int32_t QfIm3DModuleOffset;

void* QfIm3DModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfIm3DModuleClose(void* instance, int32_t offset, int32_t size);
