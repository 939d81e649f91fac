// The skin pipeline and its node body.
#include "graphics/plugins/skin/skin_d3d9_pipeline.h"

#include "graphics/core/pipelines/pipeline.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/skin/skin_internal.h"

namespace {

// These are copied in by QfSkinD3D9RendererHooksSet. rendererHooked records whether they are
// usable, since a cleared copy holds null pointers.
QfSkinD3D9RendererHooks rendererHooks{};
bool rendererHooked = false;
// Called at each pipeline creation to read the device's caps. Null leaves the pipeline with zeroed
// caps, so no skin is shader-skinned.
const D3DCAPS9* (*capsSource)() = nullptr;
bool blendWithSse = true;
QfSkinD3D9Caps pipelineCaps{};

// Answers 1 without drawing for empty geometry or missing hooks, and 0 when instancing fails.
// Instancing comes first because it chooses skinning when it builds, and the shader test below
// reads that choice.
int32_t SkinNodeBody(QfPipelineNode*, const QfPipelineNodeParameters* parameters) {
    auto* atomic = static_cast<QfAtomic*>(parameters->data);
    QfGeometry* geometry = atomic->geometry;
    if (!geometry || geometry->numVertices == 0 || !geometry->mesh || geometry->mesh->numMeshes == 0) return 1;
    if (!rendererHooked) return 1;
    if (!rendererHooks.instance(atomic, pipelineCaps)) return 0;
    QfSkin* skin = QfSkinGeometryGetSkin(geometry);
    const bool skeleton = QfSkinAtomicGetHierarchy(atomic) != nullptr;
    // Only a skin with a skeleton but without shader skinning is blended here, and only when the
    // stream could be locked.
    if (skin && !skin->shaderSkinning && skeleton) {
        int32_t stride = 0;
        if (void* vertices = rendererHooks.lockProcessorStream(atomic, &stride)) {
            QfSkinD3D9ProcessorBlend(atomic, blendWithSse, vertices, stride);
            rendererHooks.unlockProcessorStream(atomic);
            // The blend has just rewritten positions and normals, so their lock flags are dropped
            // and do not by themselves trigger the refresh below.
            geometry->lockedSinceLastInst &= static_cast<uint16_t>(~(qfGEOMETRYLOCKVERTICES | qfGEOMETRYLOCKNORMALS));
        }
    }
    // Remaining flags mean other elements changed since the last instancing; the refresh writes
    // them, and then the flags are cleared.
    if (geometry->lockedSinceLastInst) {
        rendererHooks.refreshVertexData(atomic);
        geometry->lockedSinceLastInst = 0;
    }
    atomic->interpolator.flags &= ~1;
    const bool shader = skin && skin->shaderSkinning && skeleton;
    return shader ? rendererHooks.drawVertexShader(atomic) : rendererHooks.drawFixedFunction(atomic);
}

// Only the name and body are set; the other callbacks and sizes stay null or zero.
QfPipelineNodeDefinition skinAtomicNode = {"nodeD3D9SkinAtomicAllInOne.ovx",
                                           SkinNodeBody,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           0,
                                           nullptr,
                                           nullptr,
                                           0,
                                           nullptr,
                                           0,
                                           0,
                                           0};

QfPipeline* CreateSkinPipeline() {
    const D3DCAPS9* caps = capsSource ? capsSource() : nullptr;
    // Caps are taken once here and kept for all later instancing and drawing through this
    // pipeline.
    pipelineCaps = caps ? QfSkinD3D9CapsFrom(*caps) : QfSkinD3D9Caps{};
    QfPipeline* pipeline = QfPipelineCreate();
    if (!pipeline) return nullptr;
    pipeline->pluginId = qfSKINPLUGINID;
    pipeline->pluginValue = qfSKINPIPELINEID;
    // A failure at lock, add or unlock destroys the half-built pipeline, and the function answers
    // null.
    if (!QfPipelineLock(pipeline) || !QfPipelineAddNodes(pipeline, nullptr, &skinAtomicNode, nullptr) ||
        !QfPipelineUnlock(pipeline)) {
        QfPipelineDestroy(pipeline);
        return nullptr;
    }
    return pipeline;
}

void DestroySkinPipeline(QfPipeline* pipeline) { QfPipelineDestroy(pipeline); }

}  // namespace

void QfSkinD3D9RendererHooksSet(const QfSkinD3D9RendererHooks* hooks) {
    rendererHooked = hooks != nullptr;
    // The hooks are copied, so the caller's struct need not outlive the call.
    rendererHooks = hooks ? *hooks : QfSkinD3D9RendererHooks{};
}

void QfSkinD3D9PipelineInstall(const D3DCAPS9* (*caps)(), bool sse) {
    capsSource = caps;
    blendWithSse = sse;
    // Only the create and destroy functions are installed here; the pipeline itself is built
    // later, when the skin plug-in calls them.
    QfSkinPipelineHooksInstalled = QfSkinPipelineHooks{CreateSkinPipeline, DestroySkinPipeline};
}

QfPipelineNodeDefinition* QfSkinD3D9AtomicNodeGet() { return &skinAtomicNode; }
const QfSkinD3D9Caps& QfSkinD3D9PipelineCaps() { return pipelineCaps; }
