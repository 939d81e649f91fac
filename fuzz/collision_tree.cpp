// Feeds arbitrary bytes to the collision extension reader (both layouts):
// the first two bytes give the owner's triangle count, the rest is the
// extension data. An accepted tree must pass the invariant check, walk
// (box iterator, line, sphere and box queries over made-up triangles) only
// inside its owner's triangles, and write, read and write again to the same
// bytes.
#include <cstring>

#include "fuzz/scene_fuzz.h"
#include "graphics/core/memory/memory.h"
#include "graphics/plugins/collision/collision_tree.h"
#include "graphics/plugins/collision/collision_walk.h"
#include "graphics/plugins/geometry/geometry.h"

namespace {

// The largest owner count two input bytes can give. It is also the size of the triangle table, so
// indices 0 to 65534 exist.
constexpr int32_t kMaxOwner = 0xFFFF;
// There are 768 vertices. Triangle t uses vertices 3t to 3t+2, taken modulo 768.
QfVector3 gVertices[3 * 256];
QfTriangle gTriangles[kMaxOwner];

void MakeMesh() {
    for (int32_t v = 0; v < 3 * 256; ++v) {
        // Vertex 20 gives (20%17-8, 20%5-2, 20%11-5) = (-5, -2, 4).
        gVertices[v] = {static_cast<float>(v % 17) - 8.0f, static_cast<float>(v % 5) - 2.0f, static_cast<float>(v % 11) - 5.0f};
    }
    for (int32_t t = 0; t < kMaxOwner; ++t) {
        // Triangle 300 gets vertices 900 to 902 modulo 768, that is 132, 133 and 134.
        for (int k = 0; k < 3; ++k) gTriangles[t].vertIndex[k] = static_cast<uint16_t>((3 * t + k) % (3 * 256));
    }
}

// Traps on any reported index outside the table. It counts hits and returns false from the
// 100000th hit on.
bool Count(void* data, QfCollisionTriangle* record, float) {
    if (record->index < 0 || record->index >= kMaxOwner) __builtin_trap();
    return ++*static_cast<int32_t*>(data) < 100000;
}

void Walk(const QfCollisionTree* tree, int32_t owner) {
    // The second box reaches ±100, wider than the ±50 box given to the reader.
    const QfBBox boxes[2] = {{{3, 1, 2}, {-1, -2, -3}}, {{100, 100, 100}, {-100, -100, -100}}};
    for (const QfBBox& box : boxes) {
        QfCollisionTreeIterator it;
        QfCollisionTreeQueryBegin(&it, tree, &box, &box);
        int32_t first = 0, count = 0;
        uint32_t mask = 0;
        while (QfCollisionTreeQueryNext(&it, &first, &count, &mask)) {
            // Every range the iterator yields must lie inside the tree's own triangle count.
            if (first < 0 || count < 0 || first + count > tree->numTriangles) __builtin_trap();
            for (int32_t k = first; k < first + count; ++k) {
                // Each tree triangle in the range must map to an owner triangle below the owner
                // count.
                if (QfCollisionTreeTriangle(tree, k) >= owner) __builtin_trap();
            }
        }
    }
    const QfCollisionMesh mesh{gVertices, nullptr, 0.0f, gTriangles};
    int32_t hits = 0;
    // One hit counter is shared by all three tests, so the 100000 limit applies to their total.
    const QfCollisionReporter reporter{Count, &hits};
    QfCollisionShape shape;
    QfCollisionShapeLine(&shape, {-9, -3, -6}, {9, 3, 6});
    QfCollisionTestTree(shape, mesh, tree, 0.0f, 1.0f, reporter);
    QfCollisionShapeSphere(&shape, QfSphere{{0, 0, 0}, 4.0f});
    QfCollisionTestTree(shape, mesh, tree, 0.0f, 1.0f, reporter);
    QfCollisionShapeBox(&shape, boxes[0]);
    QfCollisionTestTree(shape, mesh, tree, 0.0f, 1.0f, reporter);
}

// Writes into a growing memory stream. Closing hands the block out, which is copied and freed. Its
// size must match the size the tree reports.
std::vector<uint8_t> Write(const QfCollisionTree* tree) {
    QfMemoryBlock none{nullptr, 0};
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    if (!stream) __builtin_trap();
    if (!QfCollisionTreeStreamWrite(stream, tree)) __builtin_trap();
    QfMemoryBlock out{nullptr, 0};
    QfStreamClose(stream, &out);
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(out.block), static_cast<const uint8_t*>(out.block) + out.length);
    QfFree(out.block);
    if (bytes.size() != static_cast<size_t>(QfCollisionTreeStreamGetSize(tree))) __builtin_trap();
    return bytes;
}

// Takes the bytes by value, so the copy outlives the stream reading it.
QfCollisionTree* Read(std::vector<uint8_t> bytes, int32_t owner, bool* failed) {
    const QfBBox box{{50, 50, 50}, {-50, -50, -50}};
    QfMemoryBlock block{bytes.data(), bytes.size()};
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
    if (!stream) __builtin_trap();
    QfCollisionTree* tree = QfCollisionTreeStreamRead(stream, static_cast<int32_t>(bytes.size()), owner, &box, failed);
    QfStreamClose(stream, nullptr);
    return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = scenefuzz::Start();
    // The comma expression makes the mesh once, in the first call.
    static const bool made = (MakeMesh(), true);
    if (!started || !made || size < 2) return 0;
    // Little-endian: bytes 0x10 and 0x02 give 0x0210, an owner of 528 triangles.
    const int32_t owner = data[0] | data[1] << 8;
    // Snapshot of live blocks. Everything this input allocates must be freed by the end.
    const int64_t live = scenefuzz::gLive;
    bool failed = false;
    QfCollisionTree* tree = Read(std::vector<uint8_t>(data + 2, data + size), owner, &failed);
    QfError error;
    QfErrorGet(&error);
    if (!tree && error.code == qfERRNONE) __builtin_trap();  // every refusal says why
    // A returned tree must not come with the failure flag set.
    if (tree && failed) __builtin_trap();
    if (tree) {
        if (!QfCollisionTreeCheck(tree, owner)) __builtin_trap();
        Walk(tree, owner);
        const std::vector<uint8_t> first = Write(tree);
        QfCollisionTree* again = Read(first, owner, &failed);
        if (!again) __builtin_trap();
        // Rereading the first output and writing it again must give the same bytes.
        if (Write(again) != first) __builtin_trap();
        QfCollisionTreeDestroy(again);
        QfCollisionTreeDestroy(tree);
    }
    QfErrorGet(&error);
    if (scenefuzz::gLive != live) __builtin_trap();
    return 0;
}
