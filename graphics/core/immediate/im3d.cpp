/*
 * Immediate-mode 3D drawing runs through one batch record and one render record kept in the
 * module's engine extension. QfIm3DTransform fills the batch and runs the current transform
 * pipeline on it. Each render call then checks that a batch is open, fills the render record and
 * runs the pipeline installed for the primitive's slot. QfIm3DEnd clears both records, and the Set
 * functions swap pipelines per slot.
 */
#include "graphics/core/immediate/im3d.h"

#include "graphics/core/engine/error.h"
#include "graphics/core/immediate/im3d_module.h"
#include "graphics/core/pipelines/pipeline.h"

namespace {

// Records the error and answers 0, so a caller can return the result directly.
int32_t Refuse(int32_t pluginId, uint32_t code, const char* message) {
    QfErrorRecord(pluginId, QfErrorMakeCode(code, "%s", message));
    return 0;
}

// Count of indices that make whole primitives of the type.
int32_t WholePrimitives(int32_t primitiveType, int32_t count) {
    // For example, 7 indices give 6 for a line list (three lines) and 6 for a triangle list (two
    // triangles); other types keep every index.
    if (primitiveType == qfIM3DPRIMLINELIST) return count - count % 2;
    if (primitiveType == qfIM3DPRIMTRILIST) return count - count % 3;
    return count;
}

int32_t Render(int32_t primitiveType, const uint16_t* indices, int32_t count) {
    QfIm3DModule* module = QfIm3DModuleData();
    const int32_t slot = QfIm3DRenderSlot(primitiveType);
    // The spare type has a slot but is refused for drawing here.
    if (slot < 0 || primitiveType == qfIM3DPRIMSPARE) {
        return Refuse(qfPLUGINCORE, qfERRIM3DPRIMTYPE, "Primitive type not valid");
    }
    QfPipeline* pipeline = module->currentRenderPipelines[slot];
    // The pipeline reads this record through the module, so it is stored there rather than passed
    // as a local.
    module->render = QfIm3DRender{pipeline, primitiveType, indices, count};
    return QfPipelineExecute(pipeline, &module->render, 0) ? 1 : 0;
}

}  // namespace

QfIm3DVertex* QfIm3DTransform(QfIm3DVertex* vertices, int32_t count, const QfMatrix* matrix,
                              uint32_t flags) {
    QfIm3DModule* module = QfIm3DModuleData();
    // Clearing first means every refusal below leaves no batch open.
    module->batch = QfIm3DBatch{};
    // The size limit is checked before the null check, so an oversized count with null vertices
    // reports the vertex error.
    if (count > qfIM3DMAXVERTICES) {
        Refuse(qfPLUGINCORE, qfERRIM3DVERTICES, "Too many vertices");
        return nullptr;
    }
    if (!vertices || count < 0) {
        Refuse(0, qfERRBADARGUMENT, "No vertices");
        return nullptr;
    }
    // Both bounds are checked above, so the narrowing cast to uint16_t keeps the whole count.
    module->batch = QfIm3DBatch{static_cast<uint16_t>(count), vertices,
                                static_cast<int32_t>(sizeof(QfIm3DVertex)),
                                flags | qfIM3DTRANSFORMALWAYS, matrix};
    if (!QfPipelineExecute(module->currentTransformPipeline, &module->batch, 1)) {
        module->batch = QfIm3DBatch{};
        return nullptr;
    }
    return vertices;
}

int32_t QfIm3DRenderPrimitive(int32_t primitiveType) {
    const QfIm3DBatch& batch = QfIm3DModuleData()->batch;
    if (!batch.vertices) return Refuse(qfPLUGINCORE, qfERRIM3DNOBATCH, "No batch open");
    // The index count is the batch's vertex count and indices stay null, which marks the draw as
    // not indexed.
    return Render(primitiveType, nullptr, batch.vertexCount);
}

int32_t QfIm3DRenderIndexedPrimitive(int32_t primitiveType, const uint16_t* indices,
                                     int32_t count) {
    const QfIm3DBatch& batch = QfIm3DModuleData()->batch;
    if (!batch.vertices) return Refuse(qfPLUGINCORE, qfERRIM3DNOBATCH, "No batch open");
    if (QfIm3DRenderSlot(primitiveType) < 0 || primitiveType == qfIM3DPRIMSPARE) {
        return Refuse(qfPLUGINCORE, qfERRIM3DPRIMTYPE, "Primitive type not valid");
    }
    if (count < 0 || (!indices && count > 0)) return Refuse(0, qfERRBADARGUMENT, "No indices");
    // Trimming comes before the bounds scan, so a dropped trailing index is never checked.
    count = WholePrimitives(primitiveType, count);
    // The driver may draw straight from the caller's vertices: an index
    // beyond the batch would read past them.
    uint16_t highest = 0;
    for (int32_t i = 0; i < count; ++i) highest = indices[i] > highest ? indices[i] : highest;
    // With 4 vertices, an index of 4 is refused. A count of 0 skips the check and is still
    // rendered.
    if (count > 0 && highest >= batch.vertexCount) {
        return Refuse(0, qfERRBADARGUMENT, "Index beyond the batch");
    }
    return Render(primitiveType, indices, count);
}

int32_t QfIm3DEnd() {
    QfIm3DModule* module = QfIm3DModuleData();
    if (!module->batch.vertices) return 0;
    module->batch = QfIm3DBatch{};
    module->render = QfIm3DRender{};
    return 1;
}

QfPipeline* QfIm3DSetTransformPipeline(QfPipeline* pipeline) {
    QfIm3DModule* module = QfIm3DModuleData();
    module->currentTransformPipeline = pipeline ? pipeline : module->defaultTransformPipeline;
    return module->currentTransformPipeline;
}

QfPipeline* QfIm3DSetRenderPipeline(QfPipeline* pipeline, int32_t primitiveType) {
    QfIm3DModule* module = QfIm3DModuleData();
    const int32_t slot = QfIm3DRenderSlot(primitiveType);
    if (slot < 0) {
        Refuse(qfPLUGINCORE, qfERRIM3DPRIMTYPE, "Primitive type not valid");
        return nullptr;
    }
    // After module open only the five drawn slots hold a default, so passing null for the spare
    // type answers null without recording an error.
    module->currentRenderPipelines[slot] = pipeline ? pipeline : module->defaultRenderPipelines[slot];
    return module->currentRenderPipelines[slot];
}
