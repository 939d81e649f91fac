#include "physics/src/core/farfield/src/farfield.h"

#include <cstring>

#include "physics/src/core/farfield/src/farfield_node.h"
#include "platform/crt/rand.h"

using namespace qfp_farfield;

namespace {

static_assert(qfpFARFIELDMAXNODES << 6 < qfpFARFIELDUNFILED, "locations must fit 16 bits");
static_assert(alignof(QfpFarfield) == 16, "callers of QfpFarfieldInit align the cursor to 16");
static_assert(sizeof(QfpFarfieldNode::children) == 16, "a node's child slots load as one SSE register");

int CRuntimeRandom() { return qfcrt::rand(); }

// Pairs `entry` with every entry of a list whose box overlaps `box`.
void PairList(QfpFarfield* farfield, uint16_t head, const Box4& box, uint16_t entry) {
    for (uint16_t node = head; node != qfpFARFIELDNONE; node = farfield->entryNodes[node].next) {
        const uint16_t other = ItemEntry(farfield->entryNodes[node].item);
        if (Overlap(box, Load(farfield->boxes[other]))) QfpFarfieldPairTableAdd(farfield->pairTable, entry, other);
    }
}

// Which octants of a node a box can reach, by the axes on which it lies
// wholly below the high half (bits 0-2) or wholly above the low half (3-5).
constexpr auto kReachable = [] {
    struct Table {
        uint8_t mask[64];
    } table{};
    for (uint32_t sides = 0; sides < 64; ++sides) {
        uint32_t mask = 0xFF;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            const uint32_t high = axis == 0 ? 0xAA : axis == 1 ? 0xCC : 0xF0;
            if (sides >> axis & 1) mask &= ~high;
            if (sides >> (axis + 3) & 1) mask &= high;
        }
        table.mask[sides] = static_cast<uint8_t>(mask);
    }
    return table;
}();

// Octant choice on SSE lanes: bits 0-2 the axes where the box fits the low
// half, bits 3-5 where it fits the high half.
uint32_t Fits(const Box4& box, const Halves& halves) {
    return static_cast<uint32_t>(Lanes(_mm_cmplt_ps(box.upper, halves.lowUpper)) |
                                 Lanes(_mm_cmpgt_ps(box.lower, halves.highLower)) << 3);
}

// Which of a node's child slots hold non-empty leaf lists and which hold
// child nodes, one bit per octant.
struct SlotKinds {
    uint32_t lists, nodes;
};
SlotKinds SortSlots(const QfpFarfieldNode& node) {
    const __m128i slots = _mm_loadu_si128(reinterpret_cast<const __m128i*>(node.children));
    const __m128i zero = _mm_setzero_si128();
    // A leaf slot has bit 15 set, so it packs to a negative byte.
    const uint32_t leaves = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(slots, zero)));
    const __m128i none = _mm_set1_epi16(static_cast<short>(qfpFARFIELDNONE));
    const __m128i empty = _mm_cmpeq_epi16(_mm_and_si128(slots, none), none);
    const uint32_t empties = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(empty, zero)));
    return {leaves & ~empties & 0xFF, ~leaves & 0xFF};
}

// The octant choice and descent test on boxes held in registers (the pad
// lanes of a child box are left as they come).
uint16_t ChooseOctant(const QfpFarfield* farfield, const Box4& box, const Box4& node, Box4* child) {
    const Halves halves = Halve(node);
    const uint32_t fits = Fits(box, halves);
    const uint32_t low = fits & 7, high = fits >> 3;
    if ((low | high) != 7) return qfpFARFIELDNOOCTANT;
    const uint32_t either = low & high;  // axes where both halves fit
    uint32_t octant = high & ~low;
    // One value of the random source serves every undecided axis.
    if (either) octant |= static_cast<uint32_t>(farfield->random()) & either;
    *child = Child(node, halves, OctantSelect(octant));
    return static_cast<uint16_t>(octant);
}

bool CanDescend(const Box4& box, const Box4& child) {
    const uint32_t fits = Fits(box, Halve(child));
    return ((fits | fits >> 3) & 7) == 7;
}

uint16_t TakeEntryNode(QfpFarfield* farfield, uint16_t entry) {
    // With 1023 entry nodes and at most 1023 entries this never runs out.
    const uint16_t node = farfield->freeEntryNode;
    farfield->freeEntryNode = farfield->entryNodes[node].next;
    farfield->entryNodes[node] = {entry, qfpFARFIELDNONE};
    return node;
}

// Pushes an entry node on a child's leaf list and records the location.
void PushLeafItem(QfpFarfield* farfield, uint16_t node, uint16_t octant, uint16_t entryNode) {
    const uint16_t slot = farfield->nodes[node].children[octant];
    farfield->entryNodes[entryNode].next = LeafHead(slot);
    QfpFarfieldSetChildHead(farfield, node, octant, entryNode);
    farfield->locations[ItemEntry(farfield->entryNodes[entryNode].item)] = Location(node, octant);
}

