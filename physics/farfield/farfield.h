#pragma once
// The far field: the broad phase of a physics world. A loose octree of fixed
// size over the filed boxes of up to 1023 entries (the world manager's object
// slots), and a pair table that always holds every pair of filed boxes that
// overlap. Overlaps are found when a box is filed, not per step.
//
// The record has a fixed size whatever the number of objects and is laid out
// inside the world manager's block; it never allocates. Entry indices and
// list links are 10 bits wide: 1023 (qfpFARFIELDNONE) is the end marker, so
// at most 1023 entries exist and larger indices are refused.
//
// Child boxes cover 60% of their parent on every axis (the two halves overlap
// in the middle fifth), so a box stays low in the tree even when it straddles
// a centre plane; a box that fits both halves on an axis takes one at random.
#include <cstddef>
#include <cstdint>

#include "physics/farfield/farfield_pair_table.h"
#include "physics/utils/physics_math.h"

constexpr uint16_t qfpFARFIELDNONE = 1023;          // no entry, no node, end of a list
constexpr uint32_t qfpFARFIELDMAXENTRIES = 1023;
constexpr uint32_t qfpFARFIELDMAXNODES = 409;
constexpr uint16_t qfpFARFIELDNOOCTANT = 0xFFFF;    // the box stays in the node
constexpr uint16_t qfpFARFIELDOWNLIST = 63;         // location slot of a node's own list
constexpr uint16_t qfpFARFIELDUNFILED = 0xFFFF;     // location of an entry not filed
constexpr uint16_t qfpFARFIELDDESCENDABLE = 0x8000; // entry-node flag
constexpr uint16_t qfpFARFIELDLEAF = 0x8000;        // child slot holds a leaf list
constexpr uint16_t qfpFARFIELDEMPTYLEAF = 0x83FF;   // empty leaf list, count 0
constexpr uint16_t qfpFARFIELDMAXCOUNT = 31;        // descendable counts saturate here

