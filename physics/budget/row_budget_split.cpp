/*
 * Splits an island whose rows pass the limit. It makes one row group per object, merges groups
 * along joints, then caps each contact's points from its root group's spare capacity and reserves
 * those blocks in the bodies' counts. Contacts between two groups then either merge the groups,
 * when the higher group's bodies fit the lower one, or are split into two one-sided halves. Last,
 * the island's record and object and joint ranges are rewritten into one island per root group.
 * Groups are indexed by the object's position in the island and found through groupOfSlot by
 * object slot. The split must follow QfpRowBudgetCountIsland, whose jointBlocks it starts from.
 */
#include "physics/budget/row_budget_split.h"

#include <algorithm>

#include "graphics/core/maths/vector_ops.h"
#include "physics/contact/contact.h"
#include "physics/context/dyn.h"
#include "physics/context/joint.h"
#include "physics/context/obj.h"
#include "physics/partition/partition.h"

namespace {

// Null when the end does not count or its object's slot is out of range. Otherwise this is the
// root of the slot's group, so ends that were merged earlier resolve to the survivor.
QfpRowGroup* GroupOf(QfpRowBudgetSplitWork* w, const QfpRef* end) {
    if (QfpRowBudgetEndBody(end) == nullptr) return nullptr;
    const QfpObj* object = static_cast<const QfpObj*>(end->pointer);
    if (object->slot >= w->slotCount) return nullptr;
    return QfpRowGroupRoot(&w->groups[w->groupOfSlot[object->slot]]);
}

// Unlike the island counting, this does no null check and leaves jointBlocks alone; callers pass
// only counting bodies.
void AddBlocks(QfpDyn* body, std::int32_t blocks, std::int32_t rows) {
    QfpRowBudgetCounts c = QfpRowBudgetGetCounts(body);
    c.blocks = static_cast<std::uint16_t>(c.blocks + blocks);
    c.rows = static_cast<std::uint16_t>(c.rows + rows);
    QfpRowBudgetSetCounts(body, &c);
}

// The groups of a joint's or contact's counting ends (null for ends that
// do not count).
struct Ends {
    QfpDyn* body[2];
    QfpRowGroup* group[2];
};
// A group entry is null whenever its body is null, and also when the object's slot is out of
// range.
Ends EndsOf(QfpRowBudgetSplitWork* w, const QfpRef* a, const QfpRef* b) {
    return {{QfpRowBudgetEndBody(a), QfpRowBudgetEndBody(b)}, {GroupOf(w, a), GroupOf(w, b)}};
}

// The island a joint or contact belongs to after the split: its first
// counting end's root group's.
QfpIsland* IslandOf(QfpRowBudgetSplitWork* w, const QfpRef* a, const QfpRef* b) {
    // Depends on the roots' island pointers, which are only set in step 6; a record with no
    // counting end answers null.
    QfpRowGroup* g = GroupOf(w, a);
    if (g == nullptr) g = GroupOf(w, b);
    return g != nullptr ? g->island : nullptr;
}

} // namespace

