/*
 * Plans the pipeline's scratch from the counts in the settings: each area's byte size is computed
 * from those counts and stored back in its settings word, and the block sizes are derived from
 * those words. QfpPipelineSharedScratchSize writes the areas that may live in block 1 and answers
 * the largest of the three overlapping groups there. QfpPipelineScratchSize calls it first, writes
 * the remaining areas and adds up both blocks. Counts that are negative or too large, and sizes
 * over INT32_MAX, answer -1. QfpScratchAreaTake is the carving step the layouts share.
 */
#include "physics/pipeline/pipeline_scratch.h"

#include <algorithm>
#include <climits>

#include "physics/budget/row_budget.h"
#include "physics/context/force_record.h"
#include "physics/context/obj.h"
#include "physics/batch/batch_driver.h"
#include "physics/contact/contact.h"
#include "physics/partition/partition.h"
#include "physics/pipeline/pipeline_layout.h"
#include "physics/pipeline/pipeline_solver_areas.h"
#include "physics/warmstart/normal_load_cache.h"

namespace {

constexpr std::size_t kPointer = sizeof(void*);

// The twelve counts the planner reads, and whether all of them were in range.
struct Symbols {
    std::size_t O, J, A, B, Jr, P, C, R, N12, N13, N14, F;
    bool ok;
};

// Counts above this are refused: far beyond any world (objects stop at
// 1023, and most entries take 16 bytes or more of an area whose size is a
// 32-bit word), and small enough that the stages' layouts may double and
// round them in 32-bit arithmetic.
constexpr std::int32_t kMostEntries = INT32_MAX / 16;

std::size_t Word(const QfpContextSettings* s, int word, bool* ok) {
    const std::int32_t v = s->words[word];
    // A count out of range reads as 0 and clears ok, so one bad word fails the whole plan; -1, for
    // instance, reads as 0.
    if (v < 0 || v > kMostEntries) *ok = false;
    return v < 0 || v > kMostEntries ? 0 : static_cast<std::size_t>(v);
}

Symbols Read(const QfpContextSettings* s) {
    Symbols y{};
    y.ok = true;
    y.O = Word(s, qfpSETTINGSOBJECTS, &y.ok);
    y.J = Word(s, qfpSETTINGSJOINTSLOTS, &y.ok);
    y.A = Word(s, qfpSETTINGSMAXACTIVE, &y.ok);
    y.B = Word(s, qfpSETTINGSBODIES, &y.ok);
    y.Jr = Word(s, qfpSETTINGSJOINTS, &y.ok);
    y.P = Word(s, qfpSETTINGSPAIRS, &y.ok);
    y.C = Word(s, qfpSETTINGSCONTACTS, &y.ok);
    y.R = Word(s, qfpSETTINGSBATCHROWS, &y.ok);
    y.N12 = Word(s, qfpSETTINGSNARROW0, &y.ok);
    y.N13 = Word(s, qfpSETTINGSNARROW1, &y.ok);
    y.N14 = Word(s, qfpSETTINGSNARROW2, &y.ok);
    y.F = Word(s, qfpSETTINGSFASTMOTION, &y.ok);
    return y;
}

std::size_t al(std::size_t x) { return QfpAlign16(x); }

bool Put(QfpContextSettings* s, int word, std::size_t bytes) {
    // Refuses a size over INT32_MAX and leaves the word as it was.
    if (bytes > INT32_MAX) return false;
    s->words[word] = static_cast<std::int32_t>(bytes);
    return true;
}

} // namespace

const QfpScratchUnits& QfpScratchUnitsGet() {
    // Built once on the first call; each record size is rounded up to 16, so arrays of them keep
    // every element 16-aligned. The last unit is a quarter of a pointer's size.
    static const QfpScratchUnits units = {
        QfpAlign16(sizeof(QfpContact)),
        QfpAlign16(sizeof(QfpContactLink)),
        QfpAlign16(sizeof(QfpIsland)),
        QfpAlign16(sizeof(QfpPartitionSet)),
        QfpAlign16(sizeof(QfpPartitionNode)),
        QfpAlign16(sizeof(QfpRowBudgetNode)),
        QfpAlign16(sizeof(QfpRowGroup)),
        QfpAlign16(sizeof(QfpNormalLoadEntry)),
        kPointer / 4,
    };
    return units;
}

std::size_t QfpPowerOfTwoBelow(std::size_t c) {
    std::size_t p = 1;
    while (p * 2 <= c) p *= 2;
    return p;
}

