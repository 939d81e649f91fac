// The solver's working records for one batch of islands: per-body Jacobian
// blocks (each group of four rows, one side, transposed), which group and
// island each block serves, the per-island windows the iteration kernel runs
// over, and the per-row working arrays of the two passes. All of it lives in
// the pipeline's solver areas for one batch; nothing survives it.
//
// Bodies are named by their batch position (the rows' body indices); groups
// are groups of four rows of the row block; blocks are stored body by body.
#pragma once

#include <cstddef>
#include <cstdint>

struct QfpScratchArea;

// One side of a group of four rows, transposed: linear x, y, z and angular
// x, y, z of the Jacobian, each over the four rows (lanes 0-3). After the
// right-hand-side kernel the block is pre-multiplied by the body's inverse
// square roots of mass and inertia.
struct alignas(16) QfpBodyBlock {
    float row[6][4];
};

// A group of four rows as the solver sees it: its two bodies (batch
// positions, -1 for none) and the slots of their blocks, counted from the
// island's first block (-1 for none).
struct QfpGroupBlocks {
    std::int32_t body[2];
    std::int32_t slot[2];
};

// One pass's per-row arrays (four floats per group, 16-byte aligned) and
// its per-island record of iterations used.
struct QfpMatrixCapPass {
    float* residual;
    float* multiplier;
    const float* lower;
    const float* upper;
    std::int32_t* iterations;
};

struct QfpSolverBatch {
    // Capacities the batch was laid out for.
    std::int32_t groupCapacity, bodyCapacity, islandCapacity;
    // What the block builder found.
    std::int32_t groupCount, bodyCount, islandCount, blockCount;
    QfpBodyBlock* blocks;               // body by body
    std::int32_t* blockGroup;           // per block: its group, counted from its island's first group
    std::int32_t* blockIsland;          // per block
    QfpGroupBlocks* groups;             // per group
    std::int32_t* bodyBlockCount;       // per body
    std::int32_t* bodyFirstBlock;       // per body, from the batch's first block
    std::int32_t* bodyIslandFirstBlock; // per body, from its island's first block
    std::int32_t* islandRows;           // per island: rows without padding
    std::int32_t* islandGroups;         // per island: groups (padded rows / 4)
    std::int32_t* islandFirstGroup;
    std::int32_t* islandBlockCount;
    std::int32_t* islandFirstBlock;
    std::int32_t* islandBodies;         // per island: its body count
    // Working arrays of the kernels: four floats per group.
    float* flagU;  // 1 where the multiplier differs from its upper bound
    float* flagL;  // 1 where it differs from its lower bound
    float* positionResidual;
    float* velocityResidual;
    std::int32_t* positionIterations;   // per island
    std::int32_t* velocityIterations;
    // An island of n rows may iterate on to smallIslandBudget / n^2 times
    // (at most qfpSMALLISLANDMOSTITERATIONS) when its share of the pass's
    // budget is fewer: an iteration of a small island costs little, and a
    // leaning stack of a few crates needs thousands of them to hold its
    // friction, while a pile's islands of hundreds of rows keep their
    // shares. 0: the shares alone.
    std::int32_t smallIslandBudget;
};
inline constexpr std::int32_t qfpSMALLISLANDMOSTITERATIONS = 10000;
// 6000 iterations for an island of 60 rows, 240 for one of 300.
inline constexpr std::int32_t qfpSMALLISLANDBUDGET = 21600000;

// Carves a batch for the given capacities from area (every array 16-byte
// aligned) and sets the counts to 0. Answers batch, or null when an array
// does not fit (it gets no start). An area without a base only measures.
QfpSolverBatch* QfpSolverBatchLayout(QfpSolverBatch* batch, QfpScratchArea* area, std::int32_t rows,
                                     std::int32_t bodies, std::int32_t islands);
// Bytes QfpSolverBatchLayout takes.
std::size_t QfpSolverBatchLayoutSize(std::int32_t rows, std::int32_t bodies, std::int32_t islands);
