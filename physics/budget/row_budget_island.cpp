// Counting, trimming and the row count of one island.
#include <algorithm>

#include "physics/budget/row_budget.h"
#include "physics/contact/contact.h"
#include "physics/context/dyn.h"
#include "physics/context/joint.h"
#include "physics/context/obj.h"
#include "physics/partition/partition.h"

namespace {

// Adds (or with a negative sign takes off) blocks and rows of one end.
void Give(QfpDyn* body, std::int32_t blocks, std::int32_t rows, std::int32_t jointBlocks) {
    // A null end is ignored. The 16-bit fields wrap, so taking off exactly what was added earlier
    // restores the old value.
    if (body == nullptr) return;
    QfpRowBudgetCounts c = QfpRowBudgetGetCounts(body);
    c.jointBlocks = static_cast<std::uint16_t>(c.jointBlocks + jointBlocks);
    c.blocks = static_cast<std::uint16_t>(c.blocks + blocks);
    c.rows = static_cast<std::uint16_t>(c.rows + rows);
    QfpRowBudgetSetCounts(body, &c);
}

// Three rows per point: 1 point is 3 rows and 1 block, 2 points are 6 rows and 2 blocks, 4 points
// are 12 rows and 3 blocks.
std::int32_t ContactBlocks(const QfpContact* contact) { return QfpRowBudgetBlocks(3 * contact->pointCount); }

// The joint's blocks on each end that counts; answers the blocks added to
// the island.
std::int32_t CountJoint(const QfpJoint* joint) {
    // The rows are counted once and given in full to each counting end; joint blocks go into both
    // jointBlocks and blocks.
    const std::int32_t rows = QfpConstraintsCountJointRows(joint, 1);
    const std::int32_t blocks = QfpRowBudgetBlocks(rows);
    std::int32_t total = 0;
    for (const QfpRef* end : {&joint->endA, &joint->endB}) {
        QfpDyn* body = QfpRowBudgetEndBody(end);
        if (body == nullptr) continue;
        Give(body, blocks, rows, blocks);
        // A joint between two bodies adds its blocks to the island total twice, once for each end.
        total += blocks;
    }
    return total;
}

} // namespace

std::int32_t QfpRowBudgetCountIsland(QfpIsland* island, std::int32_t limit, bool* overloaded) {
    *overloaded = false;
    // Counts accumulate through Give, so every body starts from zero; the pipeline words may hold
    // values from earlier use.
    for (std::int32_t o = 0; o < island->objectCount; ++o) {
        QfpObj* object = island->objects[o];
        for (std::uint16_t p = 0; p < object->partCount; ++p) {
            if (object->parts[p].dyn == nullptr) continue;
            const QfpRowBudgetCounts zero{};
            QfpRowBudgetSetCounts(object->parts[p].dyn, &zero);
        }
    }
    std::int32_t total = 0;
    for (std::int32_t o = 0; o < island->objectCount; ++o) {
        const QfpObj* object = island->objects[o];
        for (std::uint16_t j = 0; j < object->jointCount; ++j) total += CountJoint(object->joints[j]);
    }
    // The objects' own joints are counted first, then the island's joints.
    for (std::int32_t j = 0; j < island->jointCount; ++j) total += CountJoint(island->joints[j]);
    for (QfpContact* c = island->firstContact; c != nullptr; c = c->next) {
        const std::int32_t blocks = ContactBlocks(c);
        for (const QfpRef* end : {&c->endA, &c->endB}) {
            QfpDyn* body = QfpRowBudgetEndBody(end);
            if (body == nullptr) continue;
            Give(body, blocks, 3 * c->pointCount, 0);
            total += blocks;
            // Overload is only tested after a contact is added. A body whose joint blocks alone
            // pass the limit is therefore not flagged here, and the recount during the split
            // catches it instead.
            if (QfpRowBudgetGetCounts(body).blocks > limit) *overloaded = true;
        }
    }
    return total;
}

std::int32_t QfpRowBudgetTrimIsland(QfpIsland* island, std::int32_t limit, std::int32_t total) {
    for (std::int32_t o = 0; o < island->objectCount; ++o) {
        QfpObj* object = island->objects[o];
        for (std::uint16_t p = 0; p < object->partCount; ++p) {
            QfpDyn* body = object->parts[p].dyn;
            // Counts are read as they stand after earlier trims, so a body already brought within
            // the limit by trimming a neighbour's contacts is skipped.
            if (body == nullptr || QfpRowBudgetGetCounts(body).blocks <= limit) continue;
            // Every contact of the body is visited: it ends with its joint
            // blocks and one block per contact that keeps a point.
            std::int32_t kept = 0;
            // A contact already trimmed for an earlier body is visited again; its current points
            // (1 or 0) are taken off and it is rebuilt against this body's budget.
            for (QfpContact* c = island->firstContact; c != nullptr; c = c->next) {
                QfpDyn* ends[2] = {QfpRowBudgetEndBody(&c->endA), QfpRowBudgetEndBody(&c->endB)};
                if (ends[0] != body && ends[1] != body) continue;
                // Take the contact off both ends...
                const std::int32_t blocks = ContactBlocks(c);
                for (QfpDyn* e : ends) {
                    if (e == nullptr) continue;
                    Give(e, -blocks, -3 * c->pointCount, 0);
                    total -= blocks;
                }
                // ... and give back one point while this body stays within
                // the limit (the limit counts blocks, so blocks are compared
                // with it, not a count of contacts).
                if (QfpRowBudgetGetCounts(body).jointBlocks + kept + 1 > limit || c->pointCount == 0) {
                    c->pointCount = 0;
                    continue;
                }
                std::int32_t deepest = 0;
                // The point with the lowest depth value is kept and moved into slot 0.
                for (std::int32_t k = 1; k < c->pointCount; ++k) {
                    if (c->points[k].depth < c->points[deepest].depth) deepest = k;
                }
                std::swap(c->points[0], c->points[deepest]);
                c->pointCount = 1;
                ++kept;
                for (QfpDyn* e : ends) {
                    if (e == nullptr) continue;
                    // Both ends get back one block and three rows, but kept only counts against
                    // the body being trimmed.
                    Give(e, 1, 3, 0);
                    total += 1;
                }
            }
        }
    }
    return total;
}

void QfpRowBudgetRowCount(QfpIsland* island, std::int32_t limit) {
    island->rowCount = 0;
    island->rowTally = 0;
    // A resting island keeps count and tally at zero.
    if (island->flags & qfpISLANDRESTING) return;
    std::int32_t tally = 0;
    for (std::int32_t o = 0; o < island->objectCount; ++o) {
        const QfpObj* object = island->objects[o];
        for (std::uint16_t p = 0; p < object->partCount; ++p) {
            const QfpDyn* body = object->parts[p].dyn;
            if (body == nullptr) continue;
            const std::int32_t next = tally + QfpRowBudgetGetCounts(body).blocks;
            // With limit 10 and bodies of 4, 5 and 3 blocks, the tally goes 4, then 9, then 12
            // passes 10, so the tally stays 9 and the count becomes 10.
            if (next > limit) {
                island->rowTally = static_cast<std::uint16_t>(tally);
                island->rowCount = limit;
                return;
            }
            tally = next;
        }
    }
    island->rowTally = static_cast<std::uint16_t>(tally);
    island->rowCount = tally;
}