// One axis of a corner of a box (upper corner, then lower corner, each three
// floats in a 16-byte slot: the physics engine's QfpBoundingBox).
inline float& QfpFarfieldAxis(QfVector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
inline float QfpFarfieldAxis(const QfVector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// A node of an item list: the entry (bits 0-9, bit 15 set when the entry fits
// one level deeper) and the next node (qfpFARFIELDNONE ends the list).
struct QfpFarfieldEntryNode {
    uint16_t item;
    uint16_t next;
};

// An octree node: its own item-list head (bits 0-9), parent node (bits
// 10-19) and octant in the parent (bits 20-22); then eight child slots, each
// a child node index (bit 15 clear) or a leaf list (bit 15 set: head in bits
// 0-9, descendable count in bits 10-14). Free nodes chain through bits 0-9.
struct QfpFarfieldNode {
    uint32_t word;
    uint16_t children[8];
};

// Where straddling boxes get their random octant bits: any uniform source of
// at least three bits. By default (null) each far field draws from its own
// generator, the C runtime's 15-bit sequence started afresh at creation, so
// a world's tree depends on nothing but the calls made on that world.
using QfpFarfieldRandomFunction = int (*)();

// The grid that finds a fat box's candidates (and, for an entry whose
// candidates are not whole, a filed box's overlaps): the world box cut into
// 16 x 16 x 16 cells, and again into 4 x 4 x 4 coarse cells of 4 x 4 x 4
// cells each. Every entry sits in one doubly linked list: that of the cell
// holding its fat box's lower corner when the fat box reaches at most two
// cells on every axis, else that of the coarse cell holding the corner when
// it reaches at most two coarse cells on every axis, else (or when it is not
// finite) the wide list that every search tests. A fat box that overlaps a
// searched box then has its lower corner's cell at most one below the
// searched box's first cell on every axis, so a search visits few lists,
// found through a bit per list that is not empty.
// Boxes beyond the world box count in the border cells.
constexpr uint32_t qfpFARFIELDGRIDSIDE = 16;
constexpr uint32_t qfpFARFIELDGRIDCELLS = qfpFARFIELDGRIDSIDE * qfpFARFIELDGRIDSIDE * qfpFARFIELDGRIDSIDE;
constexpr uint32_t qfpFARFIELDGRIDCOARSESHIFT = 2;  // a coarse cell spans 4 cells on every axis
constexpr uint32_t qfpFARFIELDGRIDCOARSESIDE = qfpFARFIELDGRIDSIDE >> qfpFARFIELDGRIDCOARSESHIFT;
constexpr uint32_t qfpFARFIELDGRIDCOARSECELLS =
    qfpFARFIELDGRIDCOARSESIDE * qfpFARFIELDGRIDCOARSESIDE * qfpFARFIELDGRIDCOARSESIDE;
// Lists: the cells, then the coarse cells, then the wide list.
constexpr uint16_t qfpFARFIELDGRIDCOARSE = qfpFARFIELDGRIDCELLS;  // the first coarse cell's list
constexpr uint16_t qfpFARFIELDGRIDWIDE = qfpFARFIELDGRIDCELLS + qfpFARFIELDGRIDCOARSECELLS;
constexpr uint32_t qfpFARFIELDGRIDLISTS = qfpFARFIELDGRIDWIDE + 1u;
// One bit per list but the wide one, a row of cells (or coarse cells) along
// x to a word: the rows of cells, then those of coarse cells.
constexpr uint32_t qfpFARFIELDGRIDROWS =
    qfpFARFIELDGRIDSIDE * qfpFARFIELDGRIDSIDE + qfpFARFIELDGRIDCOARSESIDE * qfpFARFIELDGRIDCOARSESIDE;
constexpr uint16_t qfpFARFIELDGRIDNONE = 0xFFFF;  // no entry; the list of an entry in none

// An entry's place in its list: its neighbours (qfpFARFIELDGRIDNONE at either
// end) and the list, or qfpFARFIELDGRIDNONE while it is in none.
struct QfpFarfieldGridNode {
    uint16_t previous;
    uint16_t next;
    uint16_t list;
};

// The cells a box reaches, a byte each: first cell on x, y, z in bytes 0-2,
// last cell in bytes 3-5.
using QfpFarfieldGridRange = uint64_t;

// A refiled entry whose fat box keeps its list's cell changes nothing here.
struct QfpFarfieldGrid {
    alignas(16) float lower[4];  // the world box's lower corner (fourth lane 0)
    alignas(16) float scale[4];  // cells per unit on each axis (0 for a flat world box)
    uint32_t stamp;              // searches made (tests and benchmarks count them)
    uint16_t heads[qfpFARFIELDGRIDLISTS];
    uint16_t rows[qfpFARFIELDGRIDROWS];  // bit x: that list of the row is not empty
    uint16_t coarseEntries;              // entries in coarse lists (none: searches pass them over)
    QfpFarfieldGridNode nodes[qfpFARFIELDMAXENTRIES];  // one per entry, the entry's index
};

// What the far field keeps of a node beside the node itself, set when the
// node is made: its box (as the walk works it out from the root) and the
// bounds a box keeps when every choice on the path from the root down to
// the node could have taken it there: above `keepLower` and below
// `keepUpper`, strictly on the sides in `strict` (bits 0-2 lower, 3-5
// upper: the sides a half of an ancestor drew), inclusively on the world
// box's own sides. A node whose bounds are not numbers takes no box
// (`never`), so its entries are always placed afresh.
struct QfpFarfieldNodeRegion {
    alignas(16) float lower[4];
    alignas(16) float upper[4];
    alignas(16) float keepLower[4];
    alignas(16) float keepUpper[4];
    uint32_t strict;
    uint32_t never;
};

// Where a filed entry's box may go and leave the entry in its list, kept
// whenever the entry is put in a list: the region of that list (its node's
// for the node's own list, the child's for a leaf list) and the halves of
// the list's box, which tell whether a box fits one level deeper (in a leaf
// list) or fits no octant (in an own list).
struct QfpFarfieldPlacement {
    alignas(16) float keepLower[4];
    alignas(16) float keepUpper[4];
    alignas(16) float lowUpper[4];   // where the low half of the list's box ends
    alignas(16) float highLower[4];  // where its high half starts
};

// How a placement is tested: bits 0-5 the strict sides of the region (as in
// QfpFarfieldNodeRegion), bits 8-10 what else must hold to stay.
constexpr uint16_t qfpFARFIELDPLACENEVER = 0 << 8;    // nothing: always placed afresh
constexpr uint16_t qfpFARFIELDPLACESHALLOW = 1 << 8;  // inside, and not one level deeper
constexpr uint16_t qfpFARFIELDPLACEDEEPER = 2 << 8;   // inside, and one level deeper
constexpr uint16_t qfpFARFIELDPLACEROOT = 3 << 8;     // outside the world box, or no octant
constexpr uint16_t qfpFARFIELDPLACEKIND = 7 << 8;

// Candidates: every filed entry also keeps a larger box (its box grown by a
// skin, the "fat" box) and a list of the entries whose fat boxes overlap
// it (each pair in both lists unless one is short). Two boxes that overlap lie inside fat boxes that
// overlap, so while a refiled box stays inside its fat box its pairs are
// found among its candidates alone; leaving it files a new fat box and
// finds its candidates through the grid. A list holds up to 31 entries (one
// 64-byte record per entry, so a refile reads its candidates at once). An entry whose list has no
// room for a candidate is short (`candidatesShort`): its pairs are found
// through the grid, and its fat box is filed again at every refile until
// its list is whole. The other side still lists it, so one crowded or huge
// box leaves its neighbours' lists whole.
constexpr uint32_t qfpFARFIELDCANDIDATESLOTS = 31;
struct QfpFarfieldCandidateList {
    uint16_t count;
    uint16_t entries[qfpFARFIELDCANDIDATESLOTS];  // in no order
};
// The skin on every side: this share of the box's largest side, at most one
// grid cell on each axis, none for a box that is not finite.
constexpr float qfpFARFIELDSKIN = 0.25f;
// A box that left its fat box moving is likely to go on the same way: the
// new fat box also reaches this many times that move ahead.
constexpr float qfpFARFIELDLEAD = 12.0f;

struct QfpFarfield {
    QfpBoundingBox boxes[qfpFARFIELDMAXENTRIES];   // filed boxes, grown by the margin
    QfpBoundingBox worldBox;
    uint32_t objectCount;
    uint16_t locations[qfpFARFIELDMAXENTRIES];     // node << 6 | child slot, or | 63
    QfpFarfieldEntryNode entryNodes[qfpFARFIELDMAXENTRIES];
    uint16_t freeEntryNode;
    QfpFarfieldNode nodes[qfpFARFIELDMAXNODES];    // node 0 is the root
    uint16_t groups[qfpFARFIELDMAXENTRIES];        // all 0
    uint16_t freeNode;
    QfpFarfieldPairTable* pairTable;
    float margin;
    void* groupMatrix;                             // always null
    // Beyond the record the world manager reads:
    QfpFarfieldRandomFunction random;              // octant bits for straddling boxes; null: randomState's
    uint32_t randomState;                          // the far field's own generator
    QfpFarfieldGrid grid;                          // finds the overlaps of a box being filed
    QfpFarfieldNodeRegion regions[qfpFARFIELDMAXNODES];  // valid for nodes in the tree
    QfpFarfieldPlacement placements[qfpFARFIELDMAXENTRIES];  // valid for filed entries
    uint16_t placementRules[qfpFARFIELDMAXENTRIES];
    uint32_t splitWaiting;  // a list once held four descendable entries unsplit (no node free, or
                            // filled so by a split's spreading)
    QfpBoundingBox fatBoxes[qfpFARFIELDMAXENTRIES];  // valid for filed entries; the grid holds these
    QfpFarfieldCandidateList candidates[qfpFARFIELDMAXENTRIES];  // filed entries whose fat boxes overlap
    uint32_t candidatesDropped;                      // candidate pairs a full list refused
    uint8_t candidatesShort[qfpFARFIELDMAXENTRIES];  // 1: a candidate was dropped, the list is not whole
};

// Lays the far field out at *cursor and advances the cursor by
// sizeof(QfpFarfield): empty tree, every entry unfiled, its own random
// generator at its first value. The cursor is used as given, so the caller hands in a start aligned
// to alignof(QfpFarfield) (16, for the boxes): the world manager rounds every
// piece it carves up to 16 bytes, and the pair table's size is a multiple of
// 16, so the far field carved right after it stays aligned. Answers null, leaving the cursor alone, when `objects`
// exceeds 1023 or the pair table has fewer list heads than `objects`.
QfpFarfield* QfpFarfieldInit(uint8_t** cursor, QfpFarfieldPairTable* pairTable, uint32_t objects,
                             const QfpBoundingBox* worldBox, float margin);

// Files an entry's box (grown by the margin) and records its pairs with every
// entry already filed. Answers 1, or 0 (nothing changed) for an entry index
// at or above the object count or an entry that is filed already.
int32_t QfpFarfieldInsert(QfpFarfield* farfield, uint16_t entry, const QfpBoundingBox* box);

// Files a filed entry's new box: drops its pairs and records those of the
// new box, as a removal followed by an insertion would, with the same pairs
// in the same order. When the new box could have been placed in the very
// list the entry sits in (every choice on the path from the root allows it,
// and whether it fits one level deeper is unchanged), the entry stays there
// and no random value is drawn; otherwise it is removed from the tree and
// placed afresh. Answers 1, or 0 (nothing changed) for an entry that is out
// of range or not filed.
int32_t QfpFarfieldRefile(QfpFarfield* farfield, uint16_t entry, const QfpBoundingBox* box);

// QfpFarfieldRefile unless filing the box would store exactly the box the
// entry has (QfpFarfieldHoldsBox), in which case nothing changes: a resting
// object's pairs are already right. Answers 1 when the entry was refiled, 0
// when it holds the box already, is out of range or is not filed.
int32_t QfpFarfieldRefileMoved(QfpFarfield* farfield, uint16_t entry, const QfpBoundingBox* box);

// The fat box an entry filed with `filed` (its box grown by the margin) takes:
// the skin on every side, and on each axis a lead the way the box moved
// since `previous` (its filed box before; null for none), at most a cell.
void QfpFarfieldFatBox(const QfpFarfield* farfield, const QfpBoundingBox* filed, const QfpBoundingBox* previous,
                       QfpBoundingBox* out);

// Whether filing `box` for the entry would store exactly the box it has
// (the same bounds once grown by the margin; a NaN bound never matches).
bool QfpFarfieldHoldsBox(const QfpFarfield* farfield, uint16_t entry, const QfpBoundingBox* box);

// Removes a filed entry and all its pairs; frees the node it sat in when that
// node is left empty (one level only). Answers 1, or 0 for an entry that is
// out of range or not filed.
int32_t QfpFarfieldRemove(QfpFarfield* farfield, uint16_t entry);

// The filed box with the margin taken off again on every side.
void QfpFarfieldGetBox(const QfpFarfield* farfield, uint16_t entry, QfpBoundingBox* out);

// The internal steps, visible for tests:

// Pairs `entry` with every filed entry whose box overlaps `box` (inclusive),
// walking the tree; `entry` itself, when filed, is passed over.
void QfpFarfieldQueryBox(QfpFarfield* farfield, const QfpBoundingBox* box, uint16_t entry);
// The same pairs in the same order, found through the grid: the overlapping
// entries of the lists that may hold them, sorted into the order the walk
// meets them. A box that is not finite or reaches more
// than 64 cells is looked up by the walk itself.
void QfpFarfieldGridQueryBox(QfpFarfield* farfield, const QfpBoundingBox* box, uint16_t entry);
// Records the pairs of `entry` with the `count` entries of `found`, sorted
// first into the order the walk meets them.
void QfpFarfieldAddPairsInWalkOrder(QfpFarfield* farfield, uint16_t entry, uint16_t* found, uint32_t count);
// Whether the walk meets filed entry a before filed entry b.
bool QfpFarfieldWalkBefore(const QfpFarfield* farfield, uint16_t a, uint16_t b);
// The grid's part of filing an entry's fat box (stored; the entry holds no
// candidates and is held by no list): records every filed entry whose fat
// box overlaps it as a candidate, then moves it into the grid list of its
// fat box unless it is there already.
void QfpFarfieldGridFile(QfpFarfield* farfield, uint16_t entry);
// Takes an entry out of its grid list, if it is in one.
void QfpFarfieldGridUnlink(QfpFarfield* farfield, uint16_t entry);
// Empty grid over the far field's world box.
void QfpFarfieldGridInit(QfpFarfield* farfield);
// Invariant check: every filed entry sits in the list of its fat box, an
// unfiled one in none, the lists are sound and their bits say which are
// not empty. Answers 1 when the grid is sound.
int32_t QfpFarfieldGridCheck(const QfpFarfield* farfield);
// Records candidate pair (a, b): each list takes the other entry while it
// has room; a list without room leaves its entry short. Answers 1, or 0
// when a side was left short (counted in candidatesDropped).
int32_t QfpFarfieldCandidatesAdd(QfpFarfield* farfield, uint16_t a, uint16_t b);
// Empties the entry's list and takes the entry out of every list that holds
// it: those its whole list names, or for a short entry those of every entry
// whose fat box overlaps its own. Runs before the entry's fat box changes.
void QfpFarfieldCandidatesRemoveAll(QfpFarfield* farfield, uint16_t entry);
// The filed entries but `entry` whose fat box overlaps the entry's, found
// through the grid (every filed entry is tested for a fat box that is not
// finite); answers how many were written to `found` (room for 1023).
uint32_t QfpFarfieldGridFatOverlaps(QfpFarfield* farfield, uint16_t entry, uint16_t* found);
// The octant of nodeBox that `box` fits (random bits where it fits both halves
// of an axis) and that child's box in *childBox, or qfpFARFIELDNOOCTANT.
uint16_t QfpFarfieldChooseOctant(QfpFarfield* farfield, const QfpBoundingBox* box,
                                 const QfpBoundingBox* nodeBox, QfpBoundingBox* childBox);
// Whether `box` fits one half of childBox on every axis.
bool QfpFarfieldCanDescend(const QfpBoundingBox* box, const QfpBoundingBox* childBox);
// Sets the head of a leaf list, keeping its count.
void QfpFarfieldSetChildHead(QfpFarfield* farfield, uint16_t node, uint16_t octant, uint16_t head);
// Pushes an entry node on a node's own item list.
void QfpFarfieldPushNodeItem(QfpFarfield* farfield, uint16_t node, uint16_t entryNode);
// Raises a leaf list's descendable count (saturating at 31); answers the new count.
uint16_t QfpFarfieldIncChildCount(QfpFarfield* farfield, uint16_t node, uint16_t octant);

// The box of a child: the low or high 60% of nodeBox per octant bit.
void QfpFarfieldChildBox(const QfpBoundingBox* nodeBox, uint16_t octant, QfpBoundingBox* childBox);
// The placement of an entry in the list at `location`, for its filed box.
void QfpFarfieldPlacementOf(const QfpFarfield* farfield, uint16_t entry, uint16_t location,
                            QfpFarfieldPlacement* out, uint16_t* rule);
// The root's region (the world box, inclusive) and a child node's region
// worked out from its parent's.
void QfpFarfieldRootRegion(const QfpBoundingBox* worldBox, QfpFarfieldNodeRegion* out);
void QfpFarfieldChildRegion(const QfpFarfieldNodeRegion* parent, uint16_t octant, QfpFarfieldNodeRegion* out);

// Invariant check for tests and debug asserts: every filed entry sits once in
// the list its location names, inside that child's box; descendable flags
// and counts agree with the boxes; node words name their parents; free lists
// and used items account for every node; the pair table is sound. Answers 1
// when the far field is sound. Candidates: every filed entry's box lies
// inside its fat box (or has a NaN bound), a whole list holds exactly the
// filed entries whose fat boxes overlap, a short one no others, and unfiled
// entries have none.
int32_t QfpFarfieldCheck(const QfpFarfield* farfield);
