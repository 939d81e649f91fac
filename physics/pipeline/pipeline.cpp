/*
 * Builds and tears down the pipeline record and its scratch memory. QfpPipelineInit asks the
 * scratch planner for both block sizes, which also writes each area's byte size into settings
 * words 16-30, then allocates block 1 (shared) and block 2 (own). Place carves every area: block 2
 * areas one after another, and block 1 areas from three cursors that all start at that block's
 * beginning. The carved areas are handed to the batch, partition, fast-table, row-budget,
 * normal-load and solver layouts, whose records land in the pipeline. QfpPipelineCheckLayout
 * re-derives the placement rules afterwards, and QfpPipelineDestroy frees both blocks and the
 * record.
 */
#include "physics/pipeline/pipeline.h"

#include <cstring>

#include "graphics/core/memory/memory.h"
#include "physics/batch/batch_driver.h"
#include "physics/context/obj.h"
#include "physics/contact/contact.h"
#include "physics/pipeline/pipeline_solver_areas.h"
#include "physics/solverutils/processor_probe.h"
#include "physics/utils/aligned_memory.h"
#include "physics/warmstart/normal_load_cache.h"

namespace {

// Carves areas one after the other from a block, each at a 16-byte boundary.
struct Cursor {
    std::uint8_t* base;
    std::size_t used;
    // Rounds the cursor up to 16 before each area and checks no bound, so the block sizes planned
    // in pipeline_scratch.cpp must cover every Take. Example: with used at 20, Take(10) answers
    // base + 32 and leaves used at 42.
    std::uint8_t* Take(std::size_t bytes) {
        used = QfpAlign16(used);
        std::uint8_t* start = base + used;
        used += bytes;
        return start;
    }
};

// Maps a settings word to its slot in areas; words from qfpSETTINGSINPUTS up are the area sizes,
// and no range check happens here.
QfpPipelineArea& Area(QfpPipeline* p, int word) { return p->areas[word - qfpSETTINGSINPUTS]; }

// The word holds a byte count written by the scratch planner through Put, which only stores values
// from 0 to INT32_MAX.
std::size_t Size(const QfpContextSettings* s, int word) { return static_cast<std::size_t>(s->words[word]); }

// Places an area in block 1 (at the stack cursor) when its bit is set, else
// next in block 2; zeroed when asked.
std::uint8_t* Place(QfpPipeline* p, const QfpContextSettings* s, int word, bool shared, Cursor& stack,
                    Cursor& own, bool zero = false) {
    const std::size_t size = Size(s, word);
    std::uint8_t* start = shared ? stack.Take(size) : own.Take(size);
    // The recorded start and size are what the layouts below and QfpPipelineGetArea read back.
    Area(p, word) = {start, size};
    if (zero) std::memset(start, 0, size);
    return start;
}

} // namespace

QfpPipeline* QfpPipelineCreate(QfpContext* context, QfpContextSettings* settings, float worldScale) {
    // Zeroed record; when Init fails it has already released any blocks it took, so only the
    // record is freed here.
    auto* p = static_cast<QfpPipeline*>(QfCalloc(1, sizeof(QfpPipeline), qfpMEMHINTOBJECT));
    if (p == nullptr) return nullptr;
    if (QfpPipelineInit(p, context, settings, worldScale) == nullptr) {
        QfFree(p);
        return nullptr;
    }
    return p;
}

