// A physics context: one physics world as the game sees it. It owns the
// world manager (objects, joints, rigid bodies) and the pipeline that steps
// it, and keeps a small table of static volumes (world geometry that never
// moves), which stay owned by the caller. Every capacity is fixed at
// creation from a settings record; nothing grows later.
#pragma once

#include <cstdint>

#include "physics/context/context_settings.h"
#include "physics/utils/physics_math.h"

struct QfpMgr;
struct QfpPipeline;
struct QfpVolume;

struct QfpContext {
    QfpMgr* manager;
    QfpPipeline* pipeline;
    QfpVolume** statics;  // null: a free slot
    std::int32_t staticUsed;  // one past the highest slot filled and not released from the top
    std::int32_t staticCapacity;
    void** staticUserData;  // beside each static volume
    std::int32_t objTypeSlots;
    std::uint32_t (*objTypeTable)[2];  // zeroed, read by nothing here
};

// Why the last QfpContextCreate answered null (tests and debug output read it).
enum QfpContextRefusal : std::int32_t {
    qfpCONTEXTREFUSEDNONE = 0,
    qfpCONTEXTREFUSEDSETTINGS,  // a negative capacity, or an island row limit above the batch row limit
    qfpCONTEXTREFUSEDMANAGER,   // the world manager refused the settings or its block failed
    qfpCONTEXTREFUSEDPIPELINE,  // the pipeline's scratch did not fit or failed
    qfpCONTEXTREFUSEDMEMORY,    // a table of the context failed
};
QfpContextRefusal QfpContextLastRefusal();

// Builds the manager (the far field over worldBox), the pipeline (writing
// settings words 16-30), the static-volume and user-data tables (word 9
// entries) and the object-type slot table (word 1 entries). Null, with
// everything built so far taken down, when the settings are refused or an
// allocation fails.
QfpContext* QfpContextCreate(QfpContextSettings* settings, float worldScale, const QfpBoundingBox* worldBox);
// Destroys the pipeline, the manager and the tables; the static volumes are
// the caller's. Answers 1.
std::int32_t QfpContextDestroy(QfpContext* context);
// Takes the first free slot below the used count, or the slot at it. Null,
// nothing changed, when the table is full or the volume is null.
QfpContext* QfpContextAddStaticVolume(QfpContext* context, QfpVolume* volume, void* userData);
// 1 when the volume was in the table, else 0 (and 0 for null).
std::int32_t QfpContextRemoveStaticVolume(QfpContext* context, QfpVolume* volume);
// callback(volume, data) per occupied slot below the used count, in slot
// order, until a call answers null. Answers context.
using QfpContextStaticCallback = QfpVolume* (*)(QfpVolume* volume, void* data);
QfpContext* QfpContextForAllStaticVolumes(QfpContext* context, QfpContextStaticCallback callback, void* data);
QfpMgr* QfpContextGetMgr(QfpContext* context);
QfpPipeline* QfpContextGetPipeline(QfpContext* context);
