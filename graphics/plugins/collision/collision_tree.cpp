// Collision-tree records: the one-block allocation, the invariant check run
// on every tree read, and the box iterator.
#include "graphics/plugins/collision/collision_tree.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/memory/memory_hints.h"

namespace {

constexpr uint32_t kTreeHint = QfMemoryHint(qfMEMHINTOBJECT, 0x2C);
// The header size is rounded up to a multiple of 16. For example, 40 bytes become 48.
constexpr size_t kHeaderBytes = (sizeof(QfCollisionTree) + 15) & ~size_t{15};

// Records the error and answers false, so each check can end with return Bad(...).
bool Bad(const char* message, int64_t value) {
    QfErrorRecord(qfCOLLISIONPLUGINID, QfErrorMakeCode(qfERRCOLLTREEBADDATA, message, value));
    return false;
}

// The offset is the byte offset of a component: 0 gives x, 4 gives y, and anything else gives z.
inline float Axis(const QfVector3& v, int32_t offset) {
    return offset == 0 ? v.x : offset == 4 ? v.y : v.z;
}

// The walk of the check: every split reached once, children numbered above
// their parent, depth bounded, leaves consecutive.
struct Checker {
    const QfCollisionTree* tree;
    // Leaves are checked left to right. Each must start exactly where the previous one ended,
    // beginning at 0.
    int32_t next;  // the position the next leaf must start at
    int32_t ownerTriangles;

    bool Entry(const QfCollisionTreeEntry& entry, int32_t parent, int32_t depth) {
        // A split entry must name an existing split numbered above its parent. Because the numbers
        // only grow downward, the walk cannot loop back on itself.
        if (entry.kind == qfCOLLTREESPLIT) {
            if (entry.index >= tree->numSplits) return Bad("Collision tree names split %lld", entry.index);
            if (static_cast<int32_t>(entry.index) <= parent) return Bad("Collision split %lld is not below its parent", entry.index);
            return Split(entry.index, depth + 1);
        }
        if (entry.index != next) return Bad("Collision leaf starts at %lld, out of order", entry.index);
        // A leaf's kind is its triangle count. A leaf at 0 of kind 3 makes the next leaf start at
        // 3.
        next += entry.kind;
        if (next > tree->numTriangles) return Bad("Collision leaf ends at %lld, past the triangles", next);
        return true;
    }

    bool Split(int32_t index, int32_t depth) {
        // The depth bound also limits how deep this recursive check can go.
        if (depth > qfCOLLTREEMAXDEPTH) return Bad("Collision tree deeper than %lld splits", qfCOLLTREEMAXDEPTH);
        const QfCollisionTreeSplit& split = tree->splits[index];
        // A masked axis field equal to the mask itself is refused.
        if ((split.left.axis & qfCOLLTREEAXISMASK) == qfCOLLTREEAXISMASK) {
            return Bad("Collision split of axis byte %lld", split.left.axis);
        }
        // A NaN plane compares false both ways: the walk would drop both
        // children's triangles from every query.
        if (std::isnan(split.left.value) || std::isnan(split.right.value)) return Bad("Collision split %lld at NaN", index);
        return Entry(split.left, index, depth) && Entry(split.right, index, depth);
    }
};

}  // namespace