std::size_t QfpSolverMatrixAreaSize(const QfpContextSettings* settings) {
    const Symbols y = Read(settings);
    // Bad counts answer 0 here; QfpPipelineSharedScratchSize rejects them before any area size is
    // used.
    if (!y.ok) return 0;
    // K counts constraints: joint rows plus contacts.
    const std::size_t K = y.Jr + y.C;
    // Per-body and per-constraint index and pointer tables take a pointer each;
    // never less than the island solve's records take.
    const std::size_t planned = 2 * (3 * al(kPointer * y.A) + 128 * y.R + al(48 * y.B) + al(32 * y.B) +
                                     al(kPointer * K)) +
                                al(4 * (4 * y.R / 3)) + al(64 * K) + 256 * y.R + al(2 * kPointer * K);
    return std::max(planned, QfpPipelineSolverMatrixSize(settings));
}

std::size_t QfpSolverVectorAreaSize(const QfpContextSettings* settings) {
    const Symbols y = Read(settings);
    if (!y.ok) return 0;
    const std::size_t planned = 272 * y.R + 128 * (4 * y.R / 3) + 4 * al(4 * y.B) + 4 * al(8 * y.R) + al(kPointer * y.A);
    return std::max(planned, QfpPipelineSolverVectorSize(settings));
}

std::size_t QfpBatchSize(const QfpContextSettings* settings) {
    const Symbols y = Read(settings);
    if (!y.ok) return 0;
    // Read only screens the counts; the size is the batch layout's own measure.
    return QfpBatchLayoutSize(settings);
}

std::size_t QfpPartitionWorkspaceSize(const QfpContextSettings* settings) {
    const Symbols y = Read(settings);
    if (!y.ok) return 0;
    const QfpScratchUnits& u = QfpScratchUnitsGet();
    // Union sets per active object and nodes per object slot, plus 48 fixed bytes.
    return al(u.unionSet * y.A) + al(u.partitionNode * y.O) + 48;
}

std::size_t QfpRowBudgetWorkspaceSize(const QfpContextSettings* settings) {
    const Symbols y = Read(settings);
    if (!y.ok) return 0;
    return QfpRowBudgetLayoutSize(y.B, y.J, y.O);
}

std::size_t QfpNormalLoadCacheSize(const QfpContextSettings* settings) {
    const Symbols y = Read(settings);
    if (!y.ok) return 0;
    // The record, a bucket pointer per bucket and the entries, as laid out.
    return QfpNormalLoadCacheLayoutSize(static_cast<std::int32_t>(y.C));
}

std::size_t QfpFastTablesSize(const QfpContextSettings* settings) {
    const Symbols y = Read(settings);
    if (!y.ok) return 0;
    return QfpFastTablesLayoutSize(y.F, y.O);
}

std::int64_t QfpPipelineSharedScratchSize(QfpContextSettings* s) {
    const Symbols y = Read(s);
    if (!y.ok) return -1;
    // A set placement bit puts that area in block 1.
    const auto placed = static_cast<std::uint32_t>(s->words[qfpSETTINGSPLACEMENT]);
    const std::size_t forces = sizeof(QfpForceRecord) * y.C;
    bool ok = Put(s, qfpSETTINGSAREAMATRIX, QfpSolverMatrixAreaSize(s)) &&
              Put(s, qfpSETTINGSAREAVECTOR, QfpSolverVectorAreaSize(s)) &&
              Put(s, qfpSETTINGSAREABATCH, QfpBatchSize(s)) &&
              Put(s, qfpSETTINGSAREAROWLISTS, 16 * y.C + al(4 * y.C)) && Put(s, qfpSETTINGSAREAFORCES, forces) &&
              Put(s, qfpSETTINGSAREAFASTMOTION, QfpFastTablesSize(s)) &&
              Put(s, qfpSETTINGSAREAPARTITION, QfpPartitionWorkspaceSize(s));
    // The budget word is written here only when it goes to block 1; QfpPipelineScratchSize writes
    // it in every case.
    if (placed & qfpPLACEBUDGET) ok = ok && Put(s, qfpSETTINGSAREABUDGET, QfpRowBudgetWorkspaceSize(s));
    // The && chain stops at the first refused Put, leaving later words as they were.
    if (!ok) return -1;
    const auto w = [s](int word) { return static_cast<std::int64_t>(s->words[word]); };
    // Stacks A and B and the budget each start at block 1's offset 0, so the block needs only the
    // largest: A = 1000, B = 3000 and budget = 500 give 3000.
    std::int64_t stackA = 0, stackB = 0, alone = 0;
    if (placed & qfpPLACEBATCH) stackA += w(qfpSETTINGSAREABATCH);
    if (placed & qfpPLACEPARTITION) stackA += w(qfpSETTINGSAREAPARTITION);
    if (placed & qfpPLACEFASTMOTION) stackA += w(qfpSETTINGSAREAFASTMOTION);
    if (placed & qfpPLACESOLVER) stackB += w(qfpSETTINGSAREAMATRIX) + w(qfpSETTINGSAREAVECTOR);
    if (placed & qfpPLACEROWLISTS) stackB += w(qfpSETTINGSAREAROWLISTS);
    if (placed & qfpPLACEFORCES) stackB += w(qfpSETTINGSAREAFORCES);
    if (placed & qfpPLACEBUDGET) alone = w(qfpSETTINGSAREABUDGET);
    return std::max({stackA, stackB, alone});
}

