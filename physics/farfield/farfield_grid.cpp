// The far field's grid: a box's overlaps found from the few lists that may
// hold them instead of a walk down the tree, then put in the order the walk
// would have found them, so that the pair lists come out the same.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "physics/farfield/farfield.h"
#include "physics/farfield/farfield_node.h"

using namespace qfp_farfield;

namespace {

// A query box reaching more cells than this is walked down the tree.
constexpr uint32_t kMostQueryCells = 64;

struct CellRange {
    QfpFarfieldGridRange cells;
    uint32_t count;  // cells reached; above the limits for a box that is not finite
};

constexpr uint32_t kNotFinite = 0xFFFFFFFF;

uint32_t First(QfpFarfieldGridRange cells, int axis) { return static_cast<uint32_t>(cells >> (8 * axis) & 0xFF); }
uint32_t Last(QfpFarfieldGridRange cells, int axis) { return static_cast<uint32_t>(cells >> (8 * axis + 24) & 0xFF); }

// Last minus first cell on each axis, a byte each (never negative).
uint32_t Spans(QfpFarfieldGridRange cells) { return static_cast<uint32_t>((cells >> 24) - (cells & 0xFFFFFF)); }
uint32_t Cells(QfpFarfieldGridRange cells) {
    const uint32_t spans = Spans(cells);
    return ((spans & 0xFF) + 1) * ((spans >> 8 & 0xFF) + 1) * ((spans >> 16) + 1);
}

// The cells of a box: each bound mapped to its cell, clamped to the grid.
// The mapping is monotonic, so two boxes that share a point share a cell on
// every axis.
CellRange Range(const QfpFarfieldGrid& grid, const QfpBoundingBox& box) {
    const Box4 b = Load(box);
    const __m128 zero = _mm_setzero_ps();
    // Infinities and NaN leave x - x non-zero.
    if (Lanes(_mm_cmpeq_ps(_mm_sub_ps(b.lower, b.lower), zero)) != 7 ||
        Lanes(_mm_cmpeq_ps(_mm_sub_ps(b.upper, b.upper), zero)) != 7) {
        return {0, kNotFinite};
    }
    const __m128 origin = _mm_load_ps(grid.lower), scale = _mm_load_ps(grid.scale);
    const __m128 top = _mm_set1_ps(static_cast<float>(qfpFARFIELDGRIDSIDE - 1));
    const auto cells = [&](__m128 v) {
        return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_sub_ps(v, origin), scale), zero), top));
    };
    const __m128i first = cells(b.lower);
    // A box whose upper bound lies below its lower bound reaches one cell.
    const __m128i last = _mm_max_epi16(first, cells(b.upper));
    // Bytes 0-3 the first cells, 4-7 the last (lane 3 unused).
    const __m128i words = _mm_packs_epi32(first, last);
    const auto bytes = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(words, words)));
    const QfpFarfieldGridRange packed = (bytes & 0xFFFFFF) | (bytes >> 32 & 0xFFFFFF) << 24;
    return {packed, Cells(packed)};
}

uint16_t CellIndex(uint32_t x, uint32_t y, uint32_t z) {
    return static_cast<uint16_t>((z * qfpFARFIELDGRIDSIDE + y) * qfpFARFIELDGRIDSIDE + x);
}

// The same range in coarse cells (every byte shifted down, no bits carried
// in from the byte above).
QfpFarfieldGridRange Coarse(QfpFarfieldGridRange cells) {
    return cells >> qfpFARFIELDGRIDCOARSESHIFT & 0x3F3F3F3F3F3Full;
}

// At most two cells on every axis.
bool Narrow(QfpFarfieldGridRange cells) { return (Spans(cells) & 0xFEFEFE) == 0; }

// The list of an entry whose fat box reaches `range`.
uint16_t ListOf(const CellRange& range) {
    if (range.count == kNotFinite) return qfpFARFIELDGRIDWIDE;
    if (Narrow(range.cells)) return CellIndex(First(range.cells, 0), First(range.cells, 1), First(range.cells, 2));
    const QfpFarfieldGridRange coarse = Coarse(range.cells);
    if (!Narrow(coarse)) return qfpFARFIELDGRIDWIDE;
    const uint32_t side = qfpFARFIELDGRIDCOARSESIDE;
    return static_cast<uint16_t>(qfpFARFIELDGRIDCOARSE +
                                 (First(coarse, 2) * side + First(coarse, 1)) * side + First(coarse, 0));
}

