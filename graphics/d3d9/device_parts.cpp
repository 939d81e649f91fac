#include "graphics/d3d9/device_parts.h"

#include "graphics/core/pipeline.h"

// Rasters as device resources, pixel conversion, native textures, camera
// update and presentation, immediate-mode 2D and 3D and the engine render
// states are served by their own files as they arrive; until then each call
// below answers success and does nothing, and the standard-function slots
// they fill keep the function answering 0.

int32_t QfD3D9PartsRasterPluginAttach() { return 1; }
int32_t QfD3D9PartsRasterStart() { return 1; }
void QfD3D9PartsRasterStop() {}
int32_t QfD3D9PartsIm2DOpen() { return 1; }
void QfD3D9PartsIm2DClose() {}
int32_t QfD3D9PartsIm3DOpen() { return 1; }
void QfD3D9PartsIm3DClose() {}
void QfD3D9PartsRastersReleaseDefaultPool() {}
int32_t QfD3D9PartsRastersRestoreDefaultPool() { return 1; }
void QfD3D9PartsEngineRenderStatesClear() {}

void QfD3D9PartsDeviceBlockFill(QfDeviceBlock* block) {
    block->renderStateSet = nullptr;
    block->renderStateGet = nullptr;
    block->im2DLine = nullptr;
    block->im2DTriangle = nullptr;
    block->im2DPrimitive = nullptr;
    block->im2DIndexedPrimitive = nullptr;
}

QfStandardFunction QfD3D9PartsStandardFunction(int32_t) { return nullptr; }

// The immediate-mode 3D nodes the core builds its default pipelines on:
// "ImmInstance.ovx" keeps the batch it is given; until the submit is served,
// "nodeD3D9SubmitNoLight.ovx" answers success and draws nothing.
namespace {

const void* im3DBatch = nullptr;

int32_t Im3DInstanceBody(QfPipelineNode*, const QfPipelineNodeParameters* parameters) {
    im3DBatch = parameters->data;
    return 1;
}

int32_t Im3DSubmitBody(QfPipelineNode*, const QfPipelineNodeParameters*) { return 1; }

QfPipelineNodeDefinition im3DInstanceNode = {"ImmInstance.ovx", Im3DInstanceBody, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                             nullptr, nullptr, 0, nullptr, 0, 0, 0};
QfPipelineNodeDefinition im3DSubmitNode = {"nodeD3D9SubmitNoLight.ovx", Im3DSubmitBody, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                           nullptr, nullptr, 0, nullptr, 0, 0, 0};

}  // namespace

QfPipelineNodeDefinition* QfD3D9Im3DInstanceNodeGet() { return &im3DInstanceNode; }
QfPipelineNodeDefinition* QfD3D9Im3DSubmitNodeGet() { return &im3DSubmitNode; }
int32_t QfD3D9Im3DOpen() { return QfD3D9PartsIm3DOpen(); }
void QfD3D9Im3DClose() { QfD3D9PartsIm3DClose(); }
