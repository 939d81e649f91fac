#pragma once
// graphics/plugins/collision/ holds collision trees and queries against
// geometries and worlds.
//
// Collision trees: an axis-aligned split tree over the triangles of one
// geometry or one world sector, kept in the collision plug-in's extension of
// its owner, used to find quickly the triangles near a line, box or sphere.
// A tree is one block: the header, its split records (16-byte aligned) and
// the remap of leaf positions to triangle indices.
//
// Invariant every walk relies on (checked when a tree is read, kept by the
// builder): a tree without splits holds at most 254 triangles; split
// children form a tree below split 0 with every child split
// numbered above its parent, no deeper than qfCOLLTREEMAXDEPTH splits; the
// leaves, left to right, cover consecutive positions below numTriangles; the
// left value of a split bounds its left triangles from above on the split
// axis and the right value its right triangles from below; the box encloses
// every triangle.
#include <cstdint>

#include "graphics/core/maths/vector.h"

struct QfGeometry;
struct QfStream;
struct QfTriangle;
struct QfWorldSector;

// Plug-in id of the collision plug-in (extension sub-chunks, errors).
constexpr int32_t qfCOLLISIONPLUGINID = 0x11D;
// Error recorded under qfCOLLISIONPLUGINID when an old-layout tree holds a
// leaf of more than qfCOLLTREEOLDMAXLEAF triangles: the tree is dropped and
// the owner reads on.
constexpr uint32_t qfERRCOLLTREELEAF = 1;
// Error recorded under qfCOLLISIONPLUGINID when tree data contradicts itself
// (child indices, leaf ranges, remap values, axis bytes, counts): the read
// fails.
constexpr uint32_t qfERRCOLLTREEBADDATA = 2;

constexpr uint32_t qfCOLLTREEREMAP = 0x01;   // tree flag: a remap array is present
constexpr uint8_t qfCOLLTREESPLIT = 255;     // entry kind of a child that is a split
constexpr uint8_t qfCOLLTREELEFTENTRY = 0x01;  // axis-byte bit of the left entry
constexpr uint8_t qfCOLLTREEAXISMASK = 0x0C;   // axis-byte bits: 0 x, 4 y, 8 z
constexpr int32_t qfCOLLTREEOLDMAXLEAF = 239;
// Walks keep this many pending entries on the stack.
constexpr int32_t qfCOLLTREESTACK = 64;
// Deepest path of splits a tree may have: one pending entry per split on the
// path, plus the one being walked.
constexpr int32_t qfCOLLTREEMAXDEPTH = qfCOLLTREESTACK - 1;
// Triangles the builder puts in one leaf at most.
constexpr int32_t qfCOLLTREEBUILDLEAF = 8;
constexpr uint32_t qfCOLLTREELIBRARYVERSION = 0x37002;

// One child of a split; identical in memory and in streams.
struct QfCollisionTreeEntry {
    uint8_t axis;   // split axis as a byte offset in bits 2-3; bit 0 on the left entry
    uint8_t kind;   // qfCOLLTREESPLIT, else the leaf's triangle count
    uint16_t index;  // split index, or the leaf's first position
    float value;  // left: largest coordinate of the left side; right: smallest of the right side
};
static_assert(sizeof(QfCollisionTreeEntry) == 8);

struct QfCollisionTreeSplit {
    QfCollisionTreeEntry left;
    QfCollisionTreeEntry right;
};
static_assert(sizeof(QfCollisionTreeSplit) == 16);

struct QfCollisionTree {
    uint32_t flags;  // qfCOLLTREEREMAP
    QfBBox box;
    uint16_t numTriangles;  // leaf positions, the size of the remap
    uint16_t numSplits;
    QfCollisionTreeSplit* splits;  // null without splits; split 0 is the root
    uint16_t* remap;  // leaf position -> triangle index; null without qfCOLLTREEREMAP
};

// The triangle at a leaf position.
inline int32_t QfCollisionTreeTriangle(const QfCollisionTree* tree, int32_t position) {
    return tree->remap ? tree->remap[position] : position;
}

