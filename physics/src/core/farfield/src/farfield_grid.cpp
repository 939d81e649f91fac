// The far field's grid: a filed box's overlaps found from the few cells it
// reaches instead of a walk down the tree, then put in the order the walk
// would have found them, so that the pair lists come out the same.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "physics/src/core/farfield/src/farfield.h"
#include "physics/src/core/farfield/src/farfield_node.h"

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

// Calls visit(cell) for every cell of the range, x fastest.
template <typename Visit>
void ForEachCell(QfpFarfieldGridRange cells, Visit&& visit) {
    const uint32_t spans = Spans(cells);
    const uint32_t nx = (spans & 0xFF) + 1, ny = (spans >> 8 & 0xFF) + 1, nz = (spans >> 16) + 1;
    uint32_t plane = (First(cells, 2) * qfpFARFIELDGRIDSIDE + First(cells, 1)) * qfpFARFIELDGRIDSIDE + First(cells, 0);
    for (uint32_t z = 0; z < nz; ++z, plane += qfpFARFIELDGRIDSIDE * qfpFARFIELDGRIDSIDE) {
        uint32_t row = plane;
        for (uint32_t y = 0; y < ny; ++y, row += qfpFARFIELDGRIDSIDE) {
            for (uint32_t x = 0; x < nx; ++x) visit(static_cast<uint16_t>(row + x));
        }
    }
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

void Push(QfpFarfieldGrid& grid, uint16_t node, uint16_t cell) {
    const uint16_t head = grid.heads[cell];
    grid.nodes[node] = {qfpFARFIELDGRIDNONE, head, cell};
    if (head != qfpFARFIELDGRIDNONE) grid.nodes[head].previous = node;
    grid.heads[cell] = node;
}

void Unlink(QfpFarfieldGrid& grid, uint16_t node) {
    const QfpFarfieldGridNode& n = grid.nodes[node];
    if (n.previous != qfpFARFIELDGRIDNONE) {
        grid.nodes[n.previous].next = n.next;
    } else {
        grid.heads[n.cell] = n.next;
    }
    if (n.next != qfpFARFIELDGRIDNONE) grid.nodes[n.next].previous = n.previous;
}

uint16_t EntryOf(uint16_t node) { return static_cast<uint16_t>(node / qfpFARFIELDGRIDNODESPERENTRY); }

// Tests each entry of a cell's list not tested yet in this search: its box
// from `boxes` (the filed boxes or the fat boxes) against `box`.
void Scan(QfpFarfield* farfield, uint16_t cell, const Box4& box, const QfpBoundingBox* boxes, uint16_t* found,
          uint32_t* count) {
    QfpFarfieldGrid& grid = farfield->grid;
    for (uint16_t node = grid.heads[cell]; node != qfpFARFIELDGRIDNONE; node = grid.nodes[node].next) {
        const uint16_t other = EntryOf(node);
        // Tested in this search already, or not filed (left in its cells).
        if (grid.seen[other] >= grid.stamp) continue;
        grid.seen[other] = grid.stamp;
        if (Overlap(box, Load(boxes[other]))) found[(*count)++] = other;
    }
}

// Starts a search that tests every filed entry once, `entry` never.
void BeginSearch(QfpFarfieldGrid& grid, uint16_t entry) {
    if (++grid.stamp == qfpFARFIELDGRIDNOTFILED) {
        // The stamps ran out: forget every earlier search.
        for (uint32_t& seen : grid.seen) {
            if (seen != qfpFARFIELDGRIDNOTFILED) seen = 0;
        }
        grid.stamp = 1;
    }
    if (entry < qfpFARFIELDMAXENTRIES && grid.seen[entry] != qfpFARFIELDGRIDNOTFILED) grid.seen[entry] = grid.stamp;
}

// The entries of the cells of `range` (and of the wide list) whose box in
// `boxes` overlaps `box`, each once, `entry` never.
uint32_t Search(QfpFarfield* farfield, const Box4& box, const QfpBoundingBox* boxes, uint16_t entry,
                const CellRange& range, uint16_t* found) {
    BeginSearch(farfield->grid, entry);
    uint32_t count = 0;
    ForEachCell(range.cells, [&](uint16_t cell) { Scan(farfield, cell, box, boxes, found, &count); });
    Scan(farfield, qfpFARFIELDGRIDWIDE, box, boxes, found, &count);
    return count;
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

void Link(QfpFarfield* farfield, uint16_t entry, const CellRange& range) {
    QfpFarfieldGrid& grid = farfield->grid;
    const bool wide = range.count > qfpFARFIELDGRIDNODESPERENTRY;
    const uint8_t linked = grid.linked[entry];
    if (linked != qfpFARFIELDGRIDNOTLINKED) {
        if (wide ? linked == qfpFARFIELDGRIDINWIDE
                 : linked != qfpFARFIELDGRIDINWIDE && range.cells == grid.ranges[entry]) {
            return;  // still in the cells it was left in
        }
        QfpFarfieldGridUnlink(farfield, entry);
    }
    const auto first = static_cast<uint16_t>(entry * qfpFARFIELDGRIDNODESPERENTRY);
    if (wide) {
        Push(grid, first, qfpFARFIELDGRIDWIDE);
        grid.linked[entry] = qfpFARFIELDGRIDINWIDE;
        return;
    }
    uint16_t node = first;
    ForEachCell(range.cells, [&](uint16_t cell) { Push(grid, node++, cell); });
    grid.linked[entry] = static_cast<uint8_t>(node - first);
    grid.ranges[entry] = range.cells;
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
    std::memset(grid.linked, 0, sizeof grid.linked);
    std::memset(grid.ranges, 0, sizeof grid.ranges);
    for (uint32_t& seen : grid.seen) seen = qfpFARFIELDGRIDNOTFILED;
}

void QfpFarfieldGridLink(QfpFarfield* farfield, uint16_t entry) {
    Link(farfield, entry, Range(farfield->grid, farfield->fatBoxes[entry]));
}

void QfpFarfieldAddPairsInWalkOrder(QfpFarfield* farfield, uint16_t entry, uint16_t* found, uint32_t count) {
    if (count > 1) {
        std::sort(found, found + count,
                  [farfield](uint16_t a, uint16_t b) { return QfpFarfieldWalkBefore(farfield, a, b); });
    }
    for (uint32_t i = 0; i < count; ++i) QfpFarfieldPairTableAdd(farfield->pairTable, entry, found[i]);
}

void QfpFarfieldGridUnlink(QfpFarfield* farfield, uint16_t entry) {
    QfpFarfieldGrid& grid = farfield->grid;
    const auto first = static_cast<uint16_t>(entry * qfpFARFIELDGRIDNODESPERENTRY);
    const uint8_t linked = grid.linked[entry];
    const uint32_t count = linked == qfpFARFIELDGRIDINWIDE ? 1 : linked;
    for (uint32_t i = 0; i < count; ++i) Unlink(grid, static_cast<uint16_t>(first + i));
    grid.linked[entry] = qfpFARFIELDGRIDNOTLINKED;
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

void QfpFarfieldGridFile(QfpFarfield* farfield, uint16_t entry) {
    // Filed from here on: searches test it again.
    if (farfield->grid.seen[entry] == qfpFARFIELDGRIDNOTFILED) farfield->grid.seen[entry] = 0;
    QfpFarfieldPairTable* candidates = &farfield->candidates;
    if (candidates->nodes[entry].next != entry) QfpFarfieldPairTableRemoveAll(candidates, entry);
    farfield->candidatesShort[entry] = 0;
    // One range serves the search and the cells the entry is linked into.
    const QfpBoundingBox& fat = farfield->fatBoxes[entry];
    const CellRange range = Range(farfield->grid, fat);
    const Box4 query = Load(fat);
    uint16_t found[qfpFARFIELDMAXENTRIES];
    uint32_t count = 0;
    if (range.count > kMostQueryCells) {
        // Too many cells to visit, or not finite: every filed entry. The
        // stamp still moves, so that every filing of a fat box is a search.
        BeginSearch(farfield->grid, entry);
        for (uint16_t other = 0; other < farfield->objectCount; ++other) {
            if (other != entry && farfield->locations[other] != qfpFARFIELDUNFILED &&
                Overlap(query, Load(farfield->fatBoxes[other]))) {
                found[count++] = other;
            }
        }
    } else {
        count = Search(farfield, query, farfield->fatBoxes, entry, range, found);
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (QfpFarfieldPairTableAdd(candidates, entry, found[i]) == 0) {
            farfield->candidatesShort[entry] = 1;
            farfield->candidatesShort[found[i]] = 1;
        }
    }
    Link(farfield, entry, range);
}

int32_t QfpFarfieldGridCheck(const QfpFarfield* farfield) {
    const QfpFarfieldGrid& grid = farfield->grid;
    constexpr uint32_t kNodes = qfpFARFIELDMAXENTRIES * qfpFARFIELDGRIDNODESPERENTRY;
    std::vector<uint8_t> listed(kNodes, 0);
    for (uint32_t cell = 0; cell <= qfpFARFIELDGRIDCELLS; ++cell) {
        uint16_t previous = qfpFARFIELDGRIDNONE;
        for (uint16_t node = grid.heads[cell]; node != qfpFARFIELDGRIDNONE; node = grid.nodes[node].next) {
            if (node >= kNodes || listed[node]) return 0;
            listed[node] = 1;
            if (grid.nodes[node].previous != previous || grid.nodes[node].cell != cell) return 0;
            previous = node;
        }
    }
    for (uint16_t entry = 0; entry < qfpFARFIELDMAXENTRIES; ++entry) {
        const uint32_t first = entry * qfpFARFIELDGRIDNODESPERENTRY;
        const bool filed = entry < farfield->objectCount && farfield->locations[entry] != qfpFARFIELDUNFILED;
        const uint8_t linked = grid.linked[entry];
        if (filed && linked == qfpFARFIELDGRIDNOTLINKED) return 0;
        if (filed == (grid.seen[entry] == qfpFARFIELDGRIDNOTFILED)) return 0;
        if (filed && grid.seen[entry] > grid.stamp) return 0;
        const bool wide = linked == qfpFARFIELDGRIDINWIDE;
        const uint32_t used = wide ? 1 : linked;
        if (used > qfpFARFIELDGRIDNODESPERENTRY) return 0;
        for (uint32_t i = 0; i < qfpFARFIELDGRIDNODESPERENTRY; ++i) {
            if ((listed[first + i] != 0) != (i < used)) return 0;
        }
        if (linked == qfpFARFIELDGRIDNOTLINKED) continue;
        // The cells it is in: those of its fat box while it is filed.
        const CellRange range = Range(grid, farfield->fatBoxes[entry]);
        if (filed && wide != (range.count > qfpFARFIELDGRIDNODESPERENTRY)) return 0;
        if (wide) {
            if (grid.nodes[first].cell != qfpFARFIELDGRIDWIDE) return 0;
            continue;
        }
        const QfpFarfieldGridRange c = grid.ranges[entry];
        if (filed && c != range.cells) return 0;
        uint32_t i = 0;
        for (uint32_t z = First(c, 2); z <= Last(c, 2); ++z) {
            for (uint32_t y = First(c, 1); y <= Last(c, 1); ++y) {
                for (uint32_t x = First(c, 0); x <= Last(c, 0); ++x) {
                    if (i >= used || grid.nodes[first + i++].cell != CellIndex(x, y, z)) return 0;
                }
            }
        }
        if (i != used) return 0;
    }
    return 1;
}
