// Extension 0x1F: who owns an object's pipeline.
#include "graphics/plugins/scene/pipeline_owner.h"

#include "graphics/core/pipelines/pipeline.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"

QfPipelineOwnerHolder QfMaterialPipelineOwner = {0, 0};
QfPipelineOwnerHolder QfAtomicPipelineOwner = {0, 0};
QfPipelineOwnerHolder QfWorldPipelineOwner = {0, 0};
QfPipelineOwnerHolder QfWorldSectorPipelineOwner = {0, 0};

int32_t QfPipelineOwnerGetSize(const QfPipeline* pipeline) {
    // Two 4-byte words, id then data word; a null pipeline or id 0 writes nothing.
    return pipeline && pipeline->pluginId != 0 ? 8 : 0;
}

QfStream* QfPipelineOwnerWrite(QfStream* stream, const QfPipeline* pipeline) {
    const int32_t words[2] = {pipeline->pluginId, pipeline->pluginValue};
    return QfStreamWriteInt32(stream, words, sizeof words);
}

QfStream* QfPipelineOwnerRead(QfStream* stream, int32_t length, QfPipelineOwnerHolder* holder) {
    // A record too short for an id names no owner; reading on would take the
    // next sub-chunk's bytes for one.
    if (length < 4) return stream;
    uint32_t words[2] = {0, 0};
    // Only an 8-byte record carries the data word. Any other length of 4 or more reads just the
    // id, and value stays 0.
    const size_t bytes = length == 8 ? 8 : 4;
    // On a failed read the answer is null and the holder keeps its earlier contents.
    if (!QfStreamRead32(stream, words, bytes)) return nullptr;
    holder->pluginId = static_cast<int32_t>(words[0]);
    holder->value = words[1];
    return stream;
}

void QfPipelineOwnerClaim(QfPluginRegistry* registry, QfPipelineOwnerHolder* holder, void* object) {
    if (holder->pluginId != 0) {
        // The stored data word goes to the callback registered for the owner's plug-in id.
        QfPluginRegistryCallClaimCallback(registry, holder->pluginId, object, holder->value);
    }
    *holder = QfPipelineOwnerHolder{0, 0};
}