// The word and bit that say whether a list (not the wide one) is empty.
struct RowBit {
    uint32_t row, bit;
};
RowBit RowBitOf(uint16_t list) {
    if (list < qfpFARFIELDGRIDCOARSE) return {list / qfpFARFIELDGRIDSIDE, list % qfpFARFIELDGRIDSIDE};
    const uint32_t coarse = list - qfpFARFIELDGRIDCOARSE;
    return {qfpFARFIELDGRIDSIDE * qfpFARFIELDGRIDSIDE + coarse / qfpFARFIELDGRIDCOARSESIDE,
            coarse % qfpFARFIELDGRIDCOARSESIDE};
}

void Push(QfpFarfieldGrid& grid, uint16_t entry, uint16_t list) {
    const uint16_t head = grid.heads[list];
    grid.nodes[entry] = {qfpFARFIELDGRIDNONE, head, list};
    if (head != qfpFARFIELDGRIDNONE) {
        grid.nodes[head].previous = entry;
    } else if (list != qfpFARFIELDGRIDWIDE) {
        const RowBit at = RowBitOf(list);
        grid.rows[at.row] = static_cast<uint16_t>(grid.rows[at.row] | 1u << at.bit);
    }
    grid.heads[list] = entry;
    if (list >= qfpFARFIELDGRIDCOARSE && list < qfpFARFIELDGRIDWIDE) ++grid.coarseEntries;
}

void Unlink(QfpFarfieldGrid& grid, uint16_t entry) {
    QfpFarfieldGridNode& n = grid.nodes[entry];
    if (n.previous != qfpFARFIELDGRIDNONE) {
        grid.nodes[n.previous].next = n.next;
    } else {
        grid.heads[n.list] = n.next;
        if (n.next == qfpFARFIELDGRIDNONE && n.list != qfpFARFIELDGRIDWIDE) {
            const RowBit at = RowBitOf(n.list);
            grid.rows[at.row] = static_cast<uint16_t>(grid.rows[at.row] & ~(1u << at.bit));
        }
    }
    if (n.next != qfpFARFIELDGRIDNONE) grid.nodes[n.next].previous = n.previous;
    if (n.list >= qfpFARFIELDGRIDCOARSE && n.list < qfpFARFIELDGRIDWIDE) --grid.coarseEntries;
    n = {qfpFARFIELDGRIDNONE, qfpFARFIELDGRIDNONE, qfpFARFIELDGRIDNONE};
}

// The entries of one list, `entry` passed over, whose box in `boxes` (the
// filed boxes or the fat boxes) overlaps `box`, appended to found[count..];
// answers the new count.
inline uint32_t Scan(const QfpFarfieldGrid& grid, uint16_t list, const Box4& box, const QfpBoundingBox* boxes,
                     uint16_t entry, uint16_t* found, uint32_t count) {
    for (uint16_t other = grid.heads[list]; other != qfpFARFIELDGRIDNONE; other = grid.nodes[other].next) {
        found[count] = other;
        count += other != entry && Overlap(box, Load(boxes[other])) ? 1u : 0u;
    }
    return count;
}