// The count of the one leaf of a tree without splits; trees read never hold
// more than 254 triangles without a split, larger ones made by hand are
// walked as far as 254.
inline uint8_t QfCollisionTreeRootLeafCount(const QfCollisionTree* tree) {
    return static_cast<uint8_t>(tree->numTriangles < qfCOLLTREESPLIT ? tree->numTriangles : qfCOLLTREESPLIT - 1);
}

// Allocates the tree with its arrays in one block (hint 0x3002C); splits and
// remap are left uninitialised for the caller to fill. Null with 0x80000013
// (plug-in 0x11D) when memory runs out, with qfERRCOLLTREEBADDATA for counts
// outside 0..0xFFFF.
QfCollisionTree* QfCollisionTreeCreate(int32_t numTriangles, int32_t numSplits, const QfBBox* box, uint32_t flags);
// Frees the block (null is allowed).
void QfCollisionTreeDestroy(QfCollisionTree* tree);
// True when the tree keeps the invariant above for an owner of
// ownerTriangles triangles; else false with qfERRCOLLTREEBADDATA recorded.
bool QfCollisionTreeCheck(const QfCollisionTree* tree, int32_t ownerTriangles);

// Builds a tree over triangles (indices into vertices; positions of
// numVertices) whose leaves hold at most qfCOLLTREEBUILDLEAF triangles, with
// a remap from leaf positions to triangle indices. Degenerate and repeated
// triangles are kept. Null with an error recorded when numTriangles is above
// 0xFFFF, a triangle names a vertex past numVertices or memory runs out. The
// caller owns the tree (QfCollisionTreeDestroy, or hand it to an owner).
QfCollisionTree* QfCollisionTreeBuild(const QfVector3* vertices, int32_t numVertices, const QfTriangle* triangles,
                                      int32_t numTriangles);

// Box iteration over one tree: the leaf ranges a query box may reach, each
// with the faces of the inner box its triangles may cross (bit 0x01 minimum
// x, 0x02 maximum x, 0x04/0x08 y, 0x10/0x20 z). A range of mask 0 lies inside
// the inner box.
struct QfCollisionTreeIterator {
    const QfCollisionTree* tree;
    QfBBox queryBox;
    QfBBox innerBox;
    int32_t depth;  // pending entries
    struct Pending {
        const QfCollisionTreeEntry* entry;
        uint32_t mask;
    } stack[qfCOLLTREESTACK];
    QfCollisionTreeEntry root;  // the leaf of all triangles of a tree without splits
};

// Starts a walk; an iterator whose query box misses the tree's box (touching
// counts as overlap) yields nothing. Answers iterator.
QfCollisionTreeIterator* QfCollisionTreeQueryBegin(QfCollisionTreeIterator* iterator, const QfCollisionTree* tree,
                                                   const QfBBox* queryBox, const QfBBox* innerBox);
// The next leaf range reached (first position, count, face mask); callers
// loop while iterator->depth > 0. Answers false when nothing was left.
bool QfCollisionTreeQueryNext(QfCollisionTreeIterator* iterator, int32_t* firstOut, int32_t* countOut,
                              uint32_t* maskOut);

// The first and one-past-last positions of the leaves below entry.
void QfCollisionTreeEntryRange(const QfCollisionTree* tree, const QfCollisionTreeEntry* entry, int32_t* first,
                               int32_t* end);

// The extension stream format (both layouts). Read answers the tree, or null
// with *failed set when the owner's read must fail (and clear when the tree
// was dropped with qfERRCOLLTREELEAF, or the length held none). ownerBox is
// the box old-layout trees take. length bounds what is read.
QfCollisionTree* QfCollisionTreeStreamRead(QfStream* stream, int32_t length, int32_t ownerTriangles,
                                           const QfBBox* ownerBox, bool* failed);
// Writes the new layout; null when the stream failed.
QfStream* QfCollisionTreeStreamWrite(QfStream* stream, const QfCollisionTree* tree);
// Bytes the write takes; 0 for a null tree.
int32_t QfCollisionTreeStreamGetSize(const QfCollisionTree* tree);
