// The far field's candidate lists: for every filed entry, the entries whose
// fat boxes overlap its own. A pair is held in both lists unless one side's
// list had no room (that side is short).
#include "physics/farfield/farfield.h"

#include <utility>

namespace {

// Takes `entry` out of a list if it holds it (once at most); the last one
// fills its place.
void Drop(QfpFarfieldCandidateList& list, uint16_t entry) {
    for (uint32_t i = 0; i < list.count; ++i) {
        if (list.entries[i] == entry) {
            list.entries[i] = list.entries[--list.count];
            return;
        }
    }
}

}  // namespace

int32_t QfpFarfieldCandidatesAdd(QfpFarfield* farfield, uint16_t a, uint16_t b) {
    // Each side takes the other while it has room; a side without room is
    // short, and finds its pairs through the grid. The other side's list
    // stays whole.
    int32_t taken = 1;
    for (const auto& [side, other] : {std::pair{a, b}, std::pair{b, a}}) {
        QfpFarfieldCandidateList& list = farfield->candidates[side];
        if (list.count < qfpFARFIELDCANDIDATESLOTS) {
            list.entries[list.count++] = other;
        } else {
            farfield->candidatesShort[side] = 1;
            taken = 0;
        }
    }
    if (taken == 0) ++farfield->candidatesDropped;
    return taken;
}

void QfpFarfieldCandidatesRemoveAll(QfpFarfield* farfield, uint16_t entry) {
    QfpFarfieldCandidateList& list = farfield->candidates[entry];
    if (farfield->candidatesShort[entry] == 0) {
        // A whole list names every entry whose fat box overlaps: every
        // list that may hold this entry.
        for (uint32_t i = 0; i < list.count; ++i) Drop(farfield->candidates[list.entries[i]], entry);
    } else {
        // A short one does not: every entry whose fat box overlaps may.
        uint16_t found[qfpFARFIELDMAXENTRIES];
        const uint32_t count = QfpFarfieldGridFatOverlaps(farfield, entry, found);
        for (uint32_t i = 0; i < count; ++i) Drop(farfield->candidates[found[i]], entry);
    }
    list.count = 0;
}