QfpPipeline* QfpPipelineInit(QfpPipeline* p, QfpContext* context, QfpContextSettings* settings, float worldScale) {
    // Both sizing calls write the area words 16-30 into settings, which every Place below reads. A
    // negative answer means a count or a size did not fit its word, and nothing is allocated yet.
    const std::int64_t shared = QfpPipelineSharedScratchSize(settings);
    const std::int64_t total = QfpPipelineScratchSize(settings);
    if (shared < 0 || total < 0) return nullptr;
    *p = QfpPipeline{};
    p->context = context;
    p->positionIterations = 100;
    p->velocityIterations = 300;
    // Off: the small islands of a falling pile, which do not converge,
    // would take it (2.7 to 6 times the step of a 200-body pit).
    p->velocitySmallIslandBudget = 0;
    // Linear thresholds scale with the world and angular ones do not: a worldScale of 2 gives a
    // rest speed of 0.2 and a rest acceleration of 4.
    p->restSpeed = 0.1f * worldScale;
    p->restSpin = 0.6f;
    p->restAcceleration = 2.0f * worldScale;
    p->restAngularAcceleration = 10000.0f;
    p->fastMotionFactor = 0.05f;
    p->timeOfImpactAdvance = 0.05f;
    p->timeOfImpactDepth = -0.16f;
    p->positionTolerance = 1e-5f;
    p->velocityTolerance = 1e-5f;
    p->warmStart = 1;
    p->worldScale = worldScale;
    // The probed kind goes through QfpPipelineSetProcessorKind so the kernels match it.
    p->processorKind = QfpPipelineGetProcessorKind();
    QfpPipelineSetProcessorKind(p, p->processorKind);
    p->placement = static_cast<std::uint32_t>(settings->words[qfpSETTINGSPLACEMENT]);
    p->fastMotionCapacity = settings->words[qfpSETTINGSFASTMOTION];
    p->objectSlots = settings->words[qfpSETTINGSOBJECTS];
    p->bodies = settings->words[qfpSETTINGSBODIES];
    p->batchRowLimit = settings->words[qfpSETTINGSBATCHROWS];
    p->islandRowLimit = settings->words[qfpSETTINGSISLANDROWS];
    // A batch must be able to take any island the row budget lets through,
    // or islands would stay frozen step after step.
    if (p->islandRowLimit > p->batchRowLimit && settings->words[qfpSETTINGSBATCHROWS] >= 0) return nullptr;
    p->sharedSize = static_cast<std::size_t>(shared);
    // Block 2 takes everything the total holds beyond block 1.
    p->ownSize = static_cast<std::size_t>(total - shared);
    // Blocks of 0 bytes still get an address, so every area has a start.
    p->shared = static_cast<std::uint8_t*>(QfpMemAlignedAlloc(p->sharedSize, 16, qfpMEMHINTSCRATCH));
    p->own = static_cast<std::uint8_t*>(QfpMemAlignedAlloc(p->ownSize, 16, qfpMEMHINTSCRATCH));
    // Either allocation failing releases both, leaving nothing allocated.
    if (p->shared == nullptr || p->own == nullptr) {
        QfpMemAlignedFree(p->shared);
        QfpMemAlignedFree(p->own);
        return nullptr;
    }
    const std::uint32_t bits = p->placement;
    const QfpContextSettings* s = settings;
    Cursor own{p->own, 0};
    // All three block-1 cursors start at offset 0, so stack A, the row budget and stack B overlap
    // one another; block 1 is sized as the largest of the three, and data in one does not survive
    // writes to another.
    Cursor stackA{p->shared, 0}, budget{p->shared, 0}, stackB{p->shared, 0};

    // 1. Lists that live from step to step: block 2.
    p->activeObjects = reinterpret_cast<QfpObj**>(Place(p, s, qfpSETTINGSAREAACTIVE, false, own, own, true));
    p->activeCapacity = s->words[qfpSETTINGSMAXACTIVE];
    p->pairs = reinterpret_cast<QfpRefPair*>(Place(p, s, qfpSETTINGSAREAPAIRS, false, own, own, true));
    p->pairCapacity = s->words[qfpSETTINGSPAIRS];
    p->joints = reinterpret_cast<QfpJoint**>(Place(p, s, qfpSETTINGSAREAJOINTS, false, own, own, true));
    p->jointCapacity = s->words[qfpSETTINGSJOINTSLOTS];
    // Zeroed area that QfpNormalLoadCacheCreate lays out further down.
    Place(p, s, qfpSETTINGSAREANORMALLOADS, false, own, own, true);
    // 2-7. Stack A in block 1 (batch, partition workspace, fast tables), with
    // the contact links, partition output and row budget between.
    Place(p, s, qfpSETTINGSAREABATCH, bits & qfpPLACEBATCH, stackA, own);
    Place(p, s, qfpSETTINGSAREALINKS, false, own, own);
    Place(p, s, qfpSETTINGSAREAPARTITION, bits & qfpPLACEPARTITION, stackA, own);
    Place(p, s, qfpSETTINGSAREAISLANDS, false, own, own, true);
    Place(p, s, qfpSETTINGSAREAFASTMOTION, bits & qfpPLACEFASTMOTION, stackA, own);
    // The budget has its own cursor, so in block 1 it starts at offset 0 alongside stack A and
    // stack B.
    Place(p, s, qfpSETTINGSAREABUDGET, bits & qfpPLACEBUDGET, budget, own);
    // 8-11. Contacts in block 2; stack B (row lists, solver areas, force blocks).
    p->contacts = Place(p, s, qfpSETTINGSAREACONTACTS, false, own, own, true);
    p->contactCapacity = s->words[qfpSETTINGSCONTACTS];
    // Row lists are zeroed once here, whichever block holds them.
    Place(p, s, qfpSETTINGSAREAROWLISTS, bits & qfpPLACEROWLISTS, stackB, own, true);
    Place(p, s, qfpSETTINGSAREAMATRIX, bits & qfpPLACESOLVER, stackB, own);
    Place(p, s, qfpSETTINGSAREAVECTOR, bits & qfpPLACESOLVER, stackB, own);
    p->forces = reinterpret_cast<QfpForceRecord*>(Place(p, s, qfpSETTINGSAREAFORCES, bits & qfpPLACEFORCES, stackB, own));

    const QfpPipelineArea& batchArea = Area(p, qfpSETTINGSAREABATCH);
    const QfpPipelineArea& links = Area(p, qfpSETTINGSAREALINKS);
    QfpScratchArea batchScratch{batchArea.start, batchArea.size, 0};
    // The batch carves its records from its own area and is handed the links area and the contact
    // count separately.
    QfpBatchLayout(&p->batch, &batchScratch, s, reinterpret_cast<QfpContactLink*>(links.start),
                   s->words[qfpSETTINGSCONTACTS]);
    const QfpPipelineArea& work = Area(p, qfpSETTINGSAREAPARTITION);
    const QfpPipelineArea& out = Area(p, qfpSETTINGSAREAISLANDS);
    QfpScratchArea workArea{work.start, work.size, 0}, outArea{out.start, out.size, 0};
    // Partition workspace and island output are two separate areas, sized by active objects,
    // object slots and joint slots.
    QfpPartitionLayout(&p->islands, &p->partition, &p->partitionNodes, &workArea, &outArea,
                       s->words[qfpSETTINGSMAXACTIVE], s->words[qfpSETTINGSOBJECTS], s->words[qfpSETTINGSJOINTSLOTS]);
    const QfpPipelineArea& fast = Area(p, qfpSETTINGSAREAFASTMOTION);
    QfpScratchArea fastArea{fast.start, fast.size, 0};
    // The layout's answer is not kept; QfpPipelineCheckLayout verifies that each table lies inside
    // this area.
    QfpPipelineLayoutFastTables(&p->fastTables, &fastArea, Size(s, qfpSETTINGSFASTMOTION), Size(s, qfpSETTINGSOBJECTS));
    const QfpPipelineArea& rows = Area(p, qfpSETTINGSAREABUDGET);
    QfpScratchArea rowArea{rows.start, rows.size, 0};
    QfpRowBudgetLayout(&p->budget, &rowArea, Size(s, qfpSETTINGSBODIES), Size(s, qfpSETTINGSJOINTSLOTS),
                       Size(s, qfpSETTINGSOBJECTS));
    const QfpPipelineArea& loads = Area(p, qfpSETTINGSAREANORMALLOADS);
    QfpScratchArea loadArea{loads.start, loads.size, 0};
    // Null when the cache does not fit its area, which fails Init below.
    p->normalLoads = QfpNormalLoadCacheCreate(&loadArea, s->words[qfpSETTINGSCONTACTS]);
    const QfpPipelineArea& matrix = Area(p, qfpSETTINGSAREAMATRIX);
    const QfpPipelineArea& vector = Area(p, qfpSETTINGSAREAVECTOR);
    QfpScratchArea matrixArea{matrix.start, matrix.size, 0}, vectorArea{vector.start, vector.size, 0};
    // Only whether the solver layout fit is kept; its records are written into p->solver.
    const bool solverSound = QfpPipelineLayoutSolverAreas(&p->solver, &matrixArea, &vectorArea, s) != nullptr;
    // Every contact slot writes its solve's forces into its own block.
    auto* contacts = reinterpret_cast<QfpContact*>(p->contacts);
    // Contact slot i gets force record i; the forces area holds one record per contact, so both
    // run to contactCapacity.
    for (std::int32_t i = 0; i < p->contactCapacity; ++i) contacts[i].force = &p->forces[i];
    // Failure frees both blocks but not the record, which belongs to the caller or to
    // QfpPipelineCreate.
    if (!solverSound || p->normalLoads == nullptr) {
        QfpMemAlignedFree(p->shared);
        QfpMemAlignedFree(p->own);
        return nullptr;
    }
    return p;
}

