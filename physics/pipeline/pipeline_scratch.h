// Scratch planning of the simulation pipeline: the size of every working
// area from the context settings, and how the areas are carved from the two
// scratch blocks allocated once at creation. Block 2 holds what lives for a
// whole step or from step to step; block 1 is shared: areas whose lifetimes
// never overlap start at the same address. The settings' placement word
// (word 0) chooses which areas go to the shared block, one bit each.
//
// Every area is sized from the records of this build. Records of stages that
// keep pointers are sized by the pointer's width: an area sized for 32-bit
// records would run its last arrays past its end on a 64-bit build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/context/context_settings.h"

// Placement bits of settings word 0: the area lives in block 1 when set.
enum : std::uint32_t {
    qfpPLACEBUDGET = 0x01,     // row-budget workspace (alone)
    qfpPLACEPARTITION = 0x02,  // partition workspace (stack A)
    qfpPLACEFASTMOTION = 0x04, // fast-motion tables (stack A)
    qfpPLACEBATCH = 0x08,      // narrow-phase batch (stack A)
    qfpPLACESOLVER = 0x10,     // solver matrix and vector areas (stack B)
    qfpPLACEROWLISTS = 0x20,   // contact row lists (stack B)
    qfpPLACEFORCES = 0x40,     // contact force blocks (stack B)
};

// Bytes per unit of the records the areas hold whose own declarations belong
// to later stages (contacts, islands, batch units, union-find records,
// budget groups, warm-start entries). Each is the record's 32-bit size with
// every pointer it holds at this build's width, rounded up to 16.
struct QfpScratchUnits {
    std::size_t contact;         // a contact record
    std::size_t contactLink;     // a contact link of a flagged object
    std::size_t island;          // an island record
    std::size_t unionSet;        // a union-find set of the partition
    std::size_t partitionNode;   // the partition's node per object slot
    std::size_t budgetLink;      // a row-budget link node (four pointers)
    std::size_t budgetGroup;     // a row-budget group
    std::size_t loadEntry;       // a warm-start entry
    std::size_t batchScale;      // factor on the batch's 32-bit unit sizes
};
const QfpScratchUnits& QfpScratchUnitsGet();

// a rounded up to 16; the largest power of two not above c (1 for 0 and 1).
inline std::size_t QfpAlign16(std::size_t a) { return (a + 15) & ~std::size_t{15}; }
std::size_t QfpPowerOfTwoBelow(std::size_t c);

// The single sizes of the areas, in bytes (0 for a negative count).
std::size_t QfpSolverMatrixAreaSize(const QfpContextSettings* settings);
std::size_t QfpSolverVectorAreaSize(const QfpContextSettings* settings);
std::size_t QfpBatchSize(const QfpContextSettings* settings);
std::size_t QfpPartitionWorkspaceSize(const QfpContextSettings* settings);
std::size_t QfpRowBudgetWorkspaceSize(const QfpContextSettings* settings);
std::size_t QfpNormalLoadCacheSize(const QfpContextSettings* settings);
std::size_t QfpFastTablesSize(const QfpContextSettings* settings);

// Writes the shared areas' words (17, 18, 20-23, 25 and, with bit 0, 24) and
// answers block 1's size: the largest of the row-budget workspace (bit 0),
// the placed areas of stack A and those of stack B. -1 when a size does not
// fit a settings word.
std::int64_t QfpPipelineSharedScratchSize(QfpContextSettings* settings);
// Writes every area word (16-30) and answers both blocks together; block 2
// is the total less block 1. -1 when a size does not fit a settings word.
std::int64_t QfpPipelineScratchSize(QfpContextSettings* settings);

// An area being carved: arrays are taken from its start, each at a 16-byte
// boundary, while they fit; one that does not fit gets no start (null).
struct QfpScratchArea {
    std::uint8_t* base;
    std::size_t size;
    std::size_t used;
};
void* QfpScratchAreaTake(QfpScratchArea* area, std::size_t bytes);