void PushOwnItem(QfpFarfield* farfield, uint16_t node, uint16_t entryNode) {
    QfpFarfieldPushNodeItem(farfield, node, entryNode);
    farfield->locations[ItemEntry(farfield->entryNodes[entryNode].item)] =
        Location(node, qfpFARFIELDOWNLIST);
}

// Turns a leaf list that reached four descendable entries into a node and
// spreads the list over it. No node left: the list stays as it is.
void Split(QfpFarfield* farfield, uint16_t parent, uint16_t octant, const QfpBoundingBox& box) {
    const uint16_t node = farfield->freeNode;
    if (node == qfpFARFIELDNONE) return;
    farfield->freeNode = NodeHead(farfield->nodes[node].word);
    uint16_t item = LeafHead(farfield->nodes[parent].children[octant]);
    farfield->nodes[parent].children[octant] = node;
    farfield->nodes[node].word = NodeWord(qfpFARFIELDNONE, parent, octant);
    for (uint16_t& slot : farfield->nodes[node].children) slot = qfpFARFIELDEMPTYLEAF;

    while (item != qfpFARFIELDNONE) {
        QfpFarfieldEntryNode& entryNode = farfield->entryNodes[item];
        const uint16_t next = entryNode.next;
        if (!ItemDescendable(entryNode.item)) {
            PushOwnItem(farfield, node, item);
        } else {
            const QfpBoundingBox& entryBox = farfield->boxes[ItemEntry(entryNode.item)];
            QfpBoundingBox childBox;
            // A descendable entry fits one half on every axis, so an octant exists.
            const uint16_t child = QfpFarfieldChooseOctant(farfield, &entryBox, &box, &childBox);
            PushLeafItem(farfield, node, child, item);
            if (QfpFarfieldCanDescend(&entryBox, &childBox)) {
                QfpFarfieldIncChildCount(farfield, node, child);
            } else {
                entryNode.item = ItemEntry(entryNode.item);
            }
        }
        item = next;
    }
}

// Unlinks an entry node from the list starting at *head; answers whether it was there.
bool UnlinkItem(QfpFarfield* farfield, uint16_t head, uint16_t entry, uint16_t* newHead, uint16_t* removed) {
    uint16_t previous = qfpFARFIELDNONE;
    for (uint16_t node = head; node != qfpFARFIELDNONE; node = farfield->entryNodes[node].next) {
        if (ItemEntry(farfield->entryNodes[node].item) != entry) {
            previous = node;
            continue;
        }
        const uint16_t next = farfield->entryNodes[node].next;
        if (previous == qfpFARFIELDNONE) {
            *newHead = next;
        } else {
            farfield->entryNodes[previous].next = next;
            *newHead = head;
        }
        *removed = node;
        return true;
    }
    return false;
}

uint16_t CountDescendable(const QfpFarfield* farfield, uint16_t head) {
    uint16_t count = 0;
    for (uint16_t node = head; node != qfpFARFIELDNONE && count < qfpFARFIELDMAXCOUNT;
         node = farfield->entryNodes[node].next) {
        if (ItemDescendable(farfield->entryNodes[node].item)) ++count;
    }
    return count;
}

bool NodeEmpty(const QfpFarfieldNode& node) {
    if (NodeHead(node.word) != qfpFARFIELDNONE) return false;
    for (uint16_t slot : node.children) {
        if (slot != qfpFARFIELDEMPTYLEAF) return false;
    }
    return true;
}

}  // namespace

QfpFarfield* QfpFarfieldInit(uint8_t** cursor, QfpFarfieldPairTable* pairTable, uint32_t objects,
                             const QfpBoundingBox* worldBox, float margin) {
    // Entry indices are 10 bits with 1023 as the end marker, and every entry
    // needs a list head in the pair table.
    if (objects > qfpFARFIELDMAXENTRIES || pairTable->objects < objects) return nullptr;
    auto* farfield = reinterpret_cast<QfpFarfield*>(*cursor);
    std::memset(farfield->boxes, 0, sizeof farfield->boxes);
    farfield->worldBox = *worldBox;
    farfield->objectCount = objects;
    farfield->pairTable = pairTable;
    for (uint16_t i = 0; i < qfpFARFIELDMAXENTRIES; ++i) {
        farfield->locations[i] = qfpFARFIELDUNFILED;
        farfield->entryNodes[i] = {qfpFARFIELDNONE, static_cast<uint16_t>(i + 1)};
        farfield->groups[i] = 0;
    }
    farfield->freeEntryNode = 0;
    farfield->nodes[0].word = NodeWord(qfpFARFIELDNONE, qfpFARFIELDNONE, 0);
    for (uint16_t i = 1; i < qfpFARFIELDMAXNODES; ++i) {
        const uint16_t next = i + 1u < qfpFARFIELDMAXNODES ? static_cast<uint16_t>(i + 1) : qfpFARFIELDNONE;
        farfield->nodes[i].word = NodeWord(next, qfpFARFIELDNONE, 0);
    }
    for (QfpFarfieldNode& node : farfield->nodes) {
        for (uint16_t& slot : node.children) slot = qfpFARFIELDEMPTYLEAF;
    }
    farfield->freeNode = 1;
    farfield->margin = margin;
    farfield->groupMatrix = nullptr;
    farfield->random = CRuntimeRandom;
    QfpFarfieldGridInit(farfield);
    *cursor += sizeof(QfpFarfield);
    return farfield;
}