void QfpPipelineSetProcessorKind(QfpPipeline* pipeline, std::int32_t kind) {
    // Any kind other than SSE is stored as the scalar kind; kernels.passes is the same island pass
    // for both, and only rhs and solve differ.
    const bool sse = kind == qfpPROCESSORSSE;
    pipeline->processorKind = sse ? qfpPROCESSORSSE : qfpPROCESSORX87;
    pipeline->kernels.rhs = sse ? QfpMatrixCapRhsSSE : QfpMatrixCapRhsX87;
    pipeline->kernels.solve = sse ? QfpMatrixCapSolveSSE : QfpMatrixCapSolveX87;
    pipeline->kernels.passes = QfpMatrixCapSolveIslands;
}

void QfpPipelineSetTimeStep(QfpPipeline* pipeline, float dt) { pipeline->timeStep = dt; }

void QfpPipelineSetGravity(QfpPipeline* pipeline, const QfVector3* gravity) { pipeline->gravity = *gravity; }

std::int32_t QfpPipelineDestroy(QfpPipeline* pipeline) {
    QfpMemAlignedFree(pipeline->shared);
    QfpMemAlignedFree(pipeline->own);
    // The record goes to QfFree, matching the QfCalloc in QfpPipelineCreate.
    QfFree(pipeline);
    return 1;
}

