#pragma once
// The far field's pair table: for every entry a circular doubly linked list of
// the entries its filed box overlaps. A pair (a, b) is two twin nodes, one in
// a's list naming b, one in b's list naming a, so removing all of an entry's
// pairs touches only the nodes involved. All links are 16-bit node indices.
//
// The table is laid out inside a caller's block (the world manager's) and
// never allocates. Nodes 0 .. objects-1 are the list heads; the rest form the
// free list. When the free list is empty a new pair is dropped: the two
// entries do not meet until one of them is refiled with room in the table.
// Drops are counted in `dropped` so that tests and debug output can see them.
#include <cstddef>
#include <cstdint>

// One 8-byte node: list links, the entry on the other side of the pair and
// the node that records the same pair in the partner's list.
struct QfpFarfieldPairNode {
    uint16_t previous;
    uint16_t next;
    uint16_t partner;
    uint16_t twin;
};

constexpr uint16_t qfpFARFIELDPAIRNONE = 0xFFFF;  // ends the free list

struct QfpFarfieldPairTable {
    uint32_t objects;            // list heads: one per entry index
    uint32_t pairs;              // pair capacity (two nodes each)
    QfpFarfieldPairNode* nodes;  // objects + 2 x pairs nodes, right after this header
    uint16_t freeHead;           // first free node, qfpFARFIELDPAIRNONE when full
    // Bookkeeping beyond the layout the world manager reads:
    uint32_t dropped;            // pairs refused because the table was full
};

// The largest pair capacity whose node indices still fit 16 bits beside the
// heads (the index 0xFFFF is the end marker).
uint32_t QfpFarfieldPairTableClampPairs(uint32_t objects, uint32_t pairs);

// Bytes of a table for `objects` entries and `pairs` pairs: the header, the
// nodes, rounded up to 16 so the next piece carved after it stays aligned.
// The capacity is clamped as QfpFarfieldPairTableClampPairs says.
size_t QfpFarfieldPairTableGetSize(uint32_t objects, uint32_t pairs);

// Lays the table out at *cursor (which must be aligned for the header) and
// advances the cursor by QfpFarfieldPairTableGetSize. Every list starts
// empty, every other node is free, nothing dropped.
QfpFarfieldPairTable* QfpFarfieldPairTableInit(uint8_t** cursor, uint32_t objects, uint32_t pairs);

// The same over a header and nodes the caller holds (room for
// objects + 2 x pairs nodes, pairs already clamped).
void QfpFarfieldPairTableInitAt(QfpFarfieldPairTable* table, QfpFarfieldPairNode* nodes, uint32_t objects,
                                uint32_t pairs);

// Records the pair (a, b) at the front of both lists. Answers 1, or 0 when the
// table is full (the pair is dropped and counted).
int32_t QfpFarfieldPairTableAdd(QfpFarfieldPairTable* table, uint16_t a, uint16_t b);

// Removes every pair of the entry (both twins of each) and frees their nodes.
void QfpFarfieldPairTableRemoveAll(QfpFarfieldPairTable* table, uint16_t entry);

// Writes the partners of the entry, in list order, skipping those whose bit is
// set in `exclusion` (one bit per entry index, 32 to a word; null excludes
// nothing). `out` needs room for every partner. Answers how many were written.
int32_t QfpFarfieldPairTableGetPartners(const QfpFarfieldPairTable* table, uint16_t entry,
                                        uint16_t* out, const uint32_t* exclusion);

// Invariant check for tests and debug asserts: every list is circular and
// doubly linked, every pair node's twin names it back with swapped partners,
// and used plus free nodes account for the whole capacity. Answers 1 when
// the table is sound.
int32_t QfpFarfieldPairTableCheck(const QfpFarfieldPairTable* table);