void QfpFarfieldChildBox(const QfpBoundingBox* nodeBox, uint16_t octant, QfpBoundingBox* childBox) {
    const Box4 box = Load(*nodeBox);
    const float lowerPad = nodeBox->lowerPad, upperPad = nodeBox->upperPad;
    Store(Child(box, Halve(box), OctantSelect(octant)), childBox);
    childBox->lowerPad = lowerPad;
    childBox->upperPad = upperPad;
}

uint16_t QfpFarfieldChooseOctant(const QfpFarfield* farfield, const QfpBoundingBox* box,
                                 const QfpBoundingBox* nodeBox, QfpBoundingBox* childBox) {
    Box4 child;
    const uint16_t octant = ChooseOctant(farfield, Load(*box), Load(*nodeBox), &child);
    if (octant == qfpFARFIELDNOOCTANT) return octant;
    const float lowerPad = nodeBox->lowerPad, upperPad = nodeBox->upperPad;
    Store(child, childBox);
    childBox->lowerPad = lowerPad;
    childBox->upperPad = upperPad;
    return octant;
}

bool QfpFarfieldCanDescend(const QfpBoundingBox* box, const QfpBoundingBox* childBox) {
    return CanDescend(Load(*box), Load(*childBox));
}

void QfpFarfieldSetChildHead(QfpFarfield* farfield, uint16_t node, uint16_t octant, uint16_t head) {
    uint16_t& slot = farfield->nodes[node].children[octant];
    slot = Leaf(head, LeafCount(slot));
}

void QfpFarfieldPushNodeItem(QfpFarfield* farfield, uint16_t node, uint16_t entryNode) {
    uint32_t& word = farfield->nodes[node].word;
    farfield->entryNodes[entryNode].next = NodeHead(word);
    word = WithHead(word, entryNode);
}

uint16_t QfpFarfieldIncChildCount(QfpFarfield* farfield, uint16_t node, uint16_t octant) {
    uint16_t& slot = farfield->nodes[node].children[octant];
    uint16_t count = LeafCount(slot);
    if (count < qfpFARFIELDMAXCOUNT) ++count;
    slot = Leaf(LeafHead(slot), count);
    return count;
}

void QfpFarfieldQueryBox(QfpFarfield* farfield, const QfpBoundingBox* box, uint16_t entry) {
    struct Pending {
        Box4 box;
        uint16_t node;
    };
    // Every node can be pending at once at most.
    Pending stack[qfpFARFIELDMAXNODES];
    int32_t top = 0;
    const Box4 query = Load(*box);
    stack[top++] = {Load(farfield->worldBox), 0};
    while (top > 0) {
        const Pending current = stack[--top];
        const QfpFarfieldNode& node = farfield->nodes[current.node];
        PairList(farfield, NodeHead(node.word), query, entry);

        const Halves halves = Halve(current.box);
        // Wholly below the high half: no high octant on that axis; wholly
        // above the low half: no low one.
        const uint32_t sides = static_cast<uint32_t>(Lanes(_mm_cmplt_ps(query.upper, halves.highLower)) |
                                                     Lanes(_mm_cmpgt_ps(query.lower, halves.lowUpper)) << 3);
        const uint32_t reachable = kReachable.mask[sides];
        // All eight slots sorted at once, so that empty lists cost no branch.
        // Every leaf list reached is scanned before any child node is
        // visited, in ascending octant order, as the slots come.
        const SlotKinds kinds = SortSlots(node);
        for (uint32_t mask = reachable & kinds.lists; mask != 0; mask &= mask - 1) {
            PairList(farfield, LeafHead(node.children[std::countr_zero(mask)]), query, entry);
        }
        for (uint32_t mask = reachable & kinds.nodes; mask != 0; mask &= mask - 1) {
            const uint32_t octant = static_cast<uint32_t>(std::countr_zero(mask));
            stack[top++] = {Child(current.box, halves, OctantSelect(octant)), node.children[octant]};
        }
    }
}