QfCollisionTree* QfCollisionTreeCreate(int32_t numTriangles, int32_t numSplits, const QfBBox* box, uint32_t flags) {
    // The counts go into 16-bit fields, so anything above 0xFFFF is refused. The message reports
    // whichever count is out of range.
    if (numTriangles < 0 || numTriangles > 0xFFFF || numSplits < 0 || numSplits > 0xFFFF) {
        Bad("Collision tree counts out of range (%lld)", numTriangles > 0xFFFF || numTriangles < 0 ? numTriangles : numSplits);
        return nullptr;
    }
    const size_t splitBytes = sizeof(QfCollisionTreeSplit) * static_cast<size_t>(numSplits);
    // The remap holds one 16-bit triangle index per triangle, 2 bytes each.
    const size_t remapBytes = (flags & qfCOLLTREEREMAP) ? 2 * static_cast<size_t>(numTriangles) : 0;
    // 15 spare bytes let the splits start on a 16-byte boundary whatever
    // alignment the memory functions give.
    auto* block = static_cast<uint8_t*>(QfMalloc(kHeaderBytes + 15 + splitBytes + remapBytes, kTreeHint));
    if (!block) {
        QfErrorRecord(qfCOLLISIONPLUGINID,
                      QfErrorMakeCode(qfERRNOMEMORY, "No memory for a collision tree of %d splits", numSplits));
        return nullptr;
    }
    auto* tree = reinterpret_cast<QfCollisionTree*>(block);
    const uintptr_t after = reinterpret_cast<uintptr_t>(block + kHeaderBytes);
    // The pad rounds the address after the header up to 16. An address ending in 8 gets 8 bytes of
    // pad, and one already aligned gets none. The 15 spare bytes cover the largest pad.
    uint8_t* data = block + kHeaderBytes + ((16 - (after & 15)) & 15);
    tree->flags = flags;
    tree->box = *box;
    tree->numTriangles = static_cast<uint16_t>(numTriangles);
    tree->numSplits = static_cast<uint16_t>(numSplits);
    tree->splits = numSplits ? reinterpret_cast<QfCollisionTreeSplit*>(data) : nullptr;
    // The splits and remap are left unfilled here. They come after the splits in the same block
    // and are filled by the caller.
    tree->remap = (flags & qfCOLLTREEREMAP) ? reinterpret_cast<uint16_t*>(data + splitBytes) : nullptr;
    return tree;
}

void QfCollisionTreeDestroy(QfCollisionTree* tree) {
    // One free releases the header, the splits and the remap together.
    if (tree) QfFree(tree);
}

bool QfCollisionTreeCheck(const QfCollisionTree* tree, int32_t ownerTriangles) {
    // A box holding NaN overlaps nothing: every query would pass the tree by
    // and whatever stands on its triangles would fall through.
    const QfBBox& box = tree->box;
    for (float v : {box.minimum.x, box.minimum.y, box.minimum.z, box.maximum.x, box.maximum.y, box.maximum.z}) {
        if (std::isnan(v)) return Bad("Collision tree box holds NaN (%lld)", 0);
    }
    // With a remap, each entry must name one of the owner's triangles. Without one, the tree's own
    // count must not exceed the owner's.
    if (tree->remap) {
        for (int32_t k = 0; k < tree->numTriangles; ++k) {
            if (tree->remap[k] >= ownerTriangles) return Bad("Collision remap names triangle %lld", tree->remap[k]);
        }
    } else if (tree->numTriangles > ownerTriangles) {
        return Bad("Collision tree of %lld triangles exceeds its owner's", tree->numTriangles);
    }
    // Without splits the root is one leaf whose count is a byte below the
    // split marker.
    if (tree->numSplits == 0) {
        // The kind value qfCOLLTREESPLIT marks a split, so a leaf's count must stay below it.
        if (tree->numTriangles >= qfCOLLTREESPLIT) return Bad("Collision tree of %lld triangles and no splits", tree->numTriangles);
        return true;
    }
    Checker checker{tree, 0, ownerTriangles};
    // Split 0 is checked as its own parent. Because children must be numbered above their parent,
    // split 0 is never named as a child.
    return checker.Split(0, 1);
}

void QfCollisionTreeEntryRange(const QfCollisionTree* tree, const QfCollisionTreeEntry* entry, int32_t* first,
                               int32_t* end) {
    // Leaves are consecutive, which the check enforces. The entry's triangles therefore run from
    // its leftmost leaf's start to its rightmost leaf's end.
    const QfCollisionTreeEntry* leftmost = entry;
    while (leftmost->kind == qfCOLLTREESPLIT) leftmost = &tree->splits[leftmost->index].left;
    const QfCollisionTreeEntry* rightmost = entry;
    while (rightmost->kind == qfCOLLTREESPLIT) rightmost = &tree->splits[rightmost->index].right;
    *first = leftmost->index;
    *end = rightmost->index + rightmost->kind;
}

