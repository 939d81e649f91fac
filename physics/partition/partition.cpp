// The island partition of one step: the union pass over joints and
// contacts, the island list written from the sets and the lone active
// objects, and the resting marks.
#include "physics/partition/partition.h"

#include "physics/contact/contact.h"
#include "physics/context/joint.h"
#include "physics/context/mgr.h"

namespace {

// The object at an end when it counts for joining: an object part (not a
// static volume) whose object is active in its world.
QfpObj* CountingObject(const QfpRef& end) {
    // Static ends and null pointers answer null, which NodeOf passes on and Unite then treats as
    // an end that joins nothing.
    if (end.part == qfpREFSTATIC || end.pointer == nullptr) return nullptr;
    auto* object = static_cast<QfpObj*>(end.pointer);
    // An object with no manager counts as inactive, so its joints and contacts cannot join it to
    // anything.
    if (object->manager == nullptr || !QfpMgrIsObjectActive(object->manager, object)) return nullptr;
    return object;
}

// Answers the node of the object's slot, or null for a null object or a slot at or past nodeCount.
// It stamps the node with its object so that the island pass can read set members back as objects.
QfpPartitionNode* NodeOf(QfpPartitionNode* nodes, std::int32_t nodeCount, QfpObj* object) {
    if (object == nullptr || object->slot >= nodeCount) return nullptr;
    QfpPartitionNode* node = &nodes[object->slot];
    node->object = object;
    return node;
}

// Files a joint or contact with the set of its counting ends, uniting them.
void Unite(QfpPartitionWorkspace* w, QfpPartitionNode* a, QfpPartitionNode* b, QfpJoint* joint,
           QfpContact* contact) {
    // With only b counting, b is moved into a so the code below handles a single end through a.
    if (a == nullptr) {
        a = b;
        b = nullptr;
    }
    // Neither end counts (both static, inactive or out of range), so the joint or contact is filed
    // with no set and belongs to no island.
    if (a == nullptr) return;
    QfpPartitionNode* rootA = QfpPartitionFindRoot(a);
    // One counting end, or both ends on the same object: the record is filed with that object's
    // set, or starts a one-member set when the object is in none.
    if (b == nullptr || b == a) {
        if (rootA != nullptr) {
            QfpPartitionAddToSet(&w->sets[rootA->set], nullptr, nullptr, joint, contact);
        } else {
            QfpPartitionNewSet(w, a, nullptr, joint, contact);
        }
        return;
    }
    QfpPartitionNode* rootB = QfpPartitionFindRoot(b);
    // Neither end is in a set yet, so they start a two-member set. When only one is in a set, the
    // other joins it as a child of the member already there. When both are in sets, the sets are
    // merged, and MergeSets files only once if they are the same set.
    if (rootA == nullptr && rootB == nullptr) {
        QfpPartitionNewSet(w, a, b, joint, contact);
    } else if (rootB == nullptr) {
        QfpPartitionAddToSet(&w->sets[rootA->set], b, a, joint, contact);
    } else if (rootA == nullptr) {
        QfpPartitionAddToSet(&w->sets[rootB->set], a, b, joint, contact);
    } else {
        QfpPartitionMergeSets(w, &w->sets[rootA->set], &w->sets[rootB->set], joint, contact);
    }
}

// Static or null ends are never awake. Unlike CountingObject there is no activity check, and the
// manager passed in is asked directly.
bool EndAwake(QfpMgr* manager, const QfpRef& end) {
    if (end.part == qfpREFSTATIC || end.pointer == nullptr) return false;
    return QfpMgrIsObjectAwake(manager, static_cast<const QfpObj*>(end.pointer));
}

}  // namespace

void QfpPartitionUnite(QfpPartitionWorkspace* workspace, QfpPartitionNode* nodes, std::int32_t nodeCount,
                       QfpJoint* const* joints, std::int32_t jointCount, QfpContact* contacts,
                       std::int32_t contactCount) {
    for (std::int32_t i = 0; i < jointCount; ++i) {
        QfpJoint* joint = joints[i];
        Unite(workspace, NodeOf(nodes, nodeCount, CountingObject(joint->endA)),
              NodeOf(nodes, nodeCount, CountingObject(joint->endB)), joint, nullptr);
    }
    for (std::int32_t i = 0; i < contactCount; ++i) {
        // Contacts are consecutive records of one array, not pointers.
        QfpContact* contact = &contacts[i];
        // A record with no point is no contact and belongs to no island.
        if (contact->pointCount <= 0) continue;
        Unite(workspace, NodeOf(nodes, nodeCount, CountingObject(contact->endA)),
              NodeOf(nodes, nodeCount, CountingObject(contact->endB)), nullptr, contact);
    }
}