// Scan of every list of one level (rows of `side` bits from `rows`, lists
// numbered from `first`) whose entries may overlap a box reaching `cells`
// of that level: the lists of the cells from one below the box's first
// cell to its last on every axis, those that are not empty.
inline uint32_t ScanLevel(const QfpFarfieldGrid& grid, const uint16_t* rows, uint32_t side, uint16_t first,
                          QfpFarfieldGridRange cells, const Box4& box, const QfpBoundingBox* boxes, uint16_t entry,
                          uint16_t* found, uint32_t count) {
    const uint32_t x0 = First(cells, 0), y0 = First(cells, 1), z0 = First(cells, 2);
    const uint32_t xa = x0 - (x0 > 0 ? 1 : 0), ya = y0 - (y0 > 0 ? 1 : 0), za = z0 - (z0 > 0 ? 1 : 0);
    const uint32_t x1 = Last(cells, 0), y1 = Last(cells, 1), z1 = Last(cells, 2);
    const uint32_t xs = (2u << x1) - (1u << xa);  // bits of the x range
    if (x1 - xa < 4 && (y1 - ya + 1) * (z1 - za + 1) <= 16) {
        // A search of a box a few cells wide (the usual fat box): the rows'
        // bits gathered four to a row into one word, then one pass over the
        // lists that are not empty, so that how many a row holds costs no
        // branch.
        uint64_t lists = 0;
        uint16_t rowAt[16];
        uint32_t n = 0;
        for (uint32_t z = za; z <= z1; ++z) {
            for (uint32_t row = z * side + ya; row <= z * side + y1; ++row, ++n) {
                rowAt[n] = static_cast<uint16_t>(row);
                lists |= static_cast<uint64_t>((rows[row] & xs) >> xa) << (4 * n);
            }
        }
        for (; lists != 0; lists &= lists - 1) {
            const auto bit = static_cast<uint32_t>(std::countr_zero(lists));
            const uint32_t list = first + rowAt[bit / 4] * side + xa + bit % 4;
            count = Scan(grid, static_cast<uint16_t>(list), box, boxes, entry, found, count);
        }
        return count;
    }
    for (uint32_t z = za; z <= z1; ++z) {
        for (uint32_t row = z * side + ya; row <= z * side + y1; ++row) {
            for (uint32_t bits = rows[row] & xs; bits != 0; bits &= bits - 1) {
                const uint32_t list = first + row * side + static_cast<uint32_t>(std::countr_zero(bits));
                count = Scan(grid, static_cast<uint16_t>(list), box, boxes, entry, found, count);
            }
        }
    }
    return count;
}

// The filed entries but `entry` whose box in `boxes` overlaps a finite box
// reaching `range`, each once (an entry sits in one list).
uint32_t Search(QfpFarfield* farfield, const Box4& box, const QfpBoundingBox* boxes, uint16_t entry,
                const CellRange& range, uint16_t* found) {
    QfpFarfieldGrid& grid = farfield->grid;
    ++grid.stamp;
    uint32_t count = ScanLevel(grid, grid.rows, qfpFARFIELDGRIDSIDE, 0, range.cells, box, boxes, entry, found, 0);
    if (grid.coarseEntries != 0) {
        count = ScanLevel(grid, grid.rows + qfpFARFIELDGRIDSIDE * qfpFARFIELDGRIDSIDE, qfpFARFIELDGRIDCOARSESIDE,
                          qfpFARFIELDGRIDCOARSE, Coarse(range.cells), box, boxes, entry, found, count);
    }
    return Scan(grid, qfpFARFIELDGRIDWIDE, box, boxes, entry, found, count);
}

// A node's depth below the root.
int Depth(const QfpFarfield* farfield, uint16_t node) {
    int depth = 0;
    while (node != 0) {
        node = NodeParent(farfield->nodes[node].word);
        ++depth;
    }
    return depth;
}

// Where in a node the walk meets a list: its own list first, then the leaf
// lists in octant order.
int ListRank(uint16_t slot) { return slot == qfpFARFIELDOWNLIST ? 0 : 1 + slot; }

// Moves an entry into the list of a fat box reaching `range`, unless it is
// there already.
void Link(QfpFarfield* farfield, uint16_t entry, const CellRange& range) {
    QfpFarfieldGrid& grid = farfield->grid;
    const uint16_t list = ListOf(range);
    if (grid.nodes[entry].list == list) return;
    if (grid.nodes[entry].list != qfpFARFIELDGRIDNONE) Unlink(grid, entry);
    Push(grid, entry, list);
}

void Query(QfpFarfield* farfield, const QfpBoundingBox* box, uint16_t entry, const CellRange& range) {
    if (range.count > kMostQueryCells) {
        QfpFarfieldQueryBox(farfield, box, entry);
        return;
    }
    uint16_t found[qfpFARFIELDMAXENTRIES];
    const uint32_t count = Search(farfield, Load(*box), farfield->boxes, entry, range, found);
    QfpFarfieldAddPairsInWalkOrder(farfield, entry, found, count);
}

}  // namespace

