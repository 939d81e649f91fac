// The row budget: before any row is built, count for every rigid body the
// constraint rows its joints and contacts will need, and keep every island
// within the island row limit (a number of blocks of four rows, since every
// constraint is padded to a multiple of four rows). A contact with n points
// has 3n rows, (3n + 3) / 4 blocks; a joint with r rows (r + 3) / 4.
//
// A body's counts live in its pipeline words 1 and 2 (word 0 carries its
// batch position during the solve): joint blocks and blocks (joint plus
// contact blocks), rows, and its position in its row group's body list.
//
// Row groups are the working records of an island's split: one per object,
// merged along joints; the group at the lower address survives a merge.
#pragma once

#include <cstdint>

struct QfpContact;
struct QfpDyn;
struct QfpIsland;
struct QfpJoint;
struct QfpObj;
struct QfpRef;

// A node of a group's body list (a pipeline link node).
struct QfpRowBudgetNode {
    QfpRowBudgetNode* next;
    QfpRowBudgetNode* previous;
    QfpDyn* body;
    QfpObj* object;
};

struct QfpRowGroup {
    QfpObj* firstObject;
    QfpRowGroup* parent;        // null for a root
    QfpRowBudgetNode* tail;     // of the body list
    std::int32_t remaining;     // island row limit less the blocks of the group's bodies
    QfpRowBudgetNode* head;     // of the body list
    std::int32_t contactCount;
    std::int32_t contactBlocks; // the allowed points per contact once the group is complete
    std::int32_t totalBlocks;   // of the group's bodies
    std::int32_t jointCount;
    std::int32_t objectCount;
    std::int32_t contactRows;
    QfpIsland* island;          // the island the group becomes
};

// A body's counts.
struct QfpRowBudgetCounts {
    std::uint16_t jointBlocks;
    std::uint16_t blocks;  // joint and contact blocks
    std::uint16_t rows;
    std::uint16_t position;  // in its group's body list (its bin is always 0)
};
QfpRowBudgetCounts QfpRowBudgetGetCounts(const QfpDyn* body);
void QfpRowBudgetSetCounts(QfpDyn* body, const QfpRowBudgetCounts* counts);

// Blocks of four rows that r rows take.
inline std::int32_t QfpRowBudgetBlocks(std::int32_t rows) { return (rows + 3) / 4; }
// The rigid body of a joint or contact end that counts (a part with a body:
// not static, and its object active), else null.
QfpDyn* QfpRowBudgetEndBody(const QfpRef* end);

// Rows a joint may need this step: one per locked axis of its definition,
// its drive rows and its possible limit rows.
std::int32_t QfpConstraintsCountJointRows(const QfpJoint* joint, std::int32_t countOnly);

// Walks the body list: positions from 0, the bodies' blocks summed into the
// total and the remaining capacity set to limit - total. False when the
// total exceeds limit.
bool QfpRowGroupRecount(QfpRowGroup* group, std::int32_t limit);
// True, and *snapshot lowered by blocks, when blocks fit into *snapshot.
bool QfpRowGroupReserve(QfpRowGroup* group, std::int32_t* snapshot, QfpDyn* body, std::int32_t blocks);
// The group at the lower address takes the other's counts and body list and
// becomes its parent. Answers the survivor.
QfpRowGroup* QfpRowGroupMerge(QfpRowGroup* a, QfpRowGroup* b);
// True when the bodies of the higher group fit, one by one, into the lower
// group's remaining capacity.
bool QfpRowGroupsFit(const QfpRowGroup* a, const QfpRowGroup* b);
// The root of a group (following parents).
QfpRowGroup* QfpRowGroupRoot(QfpRowGroup* group);

// Counting for one island: every body's counts from its joints (objects' own
// joints, then the island's) and contacts. Answers the island's block total;
// *overloaded is set when a body's blocks exceed limit.
std::int32_t QfpRowBudgetCountIsland(QfpIsland* island, std::int32_t limit, bool* overloaded);
// Trimming an overloaded island: every contact touching a body over the
// limit keeps only its deepest point while the body's joint blocks and one
// block per contact kept stay within the limit, and no point once they
// would not. Answers the new block total.
std::int32_t QfpRowBudgetTrimIsland(QfpIsland* island, std::int32_t limit, std::int32_t total);
// The island's row count: its bodies' blocks in object and part order while
// the tally stays within limit; the first body that would pass it sets the
// count to limit. A resting island builds no rows: its count is 0.
void QfpRowBudgetRowCount(QfpIsland* island, std::int32_t limit);

struct QfpRowBudgetSplitWork;
// The whole row budget over a step's islands: for every island that is not
// resting, counting, trimming when a body is overloaded and splitting when
// the island still exceeds the limit; then every island's row count
// (appended islands included). Answers 1, or 0 when a group's joint rows
// alone exceeded the limit: the islands from that one on then carry the
// limit as their row count, so that each is batched alone and none is
// trusted with a stale count.
std::int32_t QfpRowBudgetIslands(QfpRowBudgetSplitWork* work);
