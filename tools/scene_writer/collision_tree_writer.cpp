/*
 * Produces the body bytes of a collision tree's extension data in two layouts. CollisionTreeData
 * hands the tree to the engine's stream writer and returns an empty vector when that fails.
 * OldCollisionTreeData lays out the header, split records, leaf list and triangle remap itself,
 * and uses OldLeaves first to number the leaves.
 */
#include "tools/scene_writer/collision_tree_writer.h"

#include <vector>

#include "graphics/core/streams/stream.h"
#include "graphics/plugins/collision/collision_tree.h"

namespace qfscene {

namespace {

constexpr uint8_t kOldSplit = 2;
constexpr uint8_t kOldLeaf = 1;

// Walks depth first, left before right, as readers meet the leaf list:
// collects the leaf words and gives every leaf child its number in it.
struct OldLeaves {
    const QfCollisionTree* tree;
    std::vector<uint32_t> words;
    std::vector<uint32_t> leftNumber, rightNumber;

    // A split child recurses and is referred to by its split index. A leaf is appended with its
    // kind in the high half and its index in the low half, and is numbered by its place in words.
    // For one split with two leaf children, leftNumber[0] is 0 and rightNumber[0] is 1.
    uint32_t Child(const QfCollisionTreeEntry& entry) {
        if (entry.kind == qfCOLLTREESPLIT) {
            Split(entry.index);
            return entry.index;
        }
        words.push_back(uint32_t{entry.kind} << 16 | entry.index);
        return static_cast<uint32_t>(words.size() - 1);
    }
    void Split(int32_t s) {
        leftNumber[static_cast<size_t>(s)] = Child(tree->splits[s].left);
        rightNumber[static_cast<size_t>(s)] = Child(tree->splits[s].right);
    }
};

}  // namespace

Bytes CollisionTreeData(const QfCollisionTree* tree) {
    ChunkWriter out;
    out.Engine([&](QfStream* stream) { return QfCollisionTreeStreamWrite(stream, tree) != nullptr; });
    return out.Take();
}

Bytes OldCollisionTreeData(const QfCollisionTree* tree) {
    ChunkWriter out;
    out.U32(uint32_t{tree->numSplits} + 1).U32(tree->numTriangles);
    OldLeaves leaves{tree, {}, std::vector<uint32_t>(tree->numSplits), std::vector<uint32_t>(tree->numSplits)};
    if (tree->numSplits) leaves.Split(0);
    const auto kind = [](const QfCollisionTreeEntry& e) { return e.kind == qfCOLLTREESPLIT ? kOldSplit : kOldLeaf; };
    for (int32_t s = 0; s < tree->numSplits; ++s) {
        const QfCollisionTreeSplit& split = tree->splits[s];
        const auto axis = static_cast<uint8_t>(split.left.axis & ~qfCOLLTREELEFTENTRY);
        out.U32(uint32_t{axis} << 16 | uint32_t{kind(split.left)} << 8 | kind(split.right));
        const uint32_t li = leaves.leftNumber[static_cast<size_t>(s)];
        const uint32_t ri = leaves.rightNumber[static_cast<size_t>(s)];
        // Only the low 16 bits of each child number fit in the packed word.
        out.U32((li & 0xFFFF) << 16 | (ri & 0xFFFF));
        out.F32(split.left.value).F32(split.right.value);
    }
    for (uint32_t word : leaves.words) out.U32(word);
    if (!tree->numSplits) out.U32(uint32_t{tree->numTriangles} << 16);  // the root leaf, skipped by readers
    for (int32_t t = 0; t < tree->numTriangles; ++t) out.U32(QfCollisionTreeTriangle(tree, t));
    return out.Take();
}

}  // namespace qfscene
