// The union-find records of the partition: sets of object nodes with the
// joints and contacts filed with them, united by rank with path
// compression. Joints are chained through their link word, contacts
// through their island-chain link.
#include "physics/contact/contact.h"
#include "physics/context/joint.h"
#include "physics/partition/partition.h"

namespace {

// The set's joints chain through their link word, its contacts through their
// island-chain link.
void*& JointLink(QfpJoint* joint) { return joint->link; }
QfpContact*& ContactLink(QfpContact* contact) { return contact->next; }

// Appends a list (head, tail, count) to another, through link.
template <typename T, typename Link>
void Concatenate(T** head, T** tail, std::int32_t* count, T* otherHead, T* otherTail, std::int32_t otherCount,
                 Link link) {
    if (otherHead == nullptr) return;
    if (*tail != nullptr) {
        link(*tail) = otherHead;
    } else {
        *head = otherHead;
    }
    *tail = otherTail;
    *count += otherCount;
}

void File(QfpPartitionSet* set, QfpJoint* joint, QfpContact* contact) {
    if (joint != nullptr) {
        joint->link = nullptr;
        Concatenate(&set->jointHead, &set->jointTail, &set->jointCount, joint, joint, 1, JointLink);
    }
    if (contact != nullptr) {
        contact->next = nullptr;
        Concatenate(&set->contactHead, &set->contactTail, &set->contactCount, contact, contact, 1, ContactLink);
    }
}

}  // namespace

void QfpPartitionResetNodes(QfpPartitionNode* nodes, std::int32_t nodeCount) {
    for (std::int32_t i = 0; i < nodeCount; ++i) {
        nodes[i].parent = nullptr;
        nodes[i].next = nullptr;
        nodes[i].set = -1;
    }
}

QfpPartitionNode* QfpPartitionFindRoot(QfpPartitionNode* node) {
    if (node->parent == nullptr) return nullptr;
    QfpPartitionNode* root = node;
    while (root->parent != root) root = root->parent;
    while (node != root) {
        QfpPartitionNode* up = node->parent;
        node->parent = root;
        node = up;
    }
    return root;
}

QfpPartitionSet* QfpPartitionNewSet(QfpPartitionWorkspace* workspace, QfpPartitionNode* a, QfpPartitionNode* b,
                                    QfpJoint* joint, QfpContact* contact) {
    // One set per active object at most: a full array means a caller broke
    // that, and nothing is filed rather than writing past the array.
    if (workspace->setCount >= workspace->setCapacity) return nullptr;
    const std::int32_t index = workspace->setCount++;
    QfpPartitionSet* set = &workspace->sets[index];
    *set = QfpPartitionSet{};
    a->parent = a;
    a->next = nullptr;
    a->set = index;
    set->head = set->tail = a;
    set->rank = set->memberCount = 1;
    if (b != nullptr && b != a) {
        b->parent = a;
        b->next = nullptr;
        b->set = -1;
        a->next = b;
        set->tail = b;
        set->rank = set->memberCount = 2;
    }
    File(set, joint, contact);
    return set;
}

void QfpPartitionAddToSet(QfpPartitionSet* set, QfpPartitionNode* node, QfpPartitionNode* via, QfpJoint* joint,
                          QfpContact* contact) {
    if (node != nullptr) {
        node->parent = via != nullptr ? via : set->head;
        node->next = nullptr;
        node->set = -1;
        set->tail->next = node;
        set->tail = node;
        ++set->rank;
        ++set->memberCount;
    }
    File(set, joint, contact);
}

QfpPartitionSet* QfpPartitionMergeSets(QfpPartitionWorkspace* workspace, QfpPartitionSet* a, QfpPartitionSet* b,
                                       QfpJoint* joint, QfpContact* contact) {
    if (a == b) {
        File(a, joint, contact);
        return a;
    }
    QfpPartitionSet* winner = b;
    QfpPartitionSet* loser = a;
    if (a->rank > b->rank) {
        winner = a;
        loser = b;
    } else if (a->rank == b->rank) {
        ++b->rank;
    }
    loser->head->parent = winner->head;
    loser->head->set = -1;
    winner->tail->next = loser->head;
    winner->tail = loser->tail;
    winner->memberCount += loser->memberCount;
    Concatenate(&winner->jointHead, &winner->jointTail, &winner->jointCount, loser->jointHead, loser->jointTail,
                loser->jointCount, JointLink);
    Concatenate(&winner->contactHead, &winner->contactTail, &winner->contactCount, loser->contactHead,
                loser->contactTail, loser->contactCount, ContactLink);
    File(winner, joint, contact);
    // The last set fills the loser's slot; its root learns the new place.
    QfpPartitionSet* last = &workspace->sets[workspace->setCount - 1];
    const std::int32_t hole = static_cast<std::int32_t>(loser - workspace->sets);
    if (loser != last) {
        *loser = *last;
        loser->head->set = hole;
        if (winner == last) winner = loser;
    }
    --workspace->setCount;
    return winner;
}
