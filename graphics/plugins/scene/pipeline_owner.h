#pragma once
// graphics/plugins/scene/ holds atomics, clumps, lights, camera rays, object
// pipelines and scene chunks.
//
// Internal to the scene plug-ins: extension 0x1F, the pipeline owner. An
// object whose pipeline belongs to a plug-in carries that plug-in's id and
// the pipeline's data word; reading it back lets the plug-in give the object
// its pipeline again (its claim callback). Each object kind's stream read
// clears its holder before the extensions and claims after them.
#include <cstdint>

struct QfPipeline;
struct QfPluginRegistry;
struct QfStream;

struct QfPipelineOwnerHolder {
    int32_t pluginId;  // 0: no owner read
    uint32_t value;    // the data word; 0 unless the sub-chunk held 8 bytes
};

// Holders of the material, atomic, world and world-sector reads.
extern QfPipelineOwnerHolder QfMaterialPipelineOwner;
extern QfPipelineOwnerHolder QfAtomicPipelineOwner;
extern QfPipelineOwnerHolder QfWorldPipelineOwner;
extern QfPipelineOwnerHolder QfWorldSectorPipelineOwner;

// 8 when the pipeline has an owner (plug-in id not 0), else 0.
int32_t QfPipelineOwnerGetSize(const QfPipeline* pipeline);
QfStream* QfPipelineOwnerWrite(QfStream* stream, const QfPipeline* pipeline);
QfStream* QfPipelineOwnerRead(QfStream* stream, int32_t length, QfPipelineOwnerHolder* holder);
// Runs the owner's claim callback for object when an id was read; clears the
// holder.
void QfPipelineOwnerClaim(QfPluginRegistry* registry, QfPipelineOwnerHolder* holder, void* object);