const QfpPipelineArea* QfpPipelineGetArea(const QfpPipeline* pipeline, std::int32_t word) {
    // Words outside the area range answer null.
    if (word < qfpSETTINGSINPUTS || word >= qfpSETTINGSWORDS) return nullptr;
    return &pipeline->areas[word - qfpSETTINGSINPUTS];
}

namespace {

bool Inside(const void* start, std::size_t bytes, const std::uint8_t* base, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(start);
    // True when [start, start + bytes) lies in [base, base + size); a zero-byte range may start
    // exactly at the block's end, as an empty area placed last does.
    return p >= base && p <= base + size && bytes <= static_cast<std::size_t>(base + size - p);
}

bool ArrayInside(const void* start, std::size_t bytes, const QfpPipelineArea& area) {
    // Arrays must also have a non-null, 16-aligned start.
    return start != nullptr && reinterpret_cast<std::uintptr_t>(start) % 16 == 0 &&
           Inside(start, bytes, area.start, area.size);
}

} // namespace

std::int32_t QfpPipelineCheckLayout(const QfpPipeline* p) {
    // Each area must be 16-aligned and inside block 1 or block 2; block 1 areas overlap one
    // another by design, so only block 2 areas are tested for overlap.
    for (std::int32_t word = qfpSETTINGSINPUTS; word < qfpSETTINGSWORDS; ++word) {
        const QfpPipelineArea& a = p->areas[word - qfpSETTINGSINPUTS];
        if (reinterpret_cast<std::uintptr_t>(a.start) % 16 != 0) return 0;
        const bool inShared = Inside(a.start, a.size, p->shared, p->sharedSize) && a.size <= p->sharedSize;
        const bool inOwn = Inside(a.start, a.size, p->own, p->ownSize);
        if (!inShared && !inOwn) return 0;
        // Areas of block 2 never overlap one another.
        if (!inOwn || a.size == 0) continue;
        for (std::int32_t other = word + 1; other < qfpSETTINGSWORDS; ++other) {
            const QfpPipelineArea& b = p->areas[other - qfpSETTINGSINPUTS];
            if (b.size == 0 || !Inside(b.start, b.size, p->own, p->ownSize)) continue;
            // Half-open ranges: a at [0, 32) and b at [32, 48) give 32 < 32 false, so touching
            // areas pass.
            if (a.start < b.start + b.size && b.start < a.start + a.size) return 0;
        }
    }
    const QfpPipelineArea& fast = p->areas[qfpSETTINGSAREAFASTMOTION - qfpSETTINGSINPUTS];
    // Table entries run from 1 to the capacity.
    const std::size_t E = static_cast<std::size_t>(p->fastMotionCapacity) + 1;
    const QfpFastTables& t = p->fastTables;
    if (!ArrayInside(t.objects, sizeof(QfpObj*) * E, fast) || !ArrayInside(t.positions, sizeof(QfpVector4) * E, fast) ||
        !ArrayInside(t.orientations, sizeof(QfQuat) * E, fast) ||
        !ArrayInside(t.sweeps, sizeof(QfpBoundingBox) * E, fast) || !ArrayInside(t.remaining, sizeof(float) * E, fast)) {
        return 0;
    }
    const QfpPipelineArea& rows = p->areas[qfpSETTINGSAREABUDGET - qfpSETTINGSINPUTS];
    const QfpRowBudgetWorkspace& w = p->budget;
    const std::size_t O = static_cast<std::size_t>(p->objectSlots), B = static_cast<std::size_t>(p->bodies);
    const std::size_t J = static_cast<std::size_t>(p->jointCapacity);
    // Each budget array is checked at the same counts QfpRowBudgetLayout used: bodies, joint slots
    // and object slots.
    const bool budgetSound = ArrayInside(w.links, sizeof(QfpBudgetLink) * B, rows) &&
                             ArrayInside(w.joints, sizeof(QfpJoint*) * J, rows) &&
                             ArrayInside(w.groups, QfpScratchUnitsGet().budgetGroup * O, rows) &&
                             ArrayInside(w.groupOfSlot, sizeof(std::int32_t) * O, rows);
    const QfpPipelineArea& loads = p->areas[qfpSETTINGSAREANORMALLOADS - qfpSETTINGSINPUTS];
    const QfpNormalLoadCache* cache = p->normalLoads;
    // The cache record, its buckets and, when it has any, its entries must lie in the normal-load
    // area; an entry capacity of 0 needs no entries array.
    const bool loadsSound = cache != nullptr && ArrayInside(cache, sizeof *cache, loads) &&
                            ArrayInside(cache->buckets, sizeof(QfpNormalLoadEntry*) * cache->bucketCount, loads) &&
                            (cache->entryCapacity == 0 ||
                             ArrayInside(cache->entries, sizeof(QfpNormalLoadEntry) * cache->entryCapacity, loads));
    // The fast tables' per-slot index array is checked last, at one 16-bit index per object slot.
    return budgetSound && loadsSound && ArrayInside(t.tableIndex, sizeof(std::uint16_t) * O, fast) ? 1 : 0;
}