std::int64_t QfpPipelineScratchSize(QfpContextSettings* s) {
    const std::int64_t shared = QfpPipelineSharedScratchSize(s);
    // Planning block 1 first also writes its area words, which the loop over areas below reads.
    if (shared < 0) return -1;
    // The counts already passed the range check inside the shared-size call.
    const Symbols y = Read(s);
    const QfpScratchUnits& u = QfpScratchUnitsGet();
    const auto placed = static_cast<std::uint32_t>(s->words[qfpSETTINGSPLACEMENT]);
    const bool ok = Put(s, qfpSETTINGSAREAACTIVE, al(kPointer * y.A)) &&
                    Put(s, qfpSETTINGSAREACONTACTS, u.contact * y.C) &&
                    Put(s, qfpSETTINGSAREABUDGET, QfpRowBudgetWorkspaceSize(s)) &&
                    Put(s, qfpSETTINGSAREAISLANDS, al(kPointer * y.J) + al(u.island * y.A) + al(kPointer * y.A)) &&
                    Put(s, qfpSETTINGSAREAPAIRS, al(sizeof(QfpRefPair) * y.P)) &&
                    Put(s, qfpSETTINGSAREAJOINTS, al(kPointer * y.J)) &&
                    Put(s, qfpSETTINGSAREANORMALLOADS, QfpNormalLoadCacheSize(s)) &&
                    Put(s, qfpSETTINGSAREALINKS, al(u.contactLink * y.C));
    if (!ok) return -1;
    const auto w = [s](int word) { return static_cast<std::int64_t>(s->words[word]); };
    // Total = block 1, plus the areas that always go to block 2, plus each block-1-eligible area
    // whose bit is clear.
    std::int64_t total = shared;
    for (int word : {qfpSETTINGSAREAACTIVE, qfpSETTINGSAREACONTACTS, qfpSETTINGSAREAISLANDS, qfpSETTINGSAREAPAIRS,
                     qfpSETTINGSAREAJOINTS, qfpSETTINGSAREANORMALLOADS, qfpSETTINGSAREALINKS}) {
        total += w(word);
    }
    const struct {
        std::uint32_t bit;
        int word;
    } areas[] = {{qfpPLACESOLVER, qfpSETTINGSAREAMATRIX},     {qfpPLACESOLVER, qfpSETTINGSAREAVECTOR},
                 {qfpPLACEBATCH, qfpSETTINGSAREABATCH},       {qfpPLACEROWLISTS, qfpSETTINGSAREAROWLISTS},
                 {qfpPLACEFORCES, qfpSETTINGSAREAFORCES},     {qfpPLACEFASTMOTION, qfpSETTINGSAREAFASTMOTION},
                 {qfpPLACEBUDGET, qfpSETTINGSAREABUDGET},     {qfpPLACEPARTITION, qfpSETTINGSAREAPARTITION}};
    for (const auto& a : areas) {
        if (!(placed & a.bit)) total += w(a.word);
    }
    return total;
}

void* QfpScratchAreaTake(QfpScratchArea* area, std::size_t bytes) {
    const std::size_t start = QfpAlign16(area->used);
    // Example: used 20, bytes 8 and size 64 give start 32 and used 40; with size 36, 8 > 4 refuses
    // and used stays 20. The subtraction keeps start + bytes from wrapping.
    if (start > area->size || bytes > area->size - start) return nullptr;
    area->used = start + bytes;
    // A null base measures: used advances as in carving, but the answer is null.
    return area->base != nullptr ? area->base + start : nullptr;
}