void QfpFarfieldGridInit(QfpFarfield* farfield) {
    QfpFarfieldGrid& grid = farfield->grid;
    for (int axis = 0; axis < 3; ++axis) {
        const float lower = QfpFarfieldAxis(farfield->worldBox.lower, axis);
        const float extent = QfpFarfieldAxis(farfield->worldBox.upper, axis) - lower;
        // A flat or broken world box puts everything in one cell on that axis.
        const bool usable = std::isfinite(lower) && std::isfinite(extent) && extent > 0.0f;
        grid.lower[axis] = usable ? lower : 0.0f;
        grid.scale[axis] = usable ? static_cast<float>(qfpFARFIELDGRIDSIDE) / extent : 0.0f;
        if (!std::isfinite(grid.scale[axis])) grid.scale[axis] = 0.0f;
    }
    grid.lower[3] = grid.scale[3] = 0.0f;
    grid.stamp = 0;
    std::memset(grid.heads, 0xFF, sizeof grid.heads);
    std::memset(grid.rows, 0, sizeof grid.rows);
    grid.coarseEntries = 0;
    std::memset(grid.nodes, 0xFF, sizeof grid.nodes);
}

void QfpFarfieldAddPairsInWalkOrder(QfpFarfield* farfield, uint16_t entry, uint16_t* found, uint32_t count) {
    if (count > 1) {
        std::sort(found, found + count,
                  [farfield](uint16_t a, uint16_t b) { return QfpFarfieldWalkBefore(farfield, a, b); });
    }
    for (uint32_t i = 0; i < count; ++i) QfpFarfieldPairTableAdd(farfield->pairTable, entry, found[i]);
}

void QfpFarfieldGridUnlink(QfpFarfield* farfield, uint16_t entry) {
    if (farfield->grid.nodes[entry].list != qfpFARFIELDGRIDNONE) Unlink(farfield->grid, entry);
}

bool QfpFarfieldWalkBefore(const QfpFarfield* farfield, uint16_t a, uint16_t b) {
    if (a == b) return false;
    const uint16_t la = farfield->locations[a], lb = farfield->locations[b];
    uint16_t na = LocationNode(la), nb = LocationNode(lb);
    if (na == nb) {
        const int ra = ListRank(LocationSlot(la)), rb = ListRank(LocationSlot(lb));
        if (ra != rb) return ra < rb;
        // One list: the one nearer its head.
        const QfpFarfieldNode& node = farfield->nodes[na];
        const uint16_t slot = LocationSlot(la);
        const uint16_t head = slot == qfpFARFIELDOWNLIST ? NodeHead(node.word) : LeafHead(node.children[slot]);
        for (uint16_t item = head; item != qfpFARFIELDNONE; item = farfield->entryNodes[item].next) {
            const uint16_t entry = ItemEntry(farfield->entryNodes[item].item);
            if (entry == a) return true;
            if (entry == b) return false;
        }
        return false;
    }
    // Different nodes: a node's lists come before everything below it, and
    // below a node the children are walked from the highest octant down.
    int da = Depth(farfield, na), db = Depth(farfield, nb);
    uint16_t childA = qfpFARFIELDNONE;
    while (da > db) {
        childA = na;
        na = NodeParent(farfield->nodes[na].word);
        --da;
    }
    while (db > da) {
        nb = NodeParent(farfield->nodes[nb].word);
        --db;
    }
    if (na == nb) return childA == qfpFARFIELDNONE;  // a sits in b's ancestor
    while (NodeParent(farfield->nodes[na].word) != NodeParent(farfield->nodes[nb].word)) {
        na = NodeParent(farfield->nodes[na].word);
        nb = NodeParent(farfield->nodes[nb].word);
    }
    return NodeOctant(farfield->nodes[na].word) > NodeOctant(farfield->nodes[nb].word);
}

void QfpFarfieldGridQueryBox(QfpFarfield* farfield, const QfpBoundingBox* box, uint16_t entry) {
    Query(farfield, box, entry, Range(farfield->grid, *box));
}