QfCollisionTreeIterator* QfCollisionTreeQueryBegin(QfCollisionTreeIterator* iterator, const QfCollisionTree* tree,
                                                   const QfBBox* queryBox, const QfBBox* innerBox) {
    iterator->tree = tree;
    iterator->queryBox = *queryBox;
    iterator->innerBox = *innerBox;
    iterator->depth = 0;
    const QfBBox& b = tree->box;
    const QfBBox& q = *queryBox;
    // When the query box misses the tree's box, depth stays 0 and the first
    // QfCollisionTreeQueryNext answers false.
    if (!(b.minimum.x <= q.maximum.x && b.minimum.y <= q.maximum.y && b.minimum.z <= q.maximum.z &&
          b.maximum.x >= q.minimum.x && b.maximum.y >= q.minimum.y && b.maximum.z >= q.minimum.z)) {
        return iterator;
    }
    const QfBBox& in = *innerBox;
    // One bit is set per face where the tree box reaches beyond innerBox. x uses 0x01 and 0x02, y
    // uses 0x04 and 0x08, and z uses 0x10 and 0x20, for minimum and maximum.
    uint32_t mask = 0;
    if (b.minimum.x < in.minimum.x) mask |= 0x01;
    if (b.maximum.x > in.maximum.x) mask |= 0x02;
    if (b.minimum.y < in.minimum.y) mask |= 0x04;
    if (b.maximum.y > in.maximum.y) mask |= 0x08;
    if (b.minimum.z < in.minimum.z) mask |= 0x10;
    if (b.maximum.z > in.maximum.z) mask |= 0x20;
    if (tree->numSplits) {
        // A made-up root entry is used: split 0 when there are splits, else one leaf holding every
        // triangle.
        iterator->root = QfCollisionTreeEntry{0, qfCOLLTREESPLIT, 0, 0.0f};
    } else {
        iterator->root = QfCollisionTreeEntry{0, QfCollisionTreeRootLeafCount(tree), 0, 0.0f};
    }
    iterator->stack[0] = {&iterator->root, mask};
    iterator->depth = 1;
    return iterator;
}

bool QfCollisionTreeQueryNext(QfCollisionTreeIterator* iterator, int32_t* firstOut, int32_t* countOut,
                              uint32_t* maskOut) {
    if (iterator->depth <= 0) return false;
    const QfCollisionTree* tree = iterator->tree;
    QfCollisionTreeIterator::Pending top = iterator->stack[--iterator->depth];
    while (top.entry->kind == qfCOLLTREESPLIT) {
        int32_t first = 0, end = 0;
        // A zero mask means the entry lies inside innerBox on every face. Its whole triangle range
        // is handed out at once with no further descent.
        if (top.mask == 0) {
            QfCollisionTreeEntryRange(tree, top.entry, &first, &end);
            *firstOut = first;
            *countOut = end - first;
            *maskOut = 0;
            return true;
        }
        const QfCollisionTreeSplit& split = tree->splits[top.entry->index];
        const int32_t axis = split.left.axis & qfCOLLTREEAXISMASK;
        // The axis byte offsets 0, 4 and 8 give minBit 0x01, 0x04 and 0x10 and maxBit 0x02, 0x08
        // and 0x20, matching the mask built in QfCollisionTreeQueryBegin.
        const uint32_t minBit = 1u << (axis / 2);
        const uint32_t maxBit = minBit << 1;
        // The left value is the left child's upper bound and the right value is the right child's
        // lower bound. A query ending below the right child's lower bound only needs the left
        // child.
        if (Axis(iterator->queryBox.maximum, axis) < split.right.value) {
            top = {&split.left, top.mask};
            continue;
        }
        const uint32_t mask = top.mask;
        uint32_t rightMask = mask;
        // When innerBox reaches down to the right child's lower bound, that face of the right
        // child no longer sticks out, so its bit is cleared.
        if (Axis(iterator->innerBox.minimum, axis) <= split.right.value) rightMask &= ~minBit;
        if (Axis(iterator->queryBox.minimum, axis) <= split.left.value) {
            if (iterator->depth >= qfCOLLTREESTACK) {
                // No room to keep the right side for later: hand out the
                // whole split for testing, which reaches the same triangles.
                QfCollisionTreeEntryRange(tree, top.entry, &first, &end);
                *firstOut = first;
                *countOut = end - first;
                *maskOut = mask;
                return true;
            }
            // Both sides: the right waits on the stack, the left goes first.
            uint32_t leftMask = mask;
            if (Axis(iterator->innerBox.maximum, axis) >= split.left.value) leftMask &= ~maxBit;
            iterator->stack[iterator->depth++] = {&split.right, rightMask};
            top = {&split.left, leftMask};
            continue;
        }
        // The query starts above the left child's upper bound, so only the right child remains.
        top = {&split.right, rightMask};
    }
    *firstOut = top.entry->index;
    *countOut = top.entry->kind;
    *maskOut = top.mask;
    // A leaf is handed out as its first index and count, together with the faces still poking past
    // innerBox.
    return true;
}
