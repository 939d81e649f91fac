// The layouts of the pipeline's working areas whose records are kept here:
// the fast-motion tables and the row-budget workspace. Each carves its arrays
// from an area (QfpScratchArea), every start at a 16-byte boundary; the
// same carving, run over an area with no base, measures the area, so that a
// size and its layout cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/pipeline/pipeline_scratch.h"
#include "physics/utils/physics_math.h"
#include "physics/volume/volume.h"

struct QfpObj;
struct QfpJoint;

// What the fast-motion pass keeps per step: the fast objects (capacity + 1
// entries, null-terminated), each fast part's saved position and
// orientation, its sweep box and remaining time, and a 16-bit table index per
// object slot. Parts take table entries 1 to capacity (index 0 marks an
// object that is not fast), so the per-entry arrays hold capacity + 1.
struct QfpFastTables {
    QfpObj** objects;
    QfpVector4* positions;
    QfQuat* orientations;
    QfpBoundingBox* sweeps;
    float* remaining;
    std::uint16_t* tableIndex;
};

// The row budget's workspace: a group per object slot, the group of each
// slot, a link node (four pointers) per rigid body, and its joint list.
struct QfpBudgetLink {
    void* words[4];
};
struct QfpRowBudgetWorkspace {
    std::uint8_t* groups;  // QfpScratchUnitsGet().budgetGroup bytes each
    std::int32_t* groupOfSlot;
    QfpBudgetLink* links;
    QfpJoint** joints;
};

// Carve from area; answer out, or null when an array does not fit (arrays
// that fit keep their starts, the rest are null).
QfpFastTables* QfpPipelineLayoutFastTables(QfpFastTables* out, QfpScratchArea* area, std::size_t capacity,
                                           std::size_t objects);
QfpRowBudgetWorkspace* QfpRowBudgetLayout(QfpRowBudgetWorkspace* out, QfpScratchArea* area, std::size_t bodies,
                                          std::size_t jointSlots, std::size_t objects);
std::size_t QfpFastTablesLayoutSize(std::size_t capacity, std::size_t objects);
std::size_t QfpRowBudgetLayoutSize(std::size_t bodies, std::size_t jointSlots, std::size_t objects);