void QfpRowBudgetSplitContact(QfpRowBudgetSplitWork* w, QfpIsland* island, QfpContact* contact) {
    QfpDyn* bodyA = QfpRowBudgetEndBody(&contact->endA);
    QfpDyn* bodyB = QfpRowBudgetEndBody(&contact->endB);
    // When the list is full, the contact keeps only end A, and end B's blocks and rows come off
    // body B; B's group is recounted so its spare capacity grows again.
    if (*w->contactCount >= w->contactCapacity) {
        // No room for a copy: the contact becomes one-sided, end B's share goes.
        ++w->droppedSplits;
        if (bodyB != nullptr) {
            const std::int32_t blocks = QfpRowBudgetBlocks(3 * contact->pointCount);
            AddBlocks(bodyB, -blocks, -3 * contact->pointCount);
            QfpRowGroup* g = GroupOf(w, &contact->endB);
            if (g != nullptr) QfpRowGroupRecount(g, w->limit);
        }
        contact->splitOther = contact->endB;
        contact->endB = {nullptr, qfpREFSTATIC};
        return;
    }
    QfpContact* copy = &w->contacts[(*w->contactCount)++];
    // The slot's own force-record pointer survives the whole-record copy, so the two halves never
    // share a force record.
    QfpForceRecord* ownForce = copy->force;
    *copy = *contact;
    copy->force = ownForce;
    for (std::int32_t k = 0; k < contact->pointCount; ++k) {
        QfpContactPoint& p = contact->points[k];
        QfVector3 va{0.0f, 0.0f, 0.0f}, vb{0.0f, 0.0f, 0.0f};
        // An end that does not count contributes zero velocity.
        if (bodyA != nullptr) QfpDynGetPointVelocity(bodyA, &p.position, &va);
        if (bodyB != nullptr) QfpDynGetPointVelocity(bodyB, &p.position, &vb);
        // Each half sees the other end as moving surface, so both keep the
        // whole contact's relative velocity vA - vB + s.
        copy->points[k].surfaceVelocity = QfV3Add(p.surfaceVelocity, va);
        p.surfaceVelocity = QfV3Sub(p.surfaceVelocity, vb);
        // The depth is halved before the copy takes it, so both halves carry the same half of the
        // original depth.
        p.depth *= 0.5f;
        copy->points[k].depth = p.depth;
    }
    QfpObj* objectB = static_cast<QfpObj*>(contact->endB.pointer);
    // The copy is the half that keeps end B, so B's pair reports that pointed at the original now
    // point at the copy.
    if (objectB != nullptr && contact->endB.part != qfpREFSTATIC && (objectB->flags & qfpOBJREPORTPAIRS)) {
        for (QfpObjReport* r = objectB->reports; r != nullptr; r = r->next) {
            if (r->contact == contact) r->contact = copy;
        }
    }
    // Each half records in splitOther the end it dropped: the original keeps A, and the copy keeps
    // B.
    contact->splitOther = contact->endB;
    copy->splitOther = contact->endA;
    contact->endB = {nullptr, qfpREFSTATIC};
    copy->endA = {nullptr, qfpREFSTATIC};
    // Copies go on at the head of the chain, behind step 5's walk, so that walk never visits them;
    // each copy's end A is static in any case.
    copy->next = island->firstContact;
    island->firstContact = copy;
}

