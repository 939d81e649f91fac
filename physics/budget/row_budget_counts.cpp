// A body's row counts, kept in its pipeline words 1 and 2.
#include <bit>

#include "physics/budget/row_budget.h"
#include "physics/constraints/constraint_rows.h"
#include "physics/context/dyn.h"
#include "physics/context/joint.h"
#include "physics/context/obj.h"
#include "physics/pipeline/pipeline_layout.h"

// The workspace's link nodes are the body-list nodes.
static_assert(sizeof(QfpRowBudgetNode) == sizeof(QfpBudgetLink));

// Word 1 holds joint blocks in its low 16 bits and blocks in its high 16; word 2 holds rows low
// and position high. Each field is 16 bits, so a value over 65535 wraps.
QfpRowBudgetCounts QfpRowBudgetGetCounts(const QfpDyn* body) {
    const std::uint32_t a = body->pipelineWords[1];
    const std::uint32_t b = body->pipelineWords[2];
    return {static_cast<std::uint16_t>(a & 0xFFFF), static_cast<std::uint16_t>(a >> 16),
            static_cast<std::uint16_t>(b & 0xFFFF), static_cast<std::uint16_t>(b >> 16)};
}

void QfpRowBudgetSetCounts(QfpDyn* body, const QfpRowBudgetCounts* counts) {
    // The exact inverse of QfpRowBudgetGetCounts: with jointBlocks 2 and blocks 5, word 1 reads
    // back as 2 and 5.
    body->pipelineWords[1] = counts->jointBlocks | static_cast<std::uint32_t>(counts->blocks) << 16;
    body->pipelineWords[2] = counts->rows | static_cast<std::uint32_t>(counts->position) << 16;
}

QfpDyn* QfpRowBudgetEndBody(const QfpRef* end) {
    // An end does not count when it is the static marker, has no object, or names a part past the
    // object's parts.
    if (end->part == qfpREFSTATIC || end->pointer == nullptr) return nullptr;
    const QfpObj* object = static_cast<const QfpObj*>(end->pointer);
    if (end->part >= object->partCount) return nullptr;
    // This may still be null for a part that has no rigid body.
    return object->parts[end->part].dyn;
}

std::int32_t QfpConstraintsCountJointRows(const QfpJoint* joint, std::int32_t countOnly) {
    // One row per set bit among the low six bits of lockedAxes; three bits set give 3 rows.
    // countOnly is passed on to the limit-row count.
    const std::int32_t locked = std::popcount(joint->definition->lockedAxes & 0x3Fu);
    return locked + QfpConstraintsCountJointDriveRows(joint) + QfpConstraintsCountJointLimitRows(joint, countOnly);
}
