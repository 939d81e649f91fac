// The island partition: splits one step's simulation set into islands,
// groups of active objects connected (directly or through other active
// objects) by a joint or a contact. Every later stage works island by island.
//
// A union-find pass files each joint and contact with the set of the objects
// it connects; static ends (part index qfpREFSTATIC) and inactive objects
// join nothing, so two objects resting on the same static volume stay apart.
// Lists are intrusive: joints are chained through their link word, contacts
// through their island-chain link, so nothing is copied until the island
// list is written.
//
// Callers keep: one node per object slot of the world manager, every node
// reset (QfpPartitionResetNodes) before the first build, and a set array as
// large as the active-object capacity. A build leaves the nodes reset again.
#pragma once

#include <cstdint>

struct QfpContact;
struct QfpJoint;
struct QfpMgr;
struct QfpObj;

// Island flags.
enum : std::uint32_t {
    qfpISLANDRESTING = 0x1,  // no object and no contact or joint end awake
};

struct QfpIsland {
    QfpObj** objects;          // inside the island list's shared object-pointer array
    QfpContact* firstContact;  // the rest follow through each contact's island-chain link; null: none
    QfpJoint** joints;         // inside the island list's shared joint-pointer array
    std::int32_t objectCount;
    std::int32_t jointCount;
    std::int32_t partCount;  // the objects' part counts summed
    std::uint32_t flags;     // qfpISLAND*; 0 when built
    std::int32_t rowCount;   // row blocks (four rows each), written by the row budget
    std::uint16_t rowTally;  // the row budget's running sum
};

// One node per object slot. A node with no parent is in no set; a root is
// its own parent and heads the set at index `set`.
struct QfpPartitionNode {
    QfpPartitionNode* parent;
    QfpPartitionNode* next;  // next member of the set
    QfpObj* object;
    std::int32_t set;  // meaningful for a root only
};

// A union-find set: its members (head is the root) and the joints and
// contacts filed with it, each list with count, head and tail.
struct QfpPartitionSet {
    std::int32_t rank;
    std::int32_t memberCount;
    QfpPartitionNode* head;
    QfpPartitionNode* tail;
    std::int32_t jointCount;
    QfpJoint* jointHead;
    QfpJoint* jointTail;
    std::int32_t contactCount;
    QfpContact* contactHead;
    QfpContact* contactTail;
};

struct QfpPartitionWorkspace {
    QfpPartitionSet* sets;
    std::int32_t setCount;
    std::int32_t setCapacity;
};

// The partition's output: the islands and the two pointer arrays their
// object and joint ranges lie in. Capacities: one island and one object
// pointer per active object, one joint pointer per joint slot.
struct QfpIslandList {
    QfpIsland* islands;
    std::int32_t islandCount;
    std::int32_t islandCapacity;
    QfpObj** objects;
    std::int32_t objectCapacity;
    QfpJoint** joints;
    std::int32_t jointCapacity;
};

// Every node out of any set (no parent, no next member).
void QfpPartitionResetNodes(QfpPartitionNode* nodes, std::int32_t nodeCount);

// Unites (joints, then contacts), then writes one island per set in set
// order and one per lone active object. Contacts are records of the
// contact array (`contacts`, `contactCount` of them in a row).
void QfpPartitionBuildIslands(QfpIslandList* islands, QfpPartitionWorkspace* workspace, QfpPartitionNode* nodes,
                              std::int32_t nodeCount, QfpObj* const* activeObjects, std::int32_t activeCount,
                              QfpJoint* const* joints, std::int32_t jointCount, QfpContact* contacts,
                              std::int32_t contactCount);

// The union-find pass alone: joints in list order, then the contacts that
// have at least one point.
void QfpPartitionUnite(QfpPartitionWorkspace* workspace, QfpPartitionNode* nodes, std::int32_t nodeCount,
                       QfpJoint* const* joints, std::int32_t jointCount, QfpContact* contacts,
                       std::int32_t contactCount);

// Appends a set rooted at a; b (when given and not a) is its second member.
// The joint or contact, when given, starts its list. Answers the set.
QfpPartitionSet* QfpPartitionNewSet(QfpPartitionWorkspace* workspace, QfpPartitionNode* a, QfpPartitionNode* b,
                                    QfpJoint* joint, QfpContact* contact);
// node (when given) joins through `via`, a member already in the set; the
// joint or contact (when given) is appended to the set's list.
void QfpPartitionAddToSet(QfpPartitionSet* set, QfpPartitionNode* node, QfpPartitionNode* via, QfpJoint* joint,
                          QfpContact* contact);
// Unites two sets (the higher rank survives; on equal ranks b survives) and
// files the joint or contact with the survivor. The last set moves into the
// loser's slot. Answers the surviving set.
QfpPartitionSet* QfpPartitionMergeSets(QfpPartitionWorkspace* workspace, QfpPartitionSet* a, QfpPartitionSet* b,
                                       QfpJoint* joint, QfpContact* contact);
// The root of node's set, pointing every node on the way at it; null when
// node is in no set.
QfpPartitionNode* QfpPartitionFindRoot(QfpPartitionNode* node);

// Sets each island's resting bit unless one of its objects, or the object at
// a non-static end of one of its contacts or joints, is awake in manager.
void QfpPartitionMarkResting(QfpIslandList* islands, QfpMgr* manager);

// Carves the set array (activeCapacity sets) and the nodes (one per object
// slot) from workspaceArea, and the island list's object pointers
// (activeCapacity), joint pointers (jointSlots) and islands (activeCapacity)
// from outputArea, each array at a 16-byte boundary; the nodes are reset.
// Answers 1, or 0 when an array does not fit (its start left null and its
// capacity 0).
struct QfpScratchArea;
std::int32_t QfpPartitionLayout(QfpIslandList* islands, QfpPartitionWorkspace* workspace, QfpPartitionNode** nodes,
                                QfpScratchArea* workspaceArea, QfpScratchArea* outputArea,
                                std::int32_t activeCapacity, std::int32_t objectSlots, std::int32_t jointSlots);