void QfpPartitionBuildIslands(QfpIslandList* list, QfpPartitionWorkspace* workspace, QfpPartitionNode* nodes,
                              std::int32_t nodeCount, QfpObj* const* activeObjects, std::int32_t activeCount,
                              QfpJoint* const* joints, std::int32_t jointCount, QfpContact* contacts,
                              std::int32_t contactCount) {
    // Nodes are reset and the sets emptied first, so no membership from an earlier build carries
    // into this union pass.
    QfpPartitionResetNodes(nodes, nodeCount);
    workspace->setCount = 0;
    QfpPartitionUnite(workspace, nodes, nodeCount, joints, jointCount, contacts, contactCount);

    // Running offsets into the shared arrays: each island's objects and joints are one contiguous
    // slice starting at the offset current when the island is written.
    std::int32_t objectsUsed = 0, jointsUsed = 0;
    list->islandCount = 0;
    // Answers null once the island array is full, and zeroes each new island so its counts and
    // flags start at 0.
    auto newIsland = [list]() -> QfpIsland* {
        if (list->islandCount >= list->islandCapacity) return nullptr;
        QfpIsland* island = &list->islands[list->islandCount++];
        *island = QfpIsland{};
        return island;
    };
    // 1. One island per set, in set order.
    for (std::int32_t s = 0; s < workspace->setCount; ++s) {
        const QfpPartitionSet& set = workspace->sets[s];
        QfpIsland* island = newIsland();
        // With the island array full, the remaining sets and all lone objects get no island.
        if (island == nullptr) break;
        island->objects = list->objects + objectsUsed;
        // The copy stops at the object array's capacity, and objectCount counts only the objects
        // actually copied; partCount sums each copied object's parts.
        for (QfpPartitionNode* node = set.head; node != nullptr && objectsUsed < list->objectCapacity;
             node = node->next) {
            list->objects[objectsUsed++] = node->object;
            ++island->objectCount;
            island->partCount += node->object->partCount;
        }
        island->joints = list->joints + jointsUsed;
        for (QfpJoint* joint = set.jointHead; joint != nullptr && jointsUsed < list->jointCapacity;
             joint = static_cast<QfpJoint*>(joint->link)) {
            list->joints[jointsUsed++] = joint;
            ++island->jointCount;
        }
        // Contacts are not copied: the island keeps the head of the set's chain, and the tail's
        // link is cut so the walk ends at this set's last contact.
        island->firstContact = set.contactHead;
        if (set.contactTail != nullptr) set.contactTail->next = nullptr;
    }
    // 2. The lone active objects; every node in a set is reset.
    for (std::int32_t i = 0; i < activeCount; ++i) {
        QfpObj* object = activeObjects[i];
        // A node with a parent was in a set, and its object already has an island. The node is
        // reset here instead of getting a lone island.
        if (object->slot < nodeCount && nodes[object->slot].parent != nullptr) {
            nodes[object->slot].parent = nullptr;
            nodes[object->slot].next = nullptr;
            nodes[object->slot].set = -1;
            continue;
        }
        // An object with no manager, or one that is not active, gets no island.
        if (object->manager == nullptr || !QfpMgrIsObjectActive(object->manager, object)) continue;
        if (objectsUsed >= list->objectCapacity) break;
        QfpIsland* island = newIsland();
        if (island == nullptr) break;
        island->objects = list->objects + objectsUsed;
        list->objects[objectsUsed++] = object;
        island->objectCount = 1;
        island->partCount = object->partCount;
        // A lone island has no joints; its joint slice starts at the current offset with
        // jointCount left at 0.
        island->joints = list->joints + jointsUsed;
    }
}

void QfpPartitionMarkResting(QfpIslandList* list, QfpMgr* manager) {
    for (std::int32_t i = 0; i < list->islandCount; ++i) {
        QfpIsland& island = list->islands[i];
        // The old resting bit is cleared, so every call decides afresh from the current awake
        // states.
        island.flags &= ~qfpISLANDRESTING;
        bool awake = false;
        for (std::int32_t k = 0; k < island.objectCount && !awake; ++k) {
            awake = QfpMgrIsObjectAwake(manager, island.objects[k]);
        }
        // Each loop stops at the first awake find. Contact and joint ends can bring in objects
        // outside the island, for example inactive ones, and they still keep it from resting.
        for (QfpContact* c = island.firstContact; c != nullptr && !awake; c = c->next) {
            awake = EndAwake(manager, c->endA) || EndAwake(manager, c->endB);
        }
        for (std::int32_t k = 0; k < island.jointCount && !awake; ++k) {
            awake = EndAwake(manager, island.joints[k]->endA) || EndAwake(manager, island.joints[k]->endB);
        }
        if (!awake) island.flags |= qfpISLANDRESTING;
    }
}