int32_t QfpFarfieldInsert(QfpFarfield* farfield, uint16_t entry, const QfpBoundingBox* box) {
    if (entry >= farfield->objectCount || farfield->locations[entry] != qfpFARFIELDUNFILED) return 0;
    QfpBoundingBox& filed = farfield->boxes[entry];
    // Grown on the three axes in one register each (pads 0), stored whole
    // so that the loads that follow take the values straight from the stores.
    const __m128 margin = _mm_set_ps(0.0f, farfield->margin, farfield->margin, farfield->margin);
    const __m128 axes = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const Box4 given = {_mm_loadu_ps(&box->lower.x), _mm_loadu_ps(&box->upper.x)};
    Store({_mm_and_ps(_mm_sub_ps(given.lower, margin), axes), _mm_and_ps(_mm_add_ps(given.upper, margin), axes)},
          &filed);
    // The grid finds the same pairs as the walk, in the walk's order, from
    // the few cells the box reaches.
    QfpFarfieldGridFile(farfield, entry);

    const uint16_t item = TakeEntryNode(farfield, entry);
    if (!Inside(filed, farfield->worldBox)) {
        PushOwnItem(farfield, 0, item);
        return 1;
    }
    uint16_t node = 0;
    const Box4 filed4 = Load(filed);
    Box4 nodeBox = Load(farfield->worldBox);
    for (;;) {
        Box4 childBox;
        const uint16_t octant = ChooseOctant(farfield, filed4, nodeBox, &childBox);
        if (octant == qfpFARFIELDNOOCTANT) {
            PushOwnItem(farfield, node, item);
            return 1;
        }
        const uint16_t slot = farfield->nodes[node].children[octant];
        if (!IsLeaf(slot)) {
            node = slot;
            nodeBox = childBox;
            continue;
        }
        PushLeafItem(farfield, node, octant, item);
        if (!CanDescend(filed4, childBox)) return 1;
        farfield->entryNodes[item].item |= qfpFARFIELDDESCENDABLE;
        // A list that cannot split (no node left) keeps growing, and splits
        // at the next descendable entry once a node is free again.
        if (QfpFarfieldIncChildCount(farfield, node, octant) >= 4) {
            QfpBoundingBox splitBox;
            Store(childBox, &splitBox);
            Split(farfield, node, octant, splitBox);
        }
        return 1;
    }
}

int32_t QfpFarfieldRemove(QfpFarfield* farfield, uint16_t entry) {
    if (entry >= farfield->objectCount) return 0;
    const uint16_t location = farfield->locations[entry];
    if (location == qfpFARFIELDUNFILED) return 0;
    QfpFarfieldPairTableRemoveAll(farfield->pairTable, entry);

    const uint16_t nodeIndex = LocationNode(location);
    const uint16_t octant = LocationSlot(location);
    QfpFarfieldNode& node = farfield->nodes[nodeIndex];
    uint16_t head = 0;
    uint16_t removed = qfpFARFIELDNONE;
    if (octant == qfpFARFIELDOWNLIST) {
        UnlinkItem(farfield, NodeHead(node.word), entry, &head, &removed);
        node.word = WithHead(node.word, head);
    } else {
        uint16_t& slot = node.children[octant];
        UnlinkItem(farfield, LeafHead(slot), entry, &head, &removed);
        uint16_t count = LeafCount(slot);
        if (ItemDescendable(farfield->entryNodes[removed].item)) {
            if (count == qfpFARFIELDMAXCOUNT) {
                count = CountDescendable(farfield, head);
            } else if (count > 0) {
                --count;
            }
        }
        slot = Leaf(head, count);
    }
    farfield->entryNodes[removed] = {qfpFARFIELDNONE, farfield->freeEntryNode};
    farfield->freeEntryNode = removed;
    farfield->locations[entry] = qfpFARFIELDUNFILED;

    if (nodeIndex != 0 && NodeEmpty(node)) {
        const uint16_t parent = NodeParent(node.word);
        farfield->nodes[parent].children[NodeOctant(node.word)] = qfpFARFIELDEMPTYLEAF;
        node.word = NodeWord(farfield->freeNode, qfpFARFIELDNONE, 0);
        farfield->freeNode = nodeIndex;
    }
    return 1;
}

void QfpFarfieldGetBox(const QfpFarfield* farfield, uint16_t entry, QfpBoundingBox* out) {
    const QfpBoundingBox& filed = farfield->boxes[entry];
    *out = filed;
    for (int axis = 0; axis < 3; ++axis) {
        QfpFarfieldAxis(out->upper, axis) = QfpFarfieldAxis(filed.upper, axis) - farfield->margin;
        QfpFarfieldAxis(out->lower, axis) = QfpFarfieldAxis(filed.lower, axis) + farfield->margin;
    }
}
