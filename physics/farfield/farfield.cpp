#include "physics/farfield/farfield.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "physics/farfield/farfield_node.h"
#include "platform/crt/rand.h"

using namespace qfp_farfield;

namespace {

static_assert(qfpFARFIELDMAXNODES << 6 < qfpFARFIELDUNFILED, "locations must fit 16 bits");
static_assert(alignof(QfpFarfield) == 16, "callers of QfpFarfieldInit align the cursor to 16");
static_assert(sizeof(QfpFarfieldNode::children) == 16, "a node's child slots load as one SSE register");

// Pairs `entry` with every entry of a list whose box overlaps `box`.
void PairList(QfpFarfield* farfield, uint16_t head, const Box4& box, uint16_t entry) {
    for (uint16_t node = head; node != qfpFARFIELDNONE; node = farfield->entryNodes[node].next) {
        const uint16_t other = ItemEntry(farfield->entryNodes[node].item);
        // An entry being refiled in place is still in the tree.
        if (other != entry && Overlap(box, Load(farfield->boxes[other]))) {
            QfpFarfieldPairTableAdd(farfield->pairTable, entry, other);
        }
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
uint16_t ChooseOctant(QfpFarfield* farfield, const Box4& box, const Box4& node, Box4* child) {
    const Halves halves = Halve(node);
    const uint32_t fits = Fits(box, halves);
    const uint32_t low = fits & 7, high = fits >> 3;
    if ((low | high) != 7) return qfpFARFIELDNOOCTANT;
    const uint32_t either = low & high;  // axes where both halves fit
    uint32_t octant = high & ~low;
    // One value of the random source serves every undecided axis.
    if (either) {
        const int value = farfield->random != nullptr ? farfield->random() : qfcrt::RandNext(&farfield->randomState);
        octant |= static_cast<uint32_t>(value) & either;
    }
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
// Records where an entry now sits, and where its box may go and leave it there.
void Locate(QfpFarfield* farfield, uint16_t entry, uint16_t location) {
    farfield->locations[entry] = location;
    QfpFarfieldPlacementOf(farfield, entry, location, &farfield->placements[entry], &farfield->placementRules[entry]);
}

void PushLeafItem(QfpFarfield* farfield, uint16_t node, uint16_t octant, uint16_t entryNode) {
    const uint16_t slot = farfield->nodes[node].children[octant];
    farfield->entryNodes[entryNode].next = LeafHead(slot);
    QfpFarfieldSetChildHead(farfield, node, octant, entryNode);
    Locate(farfield, ItemEntry(farfield->entryNodes[entryNode].item), Location(node, octant));
}

void PushOwnItem(QfpFarfield* farfield, uint16_t node, uint16_t entryNode) {
    QfpFarfieldPushNodeItem(farfield, node, entryNode);
    Locate(farfield, ItemEntry(farfield->entryNodes[entryNode].item), Location(node, qfpFARFIELDOWNLIST));
}

// Turns a leaf list that reached four descendable entries into a node and
// spreads the list over it. No node left: the list stays as it is.
void Split(QfpFarfield* farfield, uint16_t parent, uint16_t octant, const QfpBoundingBox& box) {
    const uint16_t node = farfield->freeNode;
    if (node == qfpFARFIELDNONE) {
        farfield->splitWaiting = 1;
        return;
    }
    farfield->freeNode = NodeHead(farfield->nodes[node].word);
    uint16_t item = LeafHead(farfield->nodes[parent].children[octant]);
    farfield->nodes[parent].children[octant] = node;
    farfield->nodes[node].word = NodeWord(qfpFARFIELDNONE, parent, octant);
    for (uint16_t& slot : farfield->nodes[node].children) slot = qfpFARFIELDEMPTYLEAF;
    QfpFarfieldChildRegion(&farfield->regions[parent], octant, &farfield->regions[node]);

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
    // Spreading never splits again, so a child list may now hold four that
    // fit deeper: like a list with no node to split it, it splits at its
    // next descendable entry, a refiled one included.
    for (const uint16_t slot : farfield->nodes[node].children) {
        if (LeafCount(slot) >= 4) farfield->splitWaiting = 1;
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

// Stores the given box grown by the margin on the three axes (pads 0),
// whole, so that the loads that follow take the values straight from the
// stores. The margin is broadcast to all four lanes (the pad lanes are
// cleared after), which takes no trip through memory.
Box4 Grown(const QfpFarfield* farfield, const QfpBoundingBox* box) {
    const __m128 margin = _mm_set1_ps(farfield->margin);
    const __m128 axes = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const Box4 given = {_mm_loadu_ps(&box->lower.x), _mm_loadu_ps(&box->upper.x)};
    return {_mm_and_ps(_mm_sub_ps(given.lower, margin), axes), _mm_and_ps(_mm_add_ps(given.upper, margin), axes)};
}

void StoreGrown(QfpFarfield* farfield, uint16_t entry, const QfpBoundingBox* box) {
    Store(Grown(farfield, box), &farfield->boxes[entry]);
}

// Files the fat box of an entry whose box is stored, with its candidates.
void FileFat(QfpFarfield* farfield, uint16_t entry, const QfpBoundingBox* previous) {
    // The old candidates go first, while the fat box they were found by stands.
    if (farfield->candidates[entry].count != 0 || farfield->candidatesShort[entry] != 0) {
        QfpFarfieldCandidatesRemoveAll(farfield, entry);
    }
    QfpFarfieldFatBox(farfield, &farfield->boxes[entry], previous, &farfield->fatBoxes[entry]);
    QfpFarfieldGridFile(farfield, entry);
}

// Records the pairs of a filed entry whose box and fat box are filed, in
// the walk's order: the candidates its box overlaps, or, when its list of
// candidates is not whole, what the grid finds.
[[gnu::always_inline]] inline void RecordPairs(QfpFarfield* farfield, uint16_t entry, const Box4& box) {
    if (farfield->candidatesShort[entry] != 0) [[unlikely]] {
        QfpFarfieldGridQueryBox(farfield, &farfield->boxes[entry], entry);
        return;
    }
    const QfpFarfieldCandidateList& list = farfield->candidates[entry];
    const uint32_t listed = list.count;
    uint16_t found[qfpFARFIELDCANDIDATESLOTS];
    // The first two slots are tested whatever the count, so that the usual
    // lists of none, one or two take no branch on their length: a slot past
    // the count still holds an entry index (zero, or one dropped), and its
    // answer is masked off.
    found[0] = list.entries[0];
    uint32_t count = static_cast<uint32_t>(Overlap(box, Load(farfield->boxes[found[0]]))) & (listed > 0 ? 1u : 0u);
    found[count] = list.entries[1];
    count += static_cast<uint32_t>(Overlap(box, Load(farfield->boxes[found[count]]))) & (listed > 1 ? 1u : 0u);
    for (uint32_t i = 2; i < listed; ++i) {
        const uint16_t other = list.entries[i];
        found[count] = other;
        count += Overlap(box, Load(farfield->boxes[other])) ? 1u : 0u;
    }
    // Most boxes overlap none or one of their candidates: no order to find.
    if (count == 1) {
        QfpFarfieldPairTableAdd(farfield->pairTable, entry, found[0]);
    } else if (count > 1) {
        QfpFarfieldAddPairsInWalkOrder(farfield, entry, found, count);
    }
}

// Puts a filed entry (box stored, pairs recorded) into the tree: outside the
// world box in the root's own list, else down the octants to a leaf list or
// the own list of the node where no octant fits, splitting a list that
// reaches four descendable entries.
void Place(QfpFarfield* farfield, uint16_t entry) {
    const QfpBoundingBox& filed = farfield->boxes[entry];
    const uint16_t item = TakeEntryNode(farfield, entry);
    if (!Inside(filed, farfield->worldBox)) {
        PushOwnItem(farfield, 0, item);
        return;
    }
    uint16_t node = 0;
    const Box4 filed4 = Load(filed);
    Box4 nodeBox = Load(farfield->worldBox);
    for (;;) {
        Box4 childBox;
        const uint16_t octant = ChooseOctant(farfield, filed4, nodeBox, &childBox);
        if (octant == qfpFARFIELDNOOCTANT) {
            PushOwnItem(farfield, node, item);
            return;
        }
        const uint16_t slot = farfield->nodes[node].children[octant];
        if (!IsLeaf(slot)) {
            node = slot;
            nodeBox = childBox;
            continue;
        }
        PushLeafItem(farfield, node, octant, item);
        if (!CanDescend(filed4, childBox)) return;
        farfield->entryNodes[item].item |= qfpFARFIELDDESCENDABLE;
        // A list that cannot split (no node left) keeps growing, and splits
        // at the next descendable entry once a node is free again.
        if (QfpFarfieldIncChildCount(farfield, node, octant) >= 4) {
            QfpBoundingBox splitBox;
            Store(childBox, &splitBox);
            Split(farfield, node, octant, splitBox);
        }
        return;
    }
}

// Takes a filed entry out of the tree (its pairs and box stay): unlinks it
// from its list, and frees its node when that is left empty (one level).
void Unplace(QfpFarfield* farfield, uint16_t entry) {
    const uint16_t location = farfield->locations[entry];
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
}

// Whether a box keeps to a placement's region: the sides in `strict`
// compare strictly, the others inclusively (a NaN bound passes those, as it
// passes the world-box test of a descent).
bool InRegion(const QfpFarfieldPlacement& placement, uint32_t strict, const Box4& box) {
    const __m128 lower = _mm_load_ps(placement.keepLower), upper = _mm_load_ps(placement.keepUpper);
    const uint32_t above = static_cast<uint32_t>(Lanes(_mm_cmpgt_ps(box.lower, lower))) & strict;
    const uint32_t notBelow = static_cast<uint32_t>(Lanes(_mm_cmpnlt_ps(box.lower, lower))) & ~strict;
    const uint32_t below = static_cast<uint32_t>(Lanes(_mm_cmplt_ps(box.upper, upper))) & strict >> 3;
    const uint32_t notAbove = static_cast<uint32_t>(Lanes(_mm_cmpngt_ps(box.upper, upper))) & ~(strict >> 3);
    return ((above | notBelow) & (below | notAbove) & 7) == 7;
}

// Whether a refiled entry may stay where it sits: a descent from the root
// could place its new box in that very list (every choice on the way allows
// it), and whether it fits one level deeper is what it was, so flags and
// counts stay true. A list that waits to split (four that fit deeper) is
// left to a fresh placement, which splits it as the next descendable
// insertion would.
bool StaysInPlace(const QfpFarfield* farfield, uint16_t entry, const Box4& box) {
    const QfpFarfieldPlacement& placement = farfield->placements[entry];
    const uint16_t rule = farfield->placementRules[entry];
    const bool inside = InRegion(placement, rule & 63u, box);
    const uint32_t fits = Fits(box, {_mm_load_ps(placement.lowUpper), _mm_load_ps(placement.highLower)});
    const bool deeper = ((fits | fits >> 3) & 7) == 7;
    switch (rule & qfpFARFIELDPLACEKIND) {
    case qfpFARFIELDPLACESHALLOW:
        return inside && !deeper;
    case qfpFARFIELDPLACEDEEPER: {
        if (!inside || !deeper) return false;
        if (farfield->splitWaiting == 0 || farfield->freeNode == qfpFARFIELDNONE) return true;
        const uint16_t location = farfield->locations[entry];
        return LeafCount(farfield->nodes[LocationNode(location)].children[LocationSlot(location)]) < 4;
    }
    case qfpFARFIELDPLACEROOT:
        return !inside || !deeper;
    default:
        return false;
    }
}

// The parts of a refile that the common case (a box still inside its fat
// box, with no pairs, staying in its list) does not take, out of line so
// that the common case stays short.
[[gnu::noinline]] void RefileFat(QfpFarfield* farfield, uint16_t entry, const Box4& grown) {
    const QfpBoundingBox previous = farfield->boxes[entry];
    Store(grown, &farfield->boxes[entry]);
    FileFat(farfield, entry, &previous);
}

[[gnu::noinline]] void Move(QfpFarfield* farfield, uint16_t entry) {
    Unplace(farfield, entry);
    Place(farfield, entry);
}

// Refiles a filed entry whose new box, grown by the margin, is `grown`.
inline void RefileGrown(QfpFarfield* farfield, uint16_t entry, const Box4& grown) {
    // Most moving boxes overlap nothing: no call for an empty list.
    if (farfield->pairTable->nodes[entry].next != entry) QfpFarfieldPairTableRemoveAll(farfield->pairTable, entry);
    // A box still inside its fat box overlaps no entry beyond its candidates:
    // no grid work. A NaN bound is never inside.
    const Box4 fat = Load(farfield->fatBoxes[entry]);
    const bool inside =
        Lanes(_mm_and_ps(_mm_cmpge_ps(grown.lower, fat.lower), _mm_cmple_ps(grown.upper, fat.upper))) == 7;
    if (!inside || farfield->candidatesShort[entry] != 0) [[unlikely]] {
        RefileFat(farfield, entry, grown);
    } else {
        Store(grown, &farfield->boxes[entry]);
    }
    // The entry is still in the tree and in its grid list; searches pass it
    // over. Every other entry is where a removal would have left it, in the
    // same walk order, so the pairs come out as a removal and insertion give
    // them.
    RecordPairs(farfield, entry, grown);
    if (!StaysInPlace(farfield, entry, grown)) [[unlikely]] Move(farfield, entry);
}

// Whether the entry's filed box is exactly `grown` (a NaN bound never is).
bool Holds(const QfpFarfield* farfield, uint16_t entry, const Box4& grown) {
    const Box4 filed = Load(farfield->boxes[entry]);
    return Lanes(_mm_and_ps(_mm_cmpeq_ps(grown.lower, filed.lower), _mm_cmpeq_ps(grown.upper, filed.upper))) == 7;
}

}  // namespace

QfpFarfield* QfpFarfieldInit(uint8_t** cursor, QfpFarfieldPairTable* pairTable, uint32_t objects,
                             const QfpBoundingBox* worldBox, float margin) {
    // Entry indices are 10 bits with 1023 as the end marker, and every entry
    // needs a list head in the pair table.
    if (objects > qfpFARFIELDMAXENTRIES || pairTable->objects < objects) return nullptr;
    auto* farfield = reinterpret_cast<QfpFarfield*>(*cursor);
    // Every byte set, so two far fields that saw the same calls are alike
    // byte for byte whatever the block held before.
    std::memset(static_cast<void*>(farfield), 0, sizeof *farfield);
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
    farfield->random = nullptr;
    farfield->randomState = qfcrt::kRandSeed;
    QfpFarfieldRootRegion(worldBox, &farfield->regions[0]);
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

uint16_t QfpFarfieldChooseOctant(QfpFarfield* farfield, const QfpBoundingBox* box,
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
    StoreGrown(farfield, entry, box);
    // The candidates hold the same pairs as the walk would find; they come
    // out in the walk's order.
    FileFat(farfield, entry, nullptr);
    RecordPairs(farfield, entry, Load(farfield->boxes[entry]));
    Place(farfield, entry);
    return 1;
}

int32_t QfpFarfieldRefile(QfpFarfield* farfield, uint16_t entry, const QfpBoundingBox* box) {
    if (entry >= farfield->objectCount || farfield->locations[entry] == qfpFARFIELDUNFILED) return 0;
    RefileGrown(farfield, entry, Grown(farfield, box));
    return 1;
}

int32_t QfpFarfieldRefileMoved(QfpFarfield* farfield, uint16_t entry, const QfpBoundingBox* box) {
    if (entry >= farfield->objectCount || farfield->locations[entry] == qfpFARFIELDUNFILED) return 0;
    const Box4 grown = Grown(farfield, box);
    if (Holds(farfield, entry, grown)) return 0;
    RefileGrown(farfield, entry, grown);
    return 1;
}

bool QfpFarfieldHoldsBox(const QfpFarfield* farfield, uint16_t entry, const QfpBoundingBox* box) {
    return Holds(farfield, entry, Grown(farfield, box));
}

int32_t QfpFarfieldRemove(QfpFarfield* farfield, uint16_t entry) {
    if (entry >= farfield->objectCount) return 0;
    if (farfield->locations[entry] == qfpFARFIELDUNFILED) return 0;
    QfpFarfieldPairTableRemoveAll(farfield->pairTable, entry);
    QfpFarfieldCandidatesRemoveAll(farfield, entry);
    farfield->candidatesShort[entry] = 0;
    Unplace(farfield, entry);
    QfpFarfieldGridUnlink(farfield, entry);
    return 1;
}

void QfpFarfieldFatBox(const QfpFarfield* farfield, const QfpBoundingBox* filed, const QfpBoundingBox* previous,
                       QfpBoundingBox* out) {
    const auto finite = [](const Box4& box) {
        const __m128 zero = _mm_setzero_ps();
        // Infinities and NaN leave x - x non-zero.
        return Lanes(_mm_cmpeq_ps(_mm_sub_ps(box.lower, box.lower), zero)) == 7 &&
               Lanes(_mm_cmpeq_ps(_mm_sub_ps(box.upper, box.upper), zero)) == 7;
    };
    // Keeps a number within [0, FLT_MAX] or [-FLT_MAX, FLT_MAX]; anything
    // else (an overflow to infinity, NaN) becomes 0.
    const auto bounded = [](__m128 v, __m128 least) {
        return _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(v, least), _mm_cmple_ps(v, _mm_set1_ps(FLT_MAX))), v);
    };
    *out = *filed;
    const Box4 box = Load(*filed);
    // A box that is not finite takes no skin.
    if (!finite(box)) return;
    const __m128 axes = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 extent = _mm_and_ps(_mm_sub_ps(box.upper, box.lower), axes);
    __m128 largest = _mm_max_ps(extent, _mm_shuffle_ps(extent, extent, _MM_SHUFFLE(3, 0, 2, 1)));
    largest = _mm_max_ps(largest, _mm_shuffle_ps(extent, extent, _MM_SHUFFLE(3, 1, 0, 2)));
    const __m128 share = _mm_mul_ps(_mm_set1_ps(qfpFARFIELDSKIN), largest);
    // At most one cell, so that a big or fast box does not take half the
    // world as candidates (a flat or broken world box has no cell size).
    const __m128 scale = _mm_load_ps(farfield->grid.scale);
    const __m128 cell = Select(_mm_cmpgt_ps(scale, _mm_setzero_ps()), _mm_div_ps(_mm_set1_ps(1.0f), scale), share);
    const __m128 skin = _mm_and_ps(bounded(_mm_min_ps(share, cell), _mm_setzero_ps()), axes);
    __m128 lead = _mm_setzero_ps();
    if (previous != nullptr && finite(Load(*previous))) {
        // The way it moved since it was filed last, for a few more steps.
        const Box4 before = Load(*previous);
        const __m128 shift = _mm_mul_ps(_mm_set1_ps(0.5f), _mm_sub_ps(_mm_add_ps(box.lower, box.upper),
                                                                      _mm_add_ps(before.lower, before.upper)));
        const __m128 ahead = bounded(_mm_mul_ps(_mm_set1_ps(qfpFARFIELDLEAD), shift), _mm_set1_ps(-FLT_MAX));
        // No longer than a cell in all, so that a box that reaches two cells
        // on an axis does not reach three for its lead.
        const __m128 room = _mm_max_ps(
            _mm_sub_ps(cell, _mm_add_ps(extent, _mm_add_ps(skin, skin))), _mm_setzero_ps());
        lead = _mm_and_ps(_mm_max_ps(_mm_min_ps(ahead, room), _mm_sub_ps(_mm_setzero_ps(), room)), axes);
    }
    const __m128 zero = _mm_setzero_ps();
    Store({_mm_add_ps(_mm_sub_ps(box.lower, skin), _mm_min_ps(lead, zero)),
           _mm_add_ps(_mm_add_ps(box.upper, skin), _mm_max_ps(lead, zero))},
          out);
    out->lowerPad = filed->lowerPad;
    out->upperPad = filed->upperPad;
}

void QfpFarfieldPlacementOf(const QfpFarfield* farfield, uint16_t entry, uint16_t location,
                            QfpFarfieldPlacement* out, uint16_t* rule) {
    const uint16_t node = LocationNode(location), slot = LocationSlot(location);
    QfpFarfieldNodeRegion region = farfield->regions[node];
    uint16_t kind = node == 0 ? qfpFARFIELDPLACEROOT : qfpFARFIELDPLACESHALLOW;
    if (slot != qfpFARFIELDOWNLIST) {
        QfpFarfieldChildRegion(&farfield->regions[node], slot, &region);
        const Box4 child = {_mm_load_ps(region.lower), _mm_load_ps(region.upper)};
        kind = CanDescend(Load(farfield->boxes[entry]), child) ? qfpFARFIELDPLACEDEEPER : qfpFARFIELDPLACESHALLOW;
    }
    if (region.never != 0 && kind != qfpFARFIELDPLACEROOT) kind = qfpFARFIELDPLACENEVER;
    const Halves halves = Halve({_mm_load_ps(region.lower), _mm_load_ps(region.upper)});
    _mm_store_ps(out->keepLower, _mm_load_ps(region.keepLower));
    _mm_store_ps(out->keepUpper, _mm_load_ps(region.keepUpper));
    _mm_store_ps(out->lowUpper, halves.lowUpper);
    _mm_store_ps(out->highLower, halves.highLower);
    *rule = static_cast<uint16_t>(kind | (region.strict & 63u));
}

void QfpFarfieldRootRegion(const QfpBoundingBox* worldBox, QfpFarfieldNodeRegion* out) {
    const Box4 box = Load(*worldBox);
    _mm_store_ps(out->lower, box.lower);
    _mm_store_ps(out->upper, box.upper);
    _mm_store_ps(out->keepLower, box.lower);
    _mm_store_ps(out->keepUpper, box.upper);
    out->strict = 0;
    out->never = Lanes(_mm_cmpunord_ps(box.lower, box.upper)) != 0 ? 1u : 0u;
}

void QfpFarfieldChildRegion(const QfpFarfieldNodeRegion* parent, uint16_t octant, QfpFarfieldNodeRegion* out) {
    const Box4 box = {_mm_load_ps(parent->lower), _mm_load_ps(parent->upper)};
    const __m128 high = OctantSelect(octant);
    const __m128 low = _mm_andnot_ps(high, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
    const Box4 child = Child(box, Halve(box), high);
    // A high half adds "lower bound above the half's start", a low half
    // "upper bound below the half's end"; the tighter of the old and the
    // new bound stands for both (a NaN bound tightens nothing).
    const __m128 keepLower = _mm_load_ps(parent->keepLower), keepUpper = _mm_load_ps(parent->keepUpper);
    const __m128 raise = _mm_and_ps(_mm_cmpge_ps(child.lower, keepLower), high);
    const __m128 cut = _mm_and_ps(_mm_cmple_ps(child.upper, keepUpper), low);
    _mm_store_ps(out->lower, child.lower);
    _mm_store_ps(out->upper, child.upper);
    _mm_store_ps(out->keepLower, Select(raise, child.lower, keepLower));
    _mm_store_ps(out->keepUpper, Select(cut, child.upper, keepUpper));
    out->strict = parent->strict | static_cast<uint32_t>(Lanes(raise)) | static_cast<uint32_t>(Lanes(cut)) << 3;
    out->never = Lanes(_mm_cmpunord_ps(child.lower, child.upper)) != 0 ? 1u : parent->never;
}

void QfpFarfieldGetBox(const QfpFarfield* farfield, uint16_t entry, QfpBoundingBox* out) {
    const QfpBoundingBox& filed = farfield->boxes[entry];
    *out = filed;
    for (int axis = 0; axis < 3; ++axis) {
        QfpFarfieldAxis(out->upper, axis) = QfpFarfieldAxis(filed.upper, axis) - farfield->margin;
        QfpFarfieldAxis(out->lower, axis) = QfpFarfieldAxis(filed.lower, axis) + farfield->margin;
    }
}
