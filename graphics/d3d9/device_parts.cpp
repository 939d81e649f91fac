#include "graphics/d3d9/device_parts.h"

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
