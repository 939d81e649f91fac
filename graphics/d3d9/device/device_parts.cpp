/*
 * Thin forwards from the device's start, stop, reset and restore to the rasters, immediate-mode 2D
 * and 3D drawing, engine render states and camera update. It also fills the two tables the core is
 * given: the device block's render-state and 2D slots, and the driver function for each
 * standard-function slot. Raster start is the one forward that does more: it clears the camera's
 * pending copy before the rasters start. The reset code calls the release and close forwards
 * before Reset and the restore and open forwards after it.
 */
#include "graphics/d3d9/device/device_parts.h"

#include "graphics/d3d9/device/camera_update.h"
#include "graphics/d3d9/state/engine_render_states.h"
#include "graphics/d3d9/immediate/im2d.h"
#include "graphics/d3d9/immediate/im3d_nodes.h"
#include "graphics/d3d9/rasters/native_texture.h"
#include "graphics/d3d9/rasters/pixel_convert.h"
#include "graphics/d3d9/rasters/raster.h"
#include "graphics/d3d9/rasters/raster_access.h"

int32_t QfD3D9PartsRasterPluginAttach() { return QfD3D9RasterPluginAttach(); }
int32_t QfD3D9PartsRasterStart() {
    // Forgets the camera-texture copy an earlier frame left pending, before this start's rasters
    // exist.
    QfD3D9CameraStateReset();
    return QfD3D9RasterStart();
}
void QfD3D9PartsRasterStop() { QfD3D9RasterStop(); }
int32_t QfD3D9PartsIm2DOpen() { return QfD3D9Im2DOpen(); }
void QfD3D9PartsIm2DClose() { QfD3D9Im2DClose(); }
// Around a reset: the immediate-mode 3D resources exist only while the
// core's immediate-mode module holds them open.
int32_t QfD3D9PartsIm3DOpen() { return QfD3D9Im3DResourcesRestore(); }
void QfD3D9PartsIm3DClose() { QfD3D9Im3DResourcesRelease(); }
void QfD3D9PartsRastersReleaseDefaultPool() { QfD3D9RasterReleaseDefaultPool(); }
int32_t QfD3D9PartsRastersRestoreDefaultPool() { return QfD3D9RasterRestoreDefaultPool(); }
void QfD3D9PartsEngineRenderStatesClear() { QfD3D9EngineRenderStatesClear(); }
void QfD3D9PartsStageRastersForget() { QfD3D9StageRastersForgetAll(); }
void QfD3D9PartsFrameStateApply() { QfD3D9CameraFrameStateApply(); }

// Writes only the two render-state slots and the four 2D slots; every other field keeps whatever
// the caller put there.
void QfD3D9PartsDeviceBlockFill(QfDeviceBlock* block) {
    block->renderStateSet = QfD3D9DeviceRenderStateSet;
    block->renderStateGet = QfD3D9DeviceRenderStateGet;
    block->im2DLine = QfD3D9Im2DRenderLine;
    block->im2DTriangle = QfD3D9Im2DRenderTriangle;
    block->im2DPrimitive = QfD3D9Im2DRenderPrimitive;
    block->im2DIndexedPrimitive = QfD3D9Im2DRenderIndexedPrimitive;
}

// Maps each standard-function slot the driver serves to its function; a slot with no case, and any
// number outside the table, answers null.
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
        case qfSTDFNRASTERSETCONTEXT: return QfD3D9RasterSetContext;
        case qfSTDFNRASTERCLEARRECT: return QfD3D9RasterClearRect;
        case qfSTDFNRASTERCLEAR: return QfD3D9RasterClear;
        case qfSTDFNRASTERLOCK: return QfD3D9RasterLock;
        case qfSTDFNRASTERUNLOCK: return QfD3D9RasterUnlock;
        case qfSTDFNRASTERRENDER: return QfD3D9RasterRender;
        case qfSTDFNRASTERRENDERSCALED: return QfD3D9RasterRenderScaled;
        case qfSTDFNRASTERRENDERFAST: return QfD3D9RasterRenderFast;
        case qfSTDFNRASTERLOCKPALETTE: return QfD3D9RasterLockPalette;
        case qfSTDFNRASTERUNLOCKPALETTE: return QfD3D9RasterUnlockPalette;
        case qfSTDFNNATIVETEXTUREGETSIZE: return QfD3D9NativeTextureGetSize;
        case qfSTDFNNATIVETEXTUREREAD: return QfD3D9NativeTextureRead;
        case qfSTDFNNATIVETEXTUREWRITE: return QfD3D9NativeTextureWrite;
        default: return nullptr;
    }
}
