// Stand-in for the Direct3D 9 world plug-in until the world renderer exists:
// the same entry points, registering plug-in 0x50F's engine module and its
// per-geometry and per-sector instance-flag words, with no pipelines (the
// default pipelines stay null, and atomics draw nothing).
#include "graphics/plugins/d3d9_world_stand_in.h"

#include "graphics/core/engine.h"
#include "graphics/core/engine_instance.h"
#include "graphics/plugins/geometry.h"
#include "graphics/plugins/world.h"
#include "graphics/plugins/world_ids.h"

namespace {

int32_t pipelineOpens = 0;
int32_t moduleOffset = -1;

void* ModuleOpen(void* instance, int32_t offset, int32_t) {
    moduleOffset = offset;
    auto* module = QfPluginExtension<QfD3D9WorldModule>(instance, offset);
    module->defaultAtomicPipeline = nullptr;
    module->defaultWorldSectorPipeline = nullptr;
    return instance;
}

void* ModuleClose(void* instance, int32_t, int32_t) { return instance; }

}  // namespace

int32_t QfD3D9WorldPluginAttach() {
    const bool engine =
        QfEngineRegisterPlugin(sizeof(QfD3D9WorldModule), qfPLUGIND3D9WORLD, ModuleOpen, ModuleClose) >= 0;
    const bool geometry =
        QfGeometryRegisterPlugin(sizeof(uint32_t), qfPLUGIND3D9WORLD, QfPluginExtensionZero, nullptr, nullptr) >= 0;
    const bool sector =
        QfWorldSectorRegisterPlugin(sizeof(uint32_t), qfPLUGIND3D9WORLD, QfPluginExtensionZero, nullptr, nullptr) >= 0;
    return engine && geometry && sector;
}

QfPipeline* QfD3D9WorldGetDefaultAtomicPipeline() {
    return moduleOffset < 0 ? nullptr : QfEngineExtension<QfD3D9WorldModule>(moduleOffset)->defaultAtomicPipeline;
}

QfPipeline* QfD3D9WorldGetDefaultSectorPipeline() {
    return moduleOffset < 0 ? nullptr
                            : QfEngineExtension<QfD3D9WorldModule>(moduleOffset)->defaultWorldSectorPipeline;
}

int32_t QfD3D9WorldPipelinesOpen() {
    ++pipelineOpens;
    return 1;
}

void QfD3D9WorldPipelinesClose() {
    if (pipelineOpens > 0) --pipelineOpens;
}
