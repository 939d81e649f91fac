/*
 * Serves the immediate-mode 3D pipeline nodes and their open and close entry points, keeping every
 * counter and switch in one static state that ForgetIm3D resets. The instance node stores the
 * pointer to the batch it receives. The submit node pairs that stored batch with the render
 * parameters and copies both into a draw record, so instance must run before submit for a draw to
 * carry vertices, flags and a matrix.
 */
#include "tests/support/driver/test_driver_im3d.h"

#include "graphics/core/driver/driver.h"
#include "graphics/core/pipelines/pipeline.h"
#include "tests/support/driver/test_driver_internal.h"

namespace {

// The call is counted even when refused. Only the pointer is kept, so the batch must stay valid
// until the matching submit.
int32_t InstanceBody(QfPipelineNode*, const QfPipelineNodeParameters* parameters) {
    QfTestDriverIm3DState& state = QfTestDriverIm3D();
    ++state.instanceCalls;
    if (state.refuseInstance) return 0;
    state.batch = static_cast<const QfIm3DBatch*>(parameters->data);
    return 1;
}

// The call is counted before the refusal and record checks. With record off it answers 1 without
// reading the parameters; with no stored batch, the draw carries only type, count and indices.
int32_t SubmitBody(QfPipelineNode*, const QfPipelineNodeParameters* parameters) {
    QfTestDriverIm3DState& state = QfTestDriverIm3D();
    ++state.submitCalls;
    if (state.refuseSubmit) return 0;
    if (!state.record) return 1;
    const auto* render = static_cast<const QfIm3DRender*>(parameters->data);
    const QfIm3DBatch* batch = state.batch;
    QfTestDriverIm3DDraw draw{};
    draw.primitiveType = render->primitiveType;
    draw.count = render->indexCount;
    if (batch) {
        draw.flags = batch->flags;
        draw.hasMatrix = batch->matrix != nullptr;
        if (batch->matrix) draw.matrix = *batch->matrix;
        // The number of vertices copied comes from the batch, not from the render call.
        draw.vertices.assign(batch->vertices, batch->vertices + batch->vertexCount);
    }
    draw.indexed = render->indices != nullptr;
    if (render->indices) draw.indices.assign(render->indices, render->indices + render->indexCount);
    state.draws.push_back(std::move(draw));
    return 1;
}

// Each definition gives only a name and a body; every other field is null or zero.
QfPipelineNodeDefinition instanceNode = {"ImmInstance.ovx", InstanceBody, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                         nullptr, 0, nullptr, 0, 0, 0};
QfPipelineNodeDefinition submitNode = {"nodeD3D9SubmitNoLight.ovx", SubmitBody, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                       nullptr, 0, nullptr, 0, 0, 0};

}  // namespace

QfTestDriverIm3DState& QfTestDriverIm3D() {
    static QfTestDriverIm3DState state;
    return state;
}

void qf_test_driver::ForgetIm3D() { QfTestDriverIm3D() = QfTestDriverIm3DState{}; }

QfPipelineNodeDefinition* QfD3D9Im3DInstanceNodeGet() { return &instanceNode; }
QfPipelineNodeDefinition* QfD3D9Im3DSubmitNodeGet() { return &submitNode; }

// Each open is counted, including refused ones.
int32_t QfD3D9Im3DOpen() {
    QfTestDriverIm3DState& state = QfTestDriverIm3D();
    ++state.opens;
    return state.refuseOpen ? 0 : 1;
}

void QfD3D9Im3DClose() { ++QfTestDriverIm3D().closes; }
