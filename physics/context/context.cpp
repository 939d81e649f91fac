/*
 * Creates and takes down a physics context and keeps its table of caller-owned static volumes.
 * Create checks the settings, then builds the manager, the pipeline and the tables in that order.
 * Any failure records a refusal reason and destroys whatever was already built. Add and remove
 * keep staticUsed one past the highest filled slot and reuse nulled slots below it, and the walk
 * over the statics skips those null slots.
 */
#include "physics/context/context.h"

#include "graphics/core/memory/memory.h"
#include "physics/context/mgr.h"
#include "physics/pipeline/pipeline.h"
#include "physics/utils/aligned_memory.h"

namespace {

// Shared by all contexts and reset at the start of each create, so it describes only the most
// recent create.
QfpContextRefusal gLastRefusal = qfpCONTEXTREFUSEDNONE;

// Destroy checks each member for null, so a partly built context can be taken down here.
QfpContext* Refuse(QfpContext* context, QfpContextRefusal reason) {
    gLastRefusal = reason;
    if (context != nullptr) QfpContextDestroy(context);
    return nullptr;
}

} // namespace

QfpContextRefusal QfpContextLastRefusal() { return gLastRefusal; }

QfpContext* QfpContextCreate(QfpContextSettings* settings, float worldScale, const QfpBoundingBox* worldBox) {
    gLastRefusal = qfpCONTEXTREFUSEDNONE;
    // Word 0 is skipped; every other input word must be non-negative.
    for (std::int32_t word = 1; word < qfpSETTINGSINPUTS; ++word) {
        if (settings->words[word] < 0) return Refuse(nullptr, qfpCONTEXTREFUSEDSETTINGS);
    }
    // An island may never carry more rows than a batch solves: it would be
    // left out of every batch and freeze.
    if (settings->words[qfpSETTINGSISLANDROWS] > settings->words[qfpSETTINGSBATCHROWS]) {
        return Refuse(nullptr, qfpCONTEXTREFUSEDSETTINGS);
    }
    // Calloc zeroes the block, so members not yet built stay null for Refuse and Destroy.
    auto* context = static_cast<QfpContext*>(QfCalloc(1, sizeof(QfpContext), qfpMEMHINTOBJECT));
    if (context == nullptr) return Refuse(nullptr, qfpCONTEXTREFUSEDMEMORY);
    context->manager = QfpMgrCreate(settings, worldBox, worldScale, 0);
    if (context->manager == nullptr) return Refuse(context, qfpCONTEXTREFUSEDMANAGER);
    context->pipeline = QfpPipelineCreate(context, settings, worldScale);
    if (context->pipeline == nullptr) return Refuse(context, qfpCONTEXTREFUSEDPIPELINE);
    const auto statics = static_cast<std::size_t>(settings->words[qfpSETTINGSSTATICS]);
    const auto types = static_cast<std::size_t>(settings->words[qfpSETTINGSOBJTYPES]);
    // Zero-sized tables still get a block, so that null means failure.
    context->statics = static_cast<QfpVolume**>(QfCalloc(statics + 1, sizeof(QfpVolume*), qfpMEMHINTOBJECT));
    context->staticUserData = static_cast<void**>(QfCalloc(statics + 1, sizeof(void*), qfpMEMHINTOBJECT));
    context->objTypeTable =
        static_cast<std::uint32_t(*)[2]>(QfCalloc(types + 1, sizeof(std::uint32_t[2]), qfpMEMHINTOBJECT));
    if (context->statics == nullptr || context->staticUserData == nullptr || context->objTypeTable == nullptr) {
        return Refuse(context, qfpCONTEXTREFUSEDMEMORY);
    }
    // Capacities are stored only once every table has succeeded.
    context->staticCapacity = static_cast<std::int32_t>(statics);
    context->objTypeSlots = static_cast<std::int32_t>(types);
    return context;
}

// Each member is freed only when non-null, so a context refused midway can pass through here; the
// static volumes themselves are never freed.
std::int32_t QfpContextDestroy(QfpContext* context) {
    if (context->pipeline != nullptr) QfpPipelineDestroy(context->pipeline);
    if (context->manager != nullptr) QfpMgrDestroy(context->manager);
    if (context->statics != nullptr) QfFree(context->statics);
    if (context->staticUserData != nullptr) QfFree(context->staticUserData);
    if (context->objTypeTable != nullptr) QfFree(context->objTypeTable);
    QfFree(context);
    return 1;
}

QfpContext* QfpContextAddStaticVolume(QfpContext* context, QfpVolume* volume, void* userData) {
    // A null entry is a free slot: it cannot be added.
    if (volume == nullptr) return nullptr;
    std::int32_t slot = 0;
    while (slot < context->staticUsed && context->statics[slot] != nullptr) ++slot;
    if (slot >= context->staticCapacity) return nullptr;
    if (slot == context->staticUsed) ++context->staticUsed;
    context->statics[slot] = volume;
    context->staticUserData[slot] = userData;
    return context;
}

std::int32_t QfpContextRemoveStaticVolume(QfpContext* context, QfpVolume* volume) {
    if (volume == nullptr) return 0;
    for (std::int32_t slot = 0; slot < context->staticUsed; ++slot) {
        if (context->statics[slot] != volume) continue;
        context->statics[slot] = nullptr;
        context->staticUserData[slot] = nullptr;
        // Lowers the used count by one only when the top slot empties; free slots beneath it stay
        // counted.
        if (slot == context->staticUsed - 1) --context->staticUsed;
        return 1;
    }
    return 0;
}

QfpContext* QfpContextForAllStaticVolumes(QfpContext* context, QfpContextStaticCallback callback, void* data) {
    for (std::int32_t slot = 0; slot < context->staticUsed; ++slot) {
        QfpVolume* volume = context->statics[slot];
        // A null answer from the callback ends the walk early.
        if (volume != nullptr && callback(volume, data) == nullptr) break;
    }
    return context;
}

QfpMgr* QfpContextGetMgr(QfpContext* context) { return context->manager; }
QfpPipeline* QfpContextGetPipeline(QfpContext* context) { return context->pipeline; }
