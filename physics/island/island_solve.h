// The island solve: the step's islands in batches of bounded row count, each
// batch collecting its bodies (external forces folded into their
// accumulators on the way), building the rows of its joints and contacts,
// running the solver phases and moving the bodies by the displacements and
// velocities found. Resting islands take part in the batching with their
// row count but build nothing and move nothing.
#pragma once

#include <cstdint>

struct QfpForceRecord;
struct QfpPipeline;
struct QfpRowBlock;
struct QfpSolverBatch;

// Island flag (beside the partition's): left unsolved by the batching this
// step, so neither integrated, updated nor rest-tested.
inline constexpr std::uint32_t qfpISLANDUNSOLVED = 0x2;

// A run of consecutive islands of the pipeline's island list.
struct QfpIslandBatch {
    std::int32_t firstIsland;
    std::int32_t islandCount;
};

// Empties the body-index list, then solves the islands batch by batch in
// list order; a batch takes islands while their row counts (in blocks of
// four rows) add up to at most the batch row limit. An island that does not
// fit a batch alone stops the loop: it and every later island stay unsolved
// this step (counted in the pipeline's stats). The collected bodies are the
// first pipeline->solvedBodyCount entries of the body-index list. Answers
// pipeline.
QfpPipeline* QfpPipelineSolveIslands(QfpPipeline* pipeline);
// Solves one batch; its bodies are appended to the body-index list. Answers
// the number of bodies it collected.
std::int32_t QfpIslandSolveBatch(QfpPipeline* pipeline, const QfpIslandBatch* batch);
// Empties the row block and the force-record list.
void QfpIslandSolveReset(QfpRowBlock* rows, std::int32_t* forceCount);
// Sets the solver's output counts to the row block's groups and clears the
// per-island iteration records.
void QfpSolverOutputReset(QfpSolverBatch* batch, const QfpRowBlock* rows);
