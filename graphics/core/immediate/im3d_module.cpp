/*
 * Sets up and tears down the immediate-mode 3D module. Opening zeroes the extension, then builds
 * two one-node default pipelines on driver nodes, one for transform and one shared by the five
 * drawn slots, and opens the driver part. Closing reverses this and clears every pipeline pointer
 * and record.
 */
#include "graphics/core/immediate/im3d_module.h"

#include <cstring>

#include "graphics/core/driver/driver.h"
#include "graphics/core/pipelines/pipeline.h"

// QfIm3DModuleData reads this offset, so it is set at the start of open before anything uses the
// module.
int32_t QfIm3DModuleOffset = -1;

namespace {

// The five drawn types share one default render pipeline.
constexpr int32_t drawnSlots = 5;
constexpr int32_t ownerPluginId = 1;

// A one-node pipeline on a driver node, or null.
QfPipeline* MakeDefault(QfPipelineNodeDefinition* node) {
    if (!node) return nullptr;
    QfPipeline* pipeline = QfPipelineCreate();
    if (!pipeline) return nullptr;
    // Lock, add and unlock must all succeed; any failure destroys the half-built pipeline.
    pipeline->pluginId = ownerPluginId;
    if (!QfPipelineLock(pipeline) || !QfPipelineAddNodes(pipeline, nullptr, node, nullptr) ||
        !QfPipelineUnlock(pipeline)) {
        QfPipelineDestroy(pipeline);
        return nullptr;
    }
    return pipeline;
}

}  // namespace

// The slot order differs from the enum values: triangle list is slot 0, although its value is 3.
int32_t QfIm3DRenderSlot(int32_t primitiveType) {
    switch (primitiveType) {
        case qfIM3DPRIMTRILIST: return 0;
        case qfIM3DPRIMTRIFAN: return 1;
        case qfIM3DPRIMTRISTRIP: return 2;
        case qfIM3DPRIMLINELIST: return 3;
        case qfIM3DPRIMPOLYLINE: return 4;
        case qfIM3DPRIMSPARE: return 5;
        default: return -1;
    }
}

void* QfIm3DModuleOpen(void* instance, int32_t offset, int32_t size) {
    QfIm3DModuleOffset = offset;
    auto* module = QfPluginExtension<QfIm3DModule>(instance, offset);
    // The whole extension is zeroed, so the spare slot's default and current pipelines stay null.
    std::memset(static_cast<void*>(module), 0, static_cast<size_t>(size));
    QfPipeline* transform = MakeDefault(QfD3D9Im3DInstanceNodeGet());
    if (!transform) return nullptr;
    QfPipeline* render = MakeDefault(QfD3D9Im3DSubmitNodeGet());
    if (!render) {
        QfPipelineDestroy(transform);
        return nullptr;
    }
    // Failures unwind in reverse order of creation, leaving nothing allocated.
    if (!QfD3D9Im3DOpen()) {
        QfPipelineDestroy(render);
        QfPipelineDestroy(transform);
        return nullptr;
    }
    module->defaultTransformPipeline = transform;
    module->currentTransformPipeline = transform;
    // All five slots hold the same pipeline, which close destroys once through slot 0.
    for (int32_t slot = 0; slot < drawnSlots; ++slot) {
        module->defaultRenderPipelines[slot] = render;
        module->currentRenderPipelines[slot] = render;
    }
    return instance;
}

void* QfIm3DModuleClose(void* instance, int32_t offset, int32_t) {
    auto* module = QfPluginExtension<QfIm3DModule>(instance, offset);
    // The driver part closes before the pipelines built on its nodes are destroyed.
    QfD3D9Im3DClose();
    // Nothing may name the destroyed defaults afterwards, custom pipelines
    // (their owners destroy them) included.
    QfPipelineDestroy(module->defaultRenderPipelines[0]);
    QfPipelineDestroy(module->defaultTransformPipeline);
    for (int32_t slot = 0; slot < qfIM3DRENDERSLOTS; ++slot) {
        module->currentRenderPipelines[slot] = nullptr;
        module->defaultRenderPipelines[slot] = nullptr;
    }
    module->currentTransformPipeline = nullptr;
    module->defaultTransformPipeline = nullptr;
    module->batch = QfIm3DBatch{};
    module->render = QfIm3DRender{};
    return instance;
}
