// Building a collision tree from triangles: median splits of the triangles'
// centres on the widest axis of those centres, down to leaves of at most
// qfCOLLTREEBUILDLEAF triangles. Halving at the median keeps the depth near
// log2(triangles / leaf), far inside what walks can stack.
#include <algorithm>

#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/memory/memory_hints.h"
#include "graphics/plugins/collision/collision_tree.h"
#include "graphics/plugins/geometry/geometry.h"

namespace {

// Scratch memory for a build is taken under this temporary hint of the collision plug-in, and it
// is freed before QfCollisionTreeBuild returns.
constexpr uint32_t kScratchHint = QfMemoryHint(qfMEMHINTTEMPORARY, qfCOLLISIONPLUGINID);

// Picks a coordinate by the byte offset that axis bytes use: 0 gives x, 4 gives y, and any other
// value gives z.
inline float Axis(const QfVector3& v, int32_t offset) { return offset == 0 ? v.x : offset == 4 ? v.y : v.z; }

// A recursive median splitter. order, centres and splits all point into one scratch block sized by
// QfCollisionTreeBuild, and numSplits counts the split records used so far.
struct Builder {
    const QfVector3* vertices;
    const QfTriangle* triangles;
    uint16_t* order;       // triangle indices, permuted into leaf order
    QfVector3* centres;    // per triangle: the sum of its vertices
    QfCollisionTreeSplit* splits;
    int32_t numSplits;

    // Lowest and highest coordinate on the axis of the triangles order[lo..hi).
    void Reach(int32_t lo, int32_t hi, int32_t axis, float* low, float* high) const {
        *low = *high = Axis(vertices[triangles[order[lo]].vertIndex[0]], axis);
        for (int32_t k = lo; k < hi; ++k) {
            for (uint16_t v : triangles[order[k]].vertIndex) {
                const float c = Axis(vertices[v], axis);
                *low = std::min(*low, c);
                *high = std::max(*high, c);
            }
        }
    }

    // Builds the subtree over order[lo..hi) and answers the entry its parent stores. That entry is
    // either a leaf of count triangles starting at position lo, or a split naming its record.
    // Example: 9 triangles become positions 0-3 and 4-8, each a leaf.
    QfCollisionTreeEntry Node(int32_t lo, int32_t hi) {
        const int32_t count = hi - lo;
        if (count <= qfCOLLTREEBUILDLEAF) {
            return QfCollisionTreeEntry{0, static_cast<uint8_t>(count), static_cast<uint16_t>(lo), 0.0f};
        }
        QfVector3 low = centres[order[lo]], high = low;
        for (int32_t k = lo; k < hi; ++k) {
            const QfVector3& c = centres[order[k]];
            low = {std::min(low.x, c.x), std::min(low.y, c.y), std::min(low.z, c.z)};
            high = {std::max(high.x, c.x), std::max(high.y, c.y), std::max(high.z, c.z)};
        }
        const QfVector3 size{high.x - low.x, high.y - low.y, high.z - low.z};
        // The widest spread of centres wins, with ties going to x and then y. Sizes (2, 5, 5) pick
        // y, offset 4.
        const int32_t axis = size.x >= size.y && size.x >= size.z ? 0 : size.y >= size.z ? 4 : 8;
        const int32_t mid = lo + count / 2;
        // Only a partial sort: afterwards every triangle before mid has a centre no greater than
        // any from mid on. Ties break by triangle index, so equal centres still give a strict
        // total order and the two halves are fixed.
        std::nth_element(order + lo, order + mid, order + hi, [&](uint16_t a, uint16_t b) {
            const float ca = Axis(centres[a], axis), cb = Axis(centres[b], axis);
            return ca < cb || (ca == cb && a < b);
        });
        // Numbered before its children, so every child split is numbered
        // above its parent.
        const int32_t index = numSplits++;
        QfCollisionTreeSplit& split = splits[index];
        // Reach writes both ends of its range, and the end not kept goes here.
        float ignored = 0.0f;
        split.left.axis = static_cast<uint8_t>(axis | qfCOLLTREELEFTENTRY);
        split.right.axis = static_cast<uint8_t>(axis);
        // Values come from the triangles' vertices, not their centres. The left value therefore
        // bounds every left triangle from above, and the right value every right triangle from
        // below. The two sides may overlap.
        Reach(lo, mid, axis, &ignored, &split.left.value);
        Reach(mid, hi, axis, &split.right.value, &ignored);
        // Recursion writes further records but never moves the array, so split stays valid. The
        // children's kinds and indices are known only after these calls.
        const QfCollisionTreeEntry left = Node(lo, mid);
        const QfCollisionTreeEntry right = Node(mid, hi);
        // Kind and index come from the children, while axis and value keep what was set above.
        splits[index].left = QfCollisionTreeEntry{split.left.axis, left.kind, left.index, split.left.value};
        splits[index].right = QfCollisionTreeEntry{split.right.axis, right.kind, right.index, split.right.value};
        return QfCollisionTreeEntry{0, qfCOLLTREESPLIT, static_cast<uint16_t>(index), 0.0f};
    }
};

}  // namespace

