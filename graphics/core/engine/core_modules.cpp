/*
 * Lists the core modules, each with its plugin id, the size of its extension in the engine
 * instance and its open and close hooks. QfCoreModulesRegister registers them with the engine in
 * table order. Each size is taken from the module's record type with sizeof, so adding a field to
 * a record enlarges its slot with no change here.
 */
#include "graphics/core/engine/core_modules.h"

#include "graphics/core/cameras/camera_module.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error_module.h"
#include "graphics/core/frames/frame_module.h"
#include "graphics/core/immediate/im3d_module.h"
#include "graphics/core/images/image_module.h"
#include "graphics/core/maths/matrix_module.h"
#include "graphics/core/engine/open_counter_module.h"
#include "graphics/core/pipelines/pipeline_module.h"
#include "graphics/core/rasters/raster_module.h"
#include "graphics/core/memory/resources_module.h"
#include "graphics/core/memory/spare_freelist_module.h"
#include "graphics/core/streams/stream_module.h"
#include "graphics/core/textures/texture_module.h"
#include "graphics/core/maths/vector_module.h"

#define QF_MODULE_SIZE(record) static_cast<int32_t>(sizeof(record))

const QfCoreModule QfCoreModules[qfCOREMODULECOUNT] = {
    {qfMODULEERRORS, QF_MODULE_SIZE(QfErrorModule), QfErrorModuleOpen, QfErrorModuleClose},
    {qfMODULEVECTORS, QF_MODULE_SIZE(QfVectorModule), QfVectorModuleOpen, QfVectorModuleClose},
    {qfMODULEOPENCOUNTER, 0, QfOpenCounterModuleOpen, QfOpenCounterModuleClose},
    {qfMODULEMATRICES, QF_MODULE_SIZE(QfMatrixModule), QfMatrixModuleOpen, QfMatrixModuleClose},
    {qfMODULEFRAMES, QF_MODULE_SIZE(QfFrameModule), QfFrameModuleOpen, QfFrameModuleClose},
    {qfMODULESTREAMS, QF_MODULE_SIZE(QfStreamModule), QfStreamModuleOpen, QfStreamModuleClose},
    {qfMODULECAMERAS, QF_MODULE_SIZE(QfCameraModule), QfCameraModuleOpen, QfCameraModuleClose},
    {qfMODULEIMAGES, QF_MODULE_SIZE(QfImageModule), QfImageModuleOpen, QfImageModuleClose},
    {qfMODULERASTERS, QF_MODULE_SIZE(QfRasterModule), QfRasterModuleOpen, QfRasterModuleClose},
    {qfMODULETEXTURES, QF_MODULE_SIZE(QfTextureModule), QfTextureModuleOpen,
     QfTextureModuleClose},
    {qfMODULEPIPELINES, QF_MODULE_SIZE(QfPipelineModule), QfPipelineModuleOpen,
     QfPipelineModuleClose},
    {qfMODULESPAREFREELIST, QF_MODULE_SIZE(QfSpareFreeListModule), QfSpareFreeListModuleOpen,
     QfSpareFreeListModuleClose},
    {qfMODULEIM3D, QF_MODULE_SIZE(QfIm3DModule), QfIm3DModuleOpen, QfIm3DModuleClose},
    {qfMODULERESOURCES, QF_MODULE_SIZE(QfResourcesModule), QfResourcesModuleOpen,
     QfResourcesModuleClose},
};

// Stops at the first registration the engine refuses, shown by a negative result, and returns 0.
// Modules registered before it are not undone here, so table order decides which modules are
// present after a failure.
int32_t QfCoreModulesRegister() {
    for (const QfCoreModule& module : QfCoreModules) {
        if (QfEngineRegisterPlugin(module.extensionSize, module.pluginId, module.open,
                                   module.close) < 0) {
            return 0;
        }
    }
    return 1;
}
