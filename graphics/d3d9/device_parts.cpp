#include "graphics/d3d9/device_parts.h"

#include "graphics/core/pipeline.h"
#include "graphics/d3d9/camera_update.h"
#include "graphics/d3d9/pixel_convert.h"
#include "graphics/d3d9/raster.h"

// Immediate-mode 2D and 3D and the engine render states are served by their
// own files as they arrive; until then each call below answers success and
// does nothing, and the standard-function slots they fill keep the function
// answering 0.

int32_t QfD3D9PartsRasterPluginAttach() { return QfD3D9RasterPluginAttach(); }
int32_t QfD3D9PartsRasterStart() {
    QfD3D9CameraStateReset();
    return QfD3D9RasterStart();
}
void QfD3D9PartsRasterStop() { QfD3D9RasterStop(); }
int32_t QfD3D9PartsIm2DOpen() { return 1; }
void QfD3D9PartsIm2DClose() {}
int32_t QfD3D9PartsIm3DOpen() { return 1; }
void QfD3D9PartsIm3DClose() {}
void QfD3D9PartsRastersReleaseDefaultPool() { QfD3D9RasterReleaseDefaultPool(); }
int32_t QfD3D9PartsRastersRestoreDefaultPool() { return QfD3D9RasterRestoreDefaultPool(); }
void QfD3D9PartsEngineRenderStatesClear() {}

void QfD3D9PartsDeviceBlockFill(QfDeviceBlock* block) {
    block->renderStateSet = nullptr;
    block->renderStateGet = nullptr;
    block->im2DLine = nullptr;
    block->im2DTriangle = nullptr;
    block->im2DPrimitive = nullptr;
    block->im2DIndexedPrimitive = nullptr;
}

QfStandardFunction QfD3D9PartsStandardFunction(int32_t slot) {
    switch (slot) {
        case qfSTDFNCAMERABEGINUPDATE: return QfD3D9CameraBeginUpdate;
        case qfSTDFNRGBTOPIXEL: return QfD3D9RGBToPixel;
        case qfSTDFNPIXELTORGB: return QfD3D9PixelToRGB;
        case qfSTDFNRASTERCREATE: return QfD3D9RasterCreate;
        case qfSTDFNRASTERDESTROY: return QfD3D9RasterDestroy;
        case qfSTDFNIMAGEGETFROMRASTER: return QfD3D9ImageGetFromRaster;
        case qfSTDFNRASTERSETFROMIMAGE: return QfD3D9RasterSetFromImage;
        case qfSTDFNTEXTURESETRASTER: return QfD3D9TextureSetRaster;
        case qfSTDFNIMAGEFINDRASTERFORMAT: return QfD3D9ImageFindRasterFormat;
        case qfSTDFNCAMERAENDUPDATE: return QfD3D9CameraEndUpdate;
        case qfSTDFNRASTERSUBRASTER: return QfD3D9RasterSubRaster;
        case qfSTDFNRASTERSHOWRASTER: return QfD3D9RasterShow;
        case qfSTDFNCAMERACLEAR: return QfD3D9CameraClear;
        case qfSTDFNRASTERGETMIPLEVELS: return QfD3D9RasterGetMipLevels;
        default: return nullptr;
    }
}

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