namespace {

// The filed entries but `entry` whose fat box overlaps the fat box of a
// range: through the grid, or every filed entry for a fat box that is not
// finite (it still counts as a search).
uint32_t FatOverlaps(QfpFarfield* farfield, uint16_t entry, const CellRange& range, uint16_t* found) {
    const Box4 query = Load(farfield->fatBoxes[entry]);
    if (range.count != kNotFinite) return Search(farfield, query, farfield->fatBoxes, entry, range, found);
    ++farfield->grid.stamp;
    uint32_t count = 0;
    for (uint16_t other = 0; other < farfield->objectCount; ++other) {
        if (other != entry && farfield->locations[other] != qfpFARFIELDUNFILED &&
            Overlap(query, Load(farfield->fatBoxes[other]))) {
            found[count++] = other;
        }
    }
    return count;
}

}  // namespace

uint32_t QfpFarfieldGridFatOverlaps(QfpFarfield* farfield, uint16_t entry, uint16_t* found) {
    return FatOverlaps(farfield, entry, Range(farfield->grid, farfield->fatBoxes[entry]), found);
}

void QfpFarfieldGridFile(QfpFarfield* farfield, uint16_t entry) {
    farfield->candidatesShort[entry] = 0;
    // One range serves the search and the list the entry goes into.
    const CellRange range = Range(farfield->grid, farfield->fatBoxes[entry]);
    uint16_t found[qfpFARFIELDMAXENTRIES];
    const uint32_t count = FatOverlaps(farfield, entry, range, found);
    for (uint32_t i = 0; i < count; ++i) QfpFarfieldCandidatesAdd(farfield, entry, found[i]);
    Link(farfield, entry, range);
}

int32_t QfpFarfieldGridCheck(const QfpFarfield* farfield) {
    const QfpFarfieldGrid& grid = farfield->grid;
    std::vector<uint8_t> listed(qfpFARFIELDMAXENTRIES, 0);
    uint32_t coarse = 0;
    for (uint32_t list = 0; list < qfpFARFIELDGRIDLISTS; ++list) {
        uint16_t previous = qfpFARFIELDGRIDNONE;
        for (uint16_t node = grid.heads[list]; node != qfpFARFIELDGRIDNONE; node = grid.nodes[node].next) {
            if (node >= qfpFARFIELDMAXENTRIES || listed[node]) return 0;
            listed[node] = 1;
            if (list >= qfpFARFIELDGRIDCOARSE && list < qfpFARFIELDGRIDWIDE) ++coarse;
            if (grid.nodes[node].previous != previous || grid.nodes[node].list != list) return 0;
            previous = node;
        }
        if (list == qfpFARFIELDGRIDWIDE) continue;
        const RowBit at = RowBitOf(static_cast<uint16_t>(list));
        if ((grid.rows[at.row] >> at.bit & 1u) != (grid.heads[list] != qfpFARFIELDGRIDNONE ? 1u : 0u)) return 0;
    }
    if (coarse != grid.coarseEntries) return 0;
    // Bits beyond the side of a row are never set.
    for (uint32_t row = 0; row < qfpFARFIELDGRIDROWS; ++row) {
        const uint32_t side = row < qfpFARFIELDGRIDSIDE * qfpFARFIELDGRIDSIDE ? qfpFARFIELDGRIDSIDE : qfpFARFIELDGRIDCOARSESIDE;
        if (grid.rows[row] >> side != 0) return 0;
    }
    for (uint16_t entry = 0; entry < qfpFARFIELDMAXENTRIES; ++entry) {
        const bool filed = entry < farfield->objectCount && farfield->locations[entry] != qfpFARFIELDUNFILED;
        const uint16_t list = grid.nodes[entry].list;
        // In a list exactly when filed, and then in the list of its fat box.
        if ((listed[entry] != 0) != (list != qfpFARFIELDGRIDNONE) || filed != (list != qfpFARFIELDGRIDNONE)) return 0;
        if (filed && list != ListOf(Range(grid, farfield->fatBoxes[entry]))) return 0;
    }
    return 1;
}