std::int32_t QfpRowBudgetSplitIsland(QfpRowBudgetSplitWork* w, std::int32_t islandIndex) {
    QfpIsland* island = &w->islands->islands[islandIndex];
    const std::int32_t limit = w->limit;
    // 1. One group per object, its bodies in its list, each body's blocks
    // back to its joint blocks.
    std::int32_t link = 0;
    for (std::int32_t o = 0; o < island->objectCount; ++o) {
        QfpObj* object = island->objects[o];
        // Failing here or at the link check leaves the island unchanged; only the bodies' counts
        // and the workspace have been written.
        if (object->slot >= w->slotCount) return 0;
        w->groupOfSlot[object->slot] = o;
        QfpRowGroup& g = w->groups[o];
        g = QfpRowGroup{};
        g.firstObject = object;
        g.objectCount = 1;
        for (std::uint16_t p = 0; p < object->partCount; ++p) {
            QfpDyn* body = object->parts[p].dyn;
            if (body == nullptr) continue;
            if (link >= w->linkCapacity) return 0;
            QfpRowBudgetNode* node = &w->links[link++];
            *node = {nullptr, g.tail, body, object};
            if (g.tail != nullptr) {
                g.tail->next = node;
            } else {
                g.head = node;
            }
            g.tail = node;
            QfpRowBudgetCounts c = QfpRowBudgetGetCounts(body);
            // Contact blocks are dropped here and reserved again in step 4, once the points per
            // contact are capped.
            c.blocks = c.jointBlocks;
            QfpRowBudgetSetCounts(body, &c);
            // Joint blocks are counted as padded rows, so 2 joint blocks give 8 rows.
            g.contactRows += 4 * c.jointBlocks;
        }
    }
    for (QfpContact* c = island->firstContact; c != nullptr; c = c->next) {
        const Ends e = EndsOf(w, &c->endA, &c->endB);
        for (QfpRowGroup* g : e.group) {
            if (g == nullptr) continue;
            ++g->contactCount;
            // A contact whose two ends share a group counts twice in it.
            g->contactBlocks += QfpRowBudgetBlocks(3 * c->pointCount);
        }
    }
    // 2. Jointed objects join one group.
    for (std::int32_t j = 0; j < island->jointCount; ++j) {
        const QfpJoint* joint = island->joints[j];
        const Ends e = EndsOf(w, &joint->endA, &joint->endB);
        // With only one counting end, that end's group takes the joint; a joint with no counting
        // end is counted in no group.
        QfpRowGroup* root = e.group[0] != nullptr ? e.group[0] : e.group[1];
        if (e.group[0] != nullptr && e.group[1] != nullptr && e.group[0] != e.group[1]) {
            root = QfpRowGroupMerge(e.group[0], e.group[1]);
        }
        if (root != nullptr) ++root->jointCount;
    }
    // 3. Each root's joints must fit; then its allowed points per contact.
    for (std::int32_t o = 0; o < island->objectCount; ++o) {
        QfpRowGroup& g = w->groups[o];
        if (g.parent != nullptr) continue;
        // The merged lists now hold joint blocks only, so a failure here means the joints alone
        // pass the limit.
        if (!QfpRowGroupRecount(&g, limit)) return 0;
        std::int32_t allowed = 4;
        // Capping applies even when the contacts would fill the spare capacity exactly.
        if (g.contactCount > 0 && g.remaining <= g.contactBlocks) {
            // Blocks per contact become points per contact: 1 and 2 blocks hold 1 and 2 points,
            // and 3 blocks hold 4 points (12 rows), so 3 is raised to 4. For example, 5 spare
            // blocks shared by 2 contacts give 2 points each.
            allowed = g.remaining / g.contactCount;
            if (allowed == 0) allowed = 1;
            if (allowed >= 3) allowed = 4;
        }
        // From here on contactBlocks holds the allowed points per contact, not a block count.
        g.contactBlocks = allowed;
    }
    // The islands the roots become must fit the list before anything is
    // split; merges only lower their number.
    std::int32_t roots = 0;
    for (std::int32_t o = 0; o < island->objectCount; ++o) roots += w->groups[o].parent == nullptr;
    // The split adds roots − 1 islands. Checking now keeps step 6 from failing after contacts have
    // already been split or moved.
    if (w->islands->islandCount + roots - 1 > w->islands->islandCapacity) return 0;
    // 4. Each contact reserves its blocks in the groups of its ends.
    for (QfpContact* c = island->firstContact; c != nullptr; c = c->next) {
        const Ends e = EndsOf(w, &c->endA, &c->endB);
        std::int32_t allowed = 4;
        for (QfpRowGroup* g : e.group) {
            if (g != nullptr) allowed = std::min(allowed, g->contactBlocks);
        }
        c->pointCount = std::min(c->pointCount, allowed);
        const std::int32_t blocks = QfpRowBudgetBlocks(3 * c->pointCount);
        bool fits = true;
        if (e.group[0] != nullptr && e.group[0] == e.group[1]) {
            // Both bodies of a contact inside one group draw on that group, so both reservations
            // come from one snapshot. The snapshot is a local copy, so a failed reservation leaves
            // the group untouched.
            std::int32_t snapshot = e.group[0]->remaining;
            fits = QfpRowGroupReserve(e.group[0], &snapshot, e.body[1], blocks) &&
                   QfpRowGroupReserve(e.group[0], &snapshot, e.body[0], blocks);
        } else {
            for (int side = 0; side < 2 && fits; ++side) {
                if (e.group[side] == nullptr) continue;
                std::int32_t snapshot = e.group[side]->remaining;
                fits = QfpRowGroupReserve(e.group[side], &snapshot, e.body[side], blocks);
            }
        }
        if (!fits) {
            // A contact that does not fit builds no rows but stays on the chain.
            c->pointCount = 0;
            continue;
        }
        for (int side = 0; side < 2; ++side) {
            if (e.group[side] == nullptr) continue;
            AddBlocks(e.body[side], blocks, 3 * c->pointCount);
            // The recount refreshes the group's total, spare capacity and the bodies' positions
            // after the added blocks.
            QfpRowGroupRecount(e.group[side], limit);
            e.group[side]->contactRows += 3 * c->pointCount;
        }
    }
    // 5. Contacts between two groups merge them when they fit together,
    // else they are split into two one-sided halves.
    for (QfpContact* c = island->firstContact; c != nullptr; c = c->next) {
        const Ends e = EndsOf(w, &c->endA, &c->endB);
        // This is read again for each contact, so contacts whose groups an earlier contact merged
        // are skipped here.
        if (e.group[0] == nullptr || e.group[1] == nullptr || e.group[0] == e.group[1]) continue;
        // The fit is tested against the lower group, the one QfpRowGroupMerge keeps.
        if (QfpRowGroupsFit(e.group[0], e.group[1])) {
            QfpRowGroup* root = QfpRowGroupMerge(e.group[0], e.group[1]);
            QfpRowGroupRecount(root, limit);
        } else {
            QfpRowBudgetSplitContact(w, island, c);
        }
    }
    // 6. One island per root group: the first reuses this island's record,
    // the others are appended. Objects and joints are regrouped inside this
    // island's own ranges, so every new island's ranges stay contiguous.
    QfpIslandList* list = w->islands;
    // These are saved first because the first root writes over this island's own record.
    QfpObj** objects = island->objects;
    QfpJoint** joints = island->joints;
    const std::int32_t jointTotal = island->jointCount;
    QfpContact* chain = island->firstContact;
    const std::uint32_t flags = island->flags;
    std::int32_t objectCursor = 0;
    std::int32_t jointCursor = 0;
    bool first = true;
    for (std::int32_t o = 0; o < island->objectCount; ++o) {
        QfpRowGroup& g = w->groups[o];
        if (g.parent != nullptr) continue;
        QfpIsland* target = island;
        if (!first) {
            // The capacity check after step 3 already covers every root, so this guard does not
            // stop a split that passed it.
            if (list->islandCount >= list->islandCapacity) return 0;
            target = &list->islands[list->islandCount++];
        }
        g.island = target;
        first = false;
    }
    // Objects of each root's body list, each once, in group order.
    const std::int32_t objectTotal = island->objectCount;
    for (std::int32_t o = 0; o < objectTotal; ++o) {
        QfpRowGroup& g = w->groups[o];
        if (g.parent != nullptr) continue;
        QfpIsland* target = g.island;
        *target = QfpIsland{};
        target->flags = flags;
        target->objects = objects + objectCursor;
        const QfpObj* last = nullptr;
        for (QfpRowBudgetNode* n = g.head; n != nullptr; n = n->next) {
            // Step 1 appends each object's bodies together and merges join whole lists, so one
            // object's nodes are adjacent and skipping repeats lists each object once.
            if (n->object == last) continue;
            last = n->object;
            // The nodes hold object pointers, so rewriting the shared array in place loses nothing
            // that is still to be read.
            objects[objectCursor++] = n->object;
            ++target->objectCount;
            target->partCount += n->object->partCount;
        }
        target->joints = joints + jointCursor;
        for (std::int32_t j = jointCursor; j < jointTotal; ++j) {
            if (IslandOf(w, &joints[j]->endA, &joints[j]->endB) != target) continue;
            // Joints of this island are swapped to the front of the part not yet placed, so each
            // island's joints stay contiguous.
            std::swap(joints[j], joints[jointCursor++]);
            ++target->jointCount;
        }
    }
    // Contacts (split copies included) onto their islands' chains.
    for (QfpContact* c = chain; c != nullptr;) {
        QfpContact* next = c->next;
        QfpIsland* target = IslandOf(w, &c->endA, &c->endB);
        // A contact with no counting end goes back to this record, which is now the first root's
        // island.
        if (target == nullptr) target = island;
        // Relinking at the head reverses each island's contact order.
        c->next = target->firstContact;
        target->firstContact = c;
        c = next;
    }
    return 1;
}
