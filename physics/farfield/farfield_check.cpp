/*
 * Verifies a far field's whole state and answers 1 when it is consistent, 0 at the first broken
 * rule. A Walk descends the tree from node 0, checking each node's region, back-links and lists
 * and marking the nodes, items and entries it meets. QfpFarfieldCheck then requires the filed
 * entries to be exactly those met, and the free item and node chains to cover everything the tree
 * does not. After that it checks the grid, the pair table and the candidate lists. The seen flags
 * double as cycle guards, so a looping chain fails instead of running forever.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "physics/farfield/farfield.h"
#include "physics/farfield/farfield_node.h"

using namespace qfp_farfield;

namespace {

// Flags filled by the tree walk, one byte per entry, entry-list item and node; QfpFarfieldCheck
// reads them afterward to match the free chains against what the walk reached.
struct Walk {
    const QfpFarfield* farfield;
    std::vector<uint8_t> entrySeen = std::vector<uint8_t>(qfpFARFIELDMAXENTRIES, 0);
    std::vector<uint8_t> itemSeen = std::vector<uint8_t>(qfpFARFIELDMAXENTRIES, 0);
    std::vector<uint8_t> nodeSeen = std::vector<uint8_t>(qfpFARFIELDMAXNODES, 0);

    // A list: each item once, located where it sits. `box` is the child box
    // of a leaf list, null for a node's own list. Answers the descendable
    // count (saturated), or -1 when broken.
    int List(uint16_t head, uint16_t location, const QfpBoundingBox* box) {
        int count = 0;
        for (uint16_t item = head; item != qfpFARFIELDNONE; item = farfield->entryNodes[item].next) {
            // A repeated item means two lists share it or a chain loops; either fails before the
            // walk could cycle.
            if (item >= qfpFARFIELDMAXENTRIES || itemSeen[item]) return -1;
            itemSeen[item] = 1;
            const uint16_t word = farfield->entryNodes[item].item;
            const uint16_t entry = ItemEntry(word);
            if (entry >= farfield->objectCount || entrySeen[entry]) return -1;
            entrySeen[entry] = 1;
            // Each entry must be filed at the very node and slot whose list holds it.
            if (farfield->locations[entry] != location) return -1;
            QfpFarfieldPlacement placement;
            uint16_t rule = 0;
            // Placement and rule are recomputed from the location and compared bytewise with the
            // stored copies, so any stale field fails.
            QfpFarfieldPlacementOf(farfield, entry, location, &placement, &rule);
            if (rule != farfield->placementRules[entry] ||
                std::memcmp(&placement, &farfield->placements[entry], sizeof placement) != 0) {
                return -1;
            }
            const QfpBoundingBox& filed = farfield->boxes[entry];
            if (!box) {
                if (ItemDescendable(word)) return -1;
                continue;
            }
            // In a leaf list the filed box must lie within the octant's box, and the stored
            // descendable bit must agree with a fresh QfpFarfieldCanDescend.
            if (!Inside(filed, *box)) return -1;
            if (ItemDescendable(word) != QfpFarfieldCanDescend(&filed, box)) return -1;
            // The count saturates at qfpFARFIELDMAXCOUNT; Node compares it with the leaf slot's
            // LeafCount.
            if (ItemDescendable(word) && count < qfpFARFIELDMAXCOUNT) ++count;
        }
        return count;
    }

    // The region kept for a node is the one its path gives, and its box is
    // the walk's.
    bool RegionHolds(uint16_t index, const QfpBoundingBox& box, const QfpFarfieldNodeRegion& expected) {
        const QfpFarfieldNodeRegion& region = farfield->regions[index];
        // Bitwise comparison of three floats, so -0 and 0 differ and a NaN bound matches only an
        // identical bit pattern.
        const auto same = [](const float* a, const float* b) { return std::memcmp(a, b, 3 * sizeof(float)) == 0; };
        return same(region.lower, &box.lower.x) && same(region.upper, &box.upper.x) &&
               same(region.lower, expected.lower) && same(region.upper, expected.upper) &&
               same(region.keepLower, expected.keepLower) && same(region.keepUpper, expected.keepUpper) &&
               region.strict == expected.strict && region.never == expected.never;
    }

    bool Node(uint16_t index, const QfpBoundingBox& box, const QfpFarfieldNodeRegion& region) {
        // The seen flag rejects a node reached twice, which also stops a cyclic child link.
        if (index >= qfpFARFIELDMAXNODES || nodeSeen[index]) return false;
        nodeSeen[index] = 1;
        if (!RegionHolds(index, box, region)) return false;
        const QfpFarfieldNode& node = farfield->nodes[index];
        if (List(NodeHead(node.word), Location(index, qfpFARFIELDOWNLIST), nullptr) < 0) return false;
        for (uint16_t octant = 0; octant < 8; ++octant) {
            const uint16_t slot = node.children[octant];
            QfpBoundingBox childBox;
            QfpFarfieldChildBox(&box, octant, &childBox);
            if (IsLeaf(slot)) {
                const int count = List(LeafHead(slot), Location(index, octant), &childBox);
                if (count < 0 || count != LeafCount(slot)) return false;
                continue;
            }
            // An out-of-range slot reads node 0 instead, keeping the read in bounds; the recursive
            // Node call then rejects that slot.
            const uint32_t word = farfield->nodes[slot < qfpFARFIELDMAXNODES ? slot : 0].word;
            // The child must point back to this node and to this octant.
            if (NodeParent(word) != index || NodeOctant(word) != octant) return false;
            QfpFarfieldNodeRegion childRegion;
            QfpFarfieldChildRegion(&region, octant, &childRegion);
            if (!Node(slot, childBox, childRegion)) return false;
        }
        return true;
    }
};

// Every filed entry's box lies in its fat box (or has a NaN bound); a whole
// list of candidates holds exactly the filed entries whose fat boxes
// overlap the entry's, a short one some of them, each pair in both lists
// unless one side is short; unfiled entries have none.
bool CandidatesHold(const QfpFarfield* farfield) {
    const auto filed = [farfield](uint16_t entry) {
        return entry < farfield->objectCount && farfield->locations[entry] != qfpFARFIELDUNFILED;
    };
    const auto holds = [farfield](uint16_t entry, uint16_t other) {
        const QfpFarfieldCandidateList& list = farfield->candidates[entry];
        return std::find(list.entries, list.entries + list.count, other) != list.entries + list.count;
    };
    std::vector<uint8_t> listed(qfpFARFIELDMAXENTRIES);
    for (uint16_t entry = 0; entry < qfpFARFIELDMAXENTRIES; ++entry) {
        const QfpFarfieldCandidateList& list = farfield->candidates[entry];
        if (list.count > qfpFARFIELDCANDIDATESLOTS) return false;
        if (!filed(entry)) {
            if (list.count != 0 || farfield->candidatesShort[entry] != 0) return false;
            continue;
        }
        if (farfield->candidatesShort[entry] > 1) return false;
        const Box4 box = Load(farfield->boxes[entry]), fat = Load(farfield->fatBoxes[entry]);
        // A lane mask of 7 means x, y and z all pass.
        const int inside = Lanes(_mm_and_ps(_mm_cmpge_ps(box.lower, fat.lower), _mm_cmple_ps(box.upper, fat.upper)));
        const int nan = Lanes(_mm_or_ps(_mm_cmpunord_ps(box.lower, box.lower), _mm_cmpunord_ps(box.upper, box.upper)));
        // A box outside its fat box fails unless one of its bounds is NaN.
        if (inside != 7 && nan == 0) return false;
        std::fill(listed.begin(), listed.end(), 0);
        for (uint32_t i = 0; i < list.count; ++i) {
            const uint16_t other = list.entries[i];
            // Each listed entry must be in range, another filed entry, and listed once.
            if (other >= qfpFARFIELDMAXENTRIES || other == entry || !filed(other) || listed[other]) return false;
            // The other side lists it too, unless its own list had no room.
            if (!Overlap(fat, Load(farfield->fatBoxes[other]))) return false;
            if (!holds(other, entry) && farfield->candidatesShort[other] == 0) return false;
            listed[other] = 1;
        }
        // A short list need only hold true overlaps; only a whole one is counted against the
        // brute-force total.
        if (farfield->candidatesShort[entry] != 0) continue;
        uint32_t expected = 0;
        for (uint16_t other = 0; other < farfield->objectCount; ++other) {
            if (other != entry && filed(other) && Overlap(fat, Load(farfield->fatBoxes[other]))) ++expected;
        }
        // With duplicates and non-overlaps already rejected, an equal count means the list is
        // exactly the overlapping set. Example: three other filed entries overlap and the list
        // holds two, so 2 != 3 fails.
        if (list.count != expected) return false;
    }
    return true;
}

}  // namespace

int32_t QfpFarfieldCheck(const QfpFarfield* farfield) {
    Walk walk{farfield};
    QfpFarfieldNodeRegion root;
    QfpFarfieldRootRegion(&farfield->worldBox, &root);
    // The root is node 0 and spans the world box with the root region.
    if (!walk.Node(0, farfield->worldBox, root)) return 0;
    for (uint16_t entry = 0; entry < qfpFARFIELDMAXENTRIES; ++entry) {
        const bool filed = farfield->locations[entry] != qfpFARFIELDUNFILED;
        // Entries at or beyond objectCount are never marked by the walk, so they must be unfiled.
        if (filed != (walk.entrySeen[entry] != 0)) return 0;
    }
    // Free items share the walk's seen flags, so an item both in the tree and on the free chain
    // fails.
    for (uint16_t item = farfield->freeEntryNode; item != qfpFARFIELDNONE;
         item = farfield->entryNodes[item].next) {
        if (item >= qfpFARFIELDMAXENTRIES || walk.itemSeen[item]) return 0;
        walk.itemSeen[item] = 1;
    }
    // Every item must be in a list or free; a leaked item fails.
    for (uint8_t seen : walk.itemSeen) {
        if (!seen) return 0;
    }
    // Free nodes chain through the head field of their word; node 0, the root, can never be free.
    for (uint16_t node = farfield->freeNode; node != qfpFARFIELDNONE;
         node = NodeHead(farfield->nodes[node].word)) {
        if (node == 0 || node >= qfpFARFIELDMAXNODES || walk.nodeSeen[node]) return 0;
        walk.nodeSeen[node] = 1;
    }
    for (uint8_t seen : walk.nodeSeen) {
        if (!seen) return 0;
    }
    // The grid, pair table and candidate lists are checked only once the tree and free chains are
    // whole, in that order, stopping at the first failure.
    return QfpFarfieldGridCheck(farfield) && QfpFarfieldPairTableCheck(farfield->pairTable) &&
                   CandidatesHold(farfield)
               ? 1
               : 0;
}