QfCollisionTree* QfCollisionTreeBuild(const QfVector3* vertices, int32_t numVertices, const QfTriangle* triangles,
                                      int32_t numTriangles) {
    if (numTriangles < 0 || numTriangles > 0xFFFF || numVertices < 0) {
        QfErrorRecord(qfCOLLISIONPLUGINID,
                      QfErrorMakeCode(qfERRCOLLTREEBADDATA, "Collision tree over %d triangles", numTriangles));
        return nullptr;
    }
    // Every vertex index is checked before any is read, so the loops below index vertices freely.
    for (int32_t t = 0; t < numTriangles; ++t) {
        for (uint16_t v : triangles[t].vertIndex) {
            if (v >= numVertices) {
                QfErrorRecord(qfCOLLISIONPLUGINID,
                              QfErrorMakeCode(qfERRCOLLTREEBADDATA, "Triangle %d names a missing vertex", t));
                return nullptr;
            }
        }
    }
    // With no triangles the box stays value-initialised.
    QfBBox box{};
    if (numTriangles > 0) box = QfBBox{vertices[triangles[0].vertIndex[0]], vertices[triangles[0].vertIndex[0]]};
    for (int32_t t = 0; t < numTriangles; ++t) {
        for (uint16_t v : triangles[t].vertIndex) {
            const QfVector3& p = vertices[v];
            box.maximum = {std::max(box.maximum.x, p.x), std::max(box.maximum.y, p.y), std::max(box.maximum.z, p.z)};
            box.minimum = {std::min(box.minimum.x, p.x), std::min(box.minimum.y, p.y), std::min(box.minimum.z, p.z)};
        }
    }
    const auto n = static_cast<size_t>(numTriangles);
    // Scratch: the order, the centres and at most one split per triangle.
    const size_t bytes = n * (sizeof(QfCollisionTreeSplit) + sizeof(QfVector3) + sizeof(uint16_t));
    // Zero triangles would ask for zero bytes, so one byte is asked for instead and the null check
    // below stands for running out of memory.
    auto* scratch = static_cast<uint8_t*>(QfMalloc(bytes ? bytes : 1, kScratchHint));
    if (!scratch) {
        QfErrorRecord(qfCOLLISIONPLUGINID,
                      QfErrorMakeCode(qfERRNOMEMORY, "No memory to build a tree of %d triangles", numTriangles));
        return nullptr;
    }
    Builder builder{vertices, triangles, nullptr, nullptr, nullptr, 0};
    // The largest elements come first, so each later array starts at a multiple of its own element
    // size.
    builder.splits = reinterpret_cast<QfCollisionTreeSplit*>(scratch);
    builder.centres = reinterpret_cast<QfVector3*>(scratch + n * sizeof(QfCollisionTreeSplit));
    builder.order = reinterpret_cast<uint16_t*>(scratch + n * (sizeof(QfCollisionTreeSplit) + sizeof(QfVector3)));
    for (int32_t t = 0; t < numTriangles; ++t) {
        builder.order[t] = static_cast<uint16_t>(t);
        const QfVector3& a = vertices[triangles[t].vertIndex[0]];
        const QfVector3& b = vertices[triangles[t].vertIndex[1]];
        const QfVector3& c = vertices[triangles[t].vertIndex[2]];
        // The sum is three times the centroid; only comparisons use it, so the scale does not
        // matter.
        builder.centres[t] = {a.x + b.x + c.x, a.y + b.y + c.y, a.z + b.z + c.z};
    }
    // The root entry is not kept. A root split is record 0, and a tree of at most
    // qfCOLLTREEBUILDLEAF triangles gets no splits, its single leaf implied by numTriangles.
    builder.Node(0, numTriangles);
    // numSplits is known only after the walk, so the tree is allocated here and the records are
    // copied out of scratch.
    QfCollisionTree* tree = QfCollisionTreeCreate(numTriangles, builder.numSplits, &box, qfCOLLTREEREMAP);
    if (tree) {
        std::copy(builder.splits, builder.splits + builder.numSplits, tree->splits);
        // The order becomes the remap: leaf position p holds triangle order[p].
        std::copy(builder.order, builder.order + numTriangles, tree->remap);
    }
    // Scratch is freed whether or not QfCollisionTreeCreate succeeded, and a null tree then
    // carries the error that Create recorded.
    QfFree(scratch);
    return tree;
}
