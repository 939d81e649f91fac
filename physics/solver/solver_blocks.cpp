// Per-body Jacobian blocks: each group of four rows, once per side with a
// body, transposed and stored with the body's other blocks, so that one row
// change reaches every row sharing a body through a short loop.
#include <initializer_list>

#include "physics/constraints/constraint_rows.h"
#include "physics/solver/solver_phases.h"

void QfpIntegrateTransposeGroup(QfpBodyBlock* out, const QfpJacobianRow* group, std::int32_t side) {
    for (std::int32_t l = 0; l < 4; ++l) {
        const QfpJacobianRow& j = group[l];
        const float* lin = side == 0 ? j.linearA : j.linearB;
        const float* ang = side == 0 ? j.angularA : j.angularB;
        for (int k = 0; k < 3; ++k) {
            out->row[k][l] = lin[k];
            out->row[3 + k][l] = ang[k];
        }
    }
}

std::int32_t QfpIntegrateBuildBodyBlocks(QfpSolverBatch* batch, const QfpRowBlock* rows) {
    const std::int32_t islands = rows->islandPaddedRows.count;
    const std::int32_t groups = rows->jacobians.count / 4;
    const std::int32_t bodies = rows->bodyTotal;
    batch->islandCount = batch->groupCount = batch->bodyCount = batch->blockCount = 0;
    if (islands > batch->islandCapacity || groups > batch->groupCapacity || bodies > batch->bodyCapacity) return 0;
    const QfpJacobianRow* jac = rows->jacobians.data;

    // Islands: their groups and bodies, and that every group names only
    // bodies of its own island (a block outside the island's window would
    // be out of the kernel's reach).
    std::int32_t group = 0;
    std::int32_t body = 0;
    for (std::int32_t i = 0; i < islands; ++i) {
        batch->islandFirstGroup[i] = group;
        batch->islandGroups[i] = rows->islandPaddedRows.data[i] / 4;
        batch->islandRows[i] = rows->islandRows.data[i];
        batch->islandBodies[i] = rows->islandBodies.data[i];
        const std::int32_t bodyEnd = body + batch->islandBodies[i];
        for (std::int32_t g = group; g < group + batch->islandGroups[i]; ++g) {
            for (std::int32_t b : {jac[4 * g].bodyA, jac[4 * g].bodyB}) {
                if (b >= 0 && (b < body || b >= bodyEnd)) return 0;
            }
        }
        group += batch->islandGroups[i];
        body = bodyEnd;
    }
    if (group != groups || body != bodies) return 0;

    // Blocks per body, then each body's first block.
    for (std::int32_t b = 0; b < bodies; ++b) batch->bodyBlockCount[b] = 0;
    for (std::int32_t g = 0; g < groups; ++g) {
        if (jac[4 * g].bodyA >= 0) ++batch->bodyBlockCount[jac[4 * g].bodyA];
        if (jac[4 * g].bodyB >= 0) ++batch->bodyBlockCount[jac[4 * g].bodyB];
    }
    std::int32_t next = 0;
    body = 0;
    for (std::int32_t i = 0; i < islands; ++i) {
        batch->islandFirstBlock[i] = next;
        batch->islandBlockCount[i] = 0;
        for (std::int32_t b = body; b < body + batch->islandBodies[i]; ++b) {
            batch->bodyFirstBlock[b] = next;
            batch->bodyIslandFirstBlock[b] = next - batch->islandFirstBlock[i];
            next += batch->bodyBlockCount[b];
        }
        body += batch->islandBodies[i];
    }

    // Fill: the blocks of each body in group order. bodyBlockCount counts
    // again from 0 as the body's blocks are placed.
    for (std::int32_t b = 0; b < bodies; ++b) batch->bodyBlockCount[b] = 0;
    for (std::int32_t i = 0; i < islands; ++i) {
        const std::int32_t first = batch->islandFirstGroup[i];
        for (std::int32_t g = first; g < first + batch->islandGroups[i]; ++g) {
            QfpGroupBlocks& entry = batch->groups[g];
            const std::int32_t ends[2] = {jac[4 * g].bodyA, jac[4 * g].bodyB};
            for (std::int32_t side = 0; side < 2; ++side) {
                const std::int32_t b = ends[side];
                entry.body[side] = b;
                entry.slot[side] = -1;
                if (b < 0) continue;
                const std::int32_t slot = batch->bodyFirstBlock[b] + batch->bodyBlockCount[b]++;
                QfpIntegrateTransposeGroup(&batch->blocks[slot], &jac[4 * g], side);
                entry.slot[side] = slot - batch->islandFirstBlock[i];
                batch->blockGroup[slot] = g - first;
                batch->blockIsland[slot] = i;
                ++batch->islandBlockCount[i];
            }
        }
    }
    batch->islandCount = islands;
    batch->groupCount = groups;
    batch->bodyCount = bodies;
    batch->blockCount = next;
    return 1;
}
