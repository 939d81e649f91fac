// The collision extension's stream data. Writers since library 0x36000 put
// their version first and a chunk 44 holding the tree as it lies in memory;
// older data starts with its node count and keeps leaves in a list of their
// own, with the box left to the owner. Everything read is counted against
// the extension's length and checked before any walk may use it.
#include <cstring>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/plugins/collision/collision_tree.h"
#include "graphics/plugins/scene/scene_stream.h"

namespace {

// A first word above this is a writer's library version, which selects the new layout. A word at
// or below it is the old layout's node count. Example: the 0x37002 written by
// QfCollisionTreeStreamWrite selects the new layout.
constexpr uint32_t kNewLayoutAbove = 0x36000;
// Bytes of the new layout's fixed fields, nine 32-bit words: flags, six box floats, then the
// triangle and split counts.
constexpr uint32_t kStructBytes = 36;
// Old-layout child kind that marks a split; any other kind is a leaf.
constexpr uint8_t kOldSplitKind = 2;

// Records qfERRCOLLTREEBADDATA and answers null, so callers can return its result directly.
QfCollisionTree* Bad(const char* message, int64_t value) {
    QfErrorRecord(qfCOLLISIONPLUGINID, QfErrorMakeCode(qfERRCOLLTREEBADDATA, message, value));
    return nullptr;
}

// Reads bytes counted against what is left of the extension.
bool Take(QfStream* stream, void* buffer, uint64_t bytes, uint64_t* remaining) {
    // Nothing is read when the request exceeds what is left. Otherwise the count is charged first
    // and the read's own result is answered.
    if (bytes > *remaining) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRSTREAMREAD, "Collision data runs past its extension (%lld)",
                                         static_cast<long long>(bytes)));
        return false;
    }
    *remaining -= bytes;
    return QfSceneReadBytes(stream, buffer, static_cast<size_t>(bytes));
}

bool TakeWord(QfStream* stream, uint32_t* word, uint64_t* remaining) {
    uint8_t bytes[4];
    if (!Take(stream, bytes, 4, remaining)) return false;
    *word = QfReadLittleEndian32(bytes);
    return true;
}

// Decodes one 8-byte stream entry: axis byte, kind byte, a 16-bit little-endian index, then the
// float value.
QfCollisionTreeEntry EntryFrom(const uint8_t* bytes) {
    return QfCollisionTreeEntry{bytes[0], bytes[1], QfReadLittleEndian16(bytes + 2), QfSceneReal32(bytes + 4)};
}

// Each tree a read answers has passed QfCollisionTreeCheck. A failing tree is freed here, and the
// check has already recorded its error.
QfCollisionTree* Checked(QfCollisionTree* tree, int32_t ownerTriangles) {
    if (QfCollisionTreeCheck(tree, ownerTriangles)) return tree;
    QfCollisionTreeDestroy(tree);
    return nullptr;
}

// remaining is what follows the version word. The tree chunk is looked for within it, and the
// struct chunk within the tree chunk's length.
QfCollisionTree* ReadNewLayout(QfStream* stream, uint64_t remaining, int32_t ownerTriangles) {
    uint32_t chunkLength = 0;
    if (!QfStreamFindChunkWithin(stream, qfCHUNKCOLLISIONTREE, &remaining, &chunkLength, nullptr)) return nullptr;
    uint64_t inChunk = chunkLength;
    uint32_t structLength = 0;
    if (!QfStreamFindChunkWithin(stream, qfCHUNKSTRUCT, &inChunk, &structLength, nullptr)) return nullptr;
    uint64_t inStruct = structLength;
    uint8_t head[kStructBytes];
    if (!Take(stream, head, sizeof head, &inStruct)) return nullptr;
    const auto flags = static_cast<uint32_t>(QfSceneInt32(head));
    // The writer puts the minimum at offsets 4-12 and the maximum at 16-24; the braces take them
    // in QfBBox's member order.
    const QfBBox box{{QfSceneReal32(head + 16), QfSceneReal32(head + 20), QfSceneReal32(head + 24)},
                     {QfSceneReal32(head + 4), QfSceneReal32(head + 8), QfSceneReal32(head + 12)}};
    const auto triangles = static_cast<uint32_t>(QfSceneInt32(head + 28));
    const auto splits = static_cast<uint32_t>(QfSceneInt32(head + 32));
    // Both counts must fit the tree's 16-bit fields.
    if (triangles > 0xFFFF || splits > 0xFFFF) {
        return Bad("Collision tree counts of %lld do not fit", triangles > 0xFFFF ? triangles : splits);
    }
    // Counted before anything is allocated for them.
    const uint64_t bytes = 16 * uint64_t{splits} + ((flags & qfCOLLTREEREMAP) ? 2 * uint64_t{triangles} : 0);
    // Example: 3 splits with a remap of 20 triangles need 48 + 40 = 88 bytes after the 36-byte
    // head.
    if (bytes > inStruct) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRSTREAMREAD, "Collision tree of %lld bytes in a shorter struct",
                                         static_cast<long long>(bytes)));
        return nullptr;
    }
    // The flags pass through as read, so qfCOLLTREEREMAP in them decides whether a remap is
    // allocated and then read.
    QfCollisionTree* tree = QfCollisionTreeCreate(static_cast<int32_t>(triangles), static_cast<int32_t>(splits), &box, flags);
    if (!tree) return nullptr;
    for (uint32_t s = 0; s < splits; ++s) {
        uint8_t record[16];
        if (!Take(stream, record, sizeof record, &inStruct)) {
            QfCollisionTreeDestroy(tree);
            return nullptr;
        }
        tree->splits[s] = QfCollisionTreeSplit{EntryFrom(record), EntryFrom(record + 8)};
    }
    if (tree->remap) {
        for (uint32_t t = 0; t < triangles; ++t) {
            uint8_t pair[2];
            if (!Take(stream, pair, 2, &inStruct)) {
                QfCollisionTreeDestroy(tree);
                return nullptr;
            }
            tree->remap[t] = QfReadLittleEndian16(pair);
        }
    }
    // Child indices, leaf ranges and remap values are checked only here; until then the records
    // hold whatever the stream held.
    return Checked(tree, ownerTriangles);
}

// Old data names leaves by a kind other than 2 and keeps their words in a
// list of their own, in the order a depth-first walk meets them.
struct OldReader {
    QfStream* stream;
    // Points at ReadOldLayout's counter, so leaf words and the later remap words draw on one
    // budget.
    uint64_t* remaining;
    QfCollisionTree* tree;
    // Starts at the node count, since a tree of s splits has s + 1 leaves.
    uint32_t leavesLeft;
    bool dropped;

    // Fills one entry from its old kind and index. A split child must be numbered above its parent
    // and below numSplits, so each step moves to a higher index and the recursion ends. A leaf
    // takes the next word of the leaf list: its count is in the high 16 bits and its first
    // position in the low 16. Example: 0x00050010 gives 5 triangles from position 16.
    bool Child(QfCollisionTreeEntry* entry, uint8_t oldKind, uint32_t index, int32_t parent, int32_t depth) {
        if (oldKind == kOldSplitKind) {
            if (index >= tree->numSplits || static_cast<int32_t>(index) <= parent) {
                Bad("Old collision split names split %lld", index);
                return false;
            }
            entry->kind = qfCOLLTREESPLIT;
            entry->index = static_cast<uint16_t>(index);
            return Split(static_cast<int32_t>(index), depth + 1);
        }
        if (leavesLeft == 0) {
            Bad("Old collision tree has more leaves than its %lld nodes", tree->numSplits + 1);
            return false;
        }
        --leavesLeft;
        uint32_t word = 0;
        if (!TakeWord(stream, &word, remaining)) return false;
        const uint32_t count = word >> 16;
        // An oversized leaf records its own error, and dropped lets the caller keep the owner's
        // read going.
        if (count > static_cast<uint32_t>(qfCOLLTREEOLDMAXLEAF)) {
            QfErrorRecord(qfCOLLISIONPLUGINID,
                          QfErrorMakeCode(qfERRCOLLTREELEAF, "Old collision leaf of %d triangles", static_cast<int>(count)));
            dropped = true;
            return false;
        }
        entry->kind = static_cast<uint8_t>(count);
        entry->index = static_cast<uint16_t>(word);
        return true;
    }

    // The split records were read in place; their entries are rewritten
    // from the old words kept in them (see ReadOldLayout).
    bool Split(int32_t index, int32_t depth) {
        // The root is depth 1, so a path of 63 splits passes and one of 64 fails.
        if (depth > qfCOLLTREEMAXDEPTH) {
            Bad("Old collision tree deeper than %lld splits", qfCOLLTREEMAXDEPTH);
            return false;
        }
        QfCollisionTreeSplit& split = tree->splits[index];
        // Held as read: left.index/right.index carry word B, kinds word A.
        const uint8_t axis = split.left.axis;
        // Copied before Child overwrites kind and index in place.
        const uint8_t leftKind = split.left.kind, rightKind = split.right.kind;
        const uint16_t leftIndex = split.left.index, rightIndex = split.right.index;
        // Bits 2-3 both set name no axis.
        if ((axis & qfCOLLTREEAXISMASK) == qfCOLLTREEAXISMASK) {
            Bad("Old collision split of axis byte %lld", axis);
            return false;
        }
        split.left.axis = static_cast<uint8_t>(axis | qfCOLLTREELEFTENTRY);
        // Both entries were read with the same axis byte, and only the left one keeps bit 0.
        split.right.axis = static_cast<uint8_t>(axis & ~qfCOLLTREELEFTENTRY);
        return Child(&split.left, leftKind, leftIndex, index, depth) &&
               Child(&split.right, rightKind, rightIndex, index, depth);
    }
};

QfCollisionTree* ReadOldLayout(QfStream* stream, uint32_t nodes, uint64_t remaining, int32_t ownerTriangles,
                               const QfBBox* ownerBox, bool* dropped) {
    if (nodes == 0) return Bad("Old collision tree of %lld nodes", 0);
    uint32_t triangles = 0;
    if (!TakeWord(stream, &triangles, &remaining)) return nullptr;
    // The old node count is the splits plus one leaf-list word per leaf beyond them.
    const uint32_t splits = nodes - 1;
    if (triangles > 0xFFFF || splits > 0xFFFF) {
        return Bad("Old collision tree counts of %lld do not fit", triangles > 0xFFFF ? triangles : splits);
    }
    // Splits, one word per node (leaves, or the word skipped without
    // splits), the remap: counted before anything is allocated.
    const uint64_t bytes = 16 * uint64_t{splits} + 4 * uint64_t{nodes} + 4 * uint64_t{triangles};
    // Example: 3 nodes and 10 triangles need 32 + 12 + 40 = 84 bytes.
    if (bytes > remaining) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRSTREAMREAD, "Old collision tree of %lld bytes in a shorter extension",
                                         static_cast<long long>(bytes)));
        return nullptr;
    }
    // Old trees are always given a remap, and they take the owner's box.
    QfCollisionTree* tree = QfCollisionTreeCreate(static_cast<int32_t>(triangles), static_cast<int32_t>(splits),
                                                  ownerBox, qfCOLLTREEREMAP);
    if (!tree) return nullptr;
    for (uint32_t s = 0; s < splits; ++s) {
        uint8_t record[16];
        if (!Take(stream, record, sizeof record, &remaining)) {
            QfCollisionTreeDestroy(tree);
            return nullptr;
        }
        // Word A holds the axis in bits 16-23, the left kind in bits 8-15 and the right kind in
        // bits 0-7. Word B holds the left index in its high half and the right index in its low
        // half, and the two floats follow.
        const uint32_t a = QfReadLittleEndian32(record);
        const uint32_t b = QfReadLittleEndian32(record + 4);
        // Kept in the entries until the walk below rewrites them.
        tree->splits[s].left = {static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
                                static_cast<uint16_t>(b >> 16), QfSceneReal32(record + 8)};
        tree->splits[s].right = {static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a),
                                 static_cast<uint16_t>(b), QfSceneReal32(record + 12)};
    }
    OldReader reader{stream, &remaining, tree, nodes, false};
    if (splits > 0) {
        // The walk starts at split 0, the root, at depth 1.
        if (!reader.Split(0, 1)) {
            *dropped = reader.dropped;
            QfCollisionTreeDestroy(tree);
            return nullptr;
        }
        // The remap follows the leaf list, so the walk must have consumed every leaf word.
        if (reader.leavesLeft != 0) {
            QfCollisionTreeDestroy(tree);
            return Bad("Old collision tree leaves %lld leaf words unused", reader.leavesLeft);
        }
    } else {
        // Without splits, the one leaf word is read past, and walks take the root leaf from
        // numTriangles.
        uint32_t skipped = 0;
        if (!TakeWord(stream, &skipped, &remaining)) {
            QfCollisionTreeDestroy(tree);
            return nullptr;
        }
    }
    for (uint32_t t = 0; t < triangles; ++t) {
        uint32_t value = 0;
        if (!TakeWord(stream, &value, &remaining)) {
            QfCollisionTreeDestroy(tree);
            return nullptr;
        }
        // Old remap entries are 32-bit words, but the tree holds them in 16 bits.
        if (value > 0xFFFF) {
            QfCollisionTreeDestroy(tree);
            return Bad("Old collision remap names triangle %lld", value);
        }
        tree->remap[t] = static_cast<uint16_t>(value);
    }
    return Checked(tree, ownerTriangles);
}

// The inverse of EntryFrom: the index is written little-endian and the float's bits are copied as
// they lie in memory.
void PutEntry(uint8_t* bytes, const QfCollisionTreeEntry& entry) {
    bytes[0] = entry.axis;
    bytes[1] = entry.kind;
    bytes[2] = static_cast<uint8_t>(entry.index);
    bytes[3] = static_cast<uint8_t>(entry.index >> 8);
    uint32_t word;
    std::memcpy(&word, &entry.value, 4);
    QfWriteLittleEndian32(bytes + 4, word);
}

// 36 fixed bytes, 16 per split and 2 per remap entry. Example: 5 splits and 40 triangles with a
// remap give 36 + 80 + 80 = 196.
uint32_t StructBytes(const QfCollisionTree* tree) {
    return kStructBytes + 16 * uint32_t{tree->numSplits} + (tree->remap ? 2 * uint32_t{tree->numTriangles} : 0);
}

}  // namespace

QfCollisionTree* QfCollisionTreeStreamRead(QfStream* stream, int32_t length, int32_t ownerTriangles,
                                           const QfBBox* ownerBox, bool* failed) {
    *failed = true;
    // A negative length leaves nothing to read, so the version word read below fails.
    uint64_t remaining = length < 0 ? 0 : static_cast<uint64_t>(length);
    uint32_t first = 0;
    if (!TakeWord(stream, &first, &remaining)) return nullptr;
    bool dropped = false;
    // The old layout receives the first word as its node count.
    QfCollisionTree* tree = first > kNewLayoutAbove
                                ? ReadNewLayout(stream, remaining, ownerTriangles)
                                : ReadOldLayout(stream, first, remaining, ownerTriangles, ownerBox, &dropped);
    // A leaf too large for the old layout only drops the tree; short reads
    // and bad data fail the owner's read.
    *failed = tree == nullptr && !dropped;
    // This warning follows the qfERRCOLLTREELEAF error that OldReader recorded.
    if (dropped) {
        QfErrorWarn(qfCOLLISIONPLUGINID,
                    QfErrorMakeCode(qfERRCOLLTREELEAF, "collision tree dropped: a leaf holds more triangles than it may"));
    }
    return tree;
}

QfStream* QfCollisionTreeStreamWrite(QfStream* stream, const QfCollisionTree* tree) {
    const uint32_t structBytes = StructBytes(tree);
    uint8_t head[4 + 12 + 12 + kStructBytes];
    // The version goes first, so a reader takes the new layout.
    QfWriteLittleEndian32(head, qfCOLLTREELIBRARYVERSION);
    if (!QfStreamWrite(stream, head, 4)) return nullptr;
    // The tree chunk's length covers the 12-byte struct chunk header plus the struct itself.
    if (!QfStreamWriteChunkHeader(stream, qfCHUNKCOLLISIONTREE, 12 + structBytes, qfENGINEVERSION, qfENGINEBUILD) ||
        !QfStreamWriteChunkHeader(stream, qfCHUNKSTRUCT, structBytes, qfENGINEVERSION, qfENGINEBUILD)) {
        return nullptr;
    }
    const float corners[6] = {tree->box.minimum.x, tree->box.minimum.y, tree->box.minimum.z,
                              tree->box.maximum.x, tree->box.maximum.y, tree->box.maximum.z};
    uint8_t fields[kStructBytes];
    // Field order matches what ReadNewLayout decodes: flags, minimum corner, maximum corner,
    // triangle count, split count.
    QfWriteLittleEndian32(fields, tree->flags);
    for (int i = 0; i < 6; ++i) {
        uint32_t word;
        std::memcpy(&word, &corners[i], 4);
        QfWriteLittleEndian32(fields + 4 + 4 * i, word);
    }
    QfWriteLittleEndian32(fields + 28, tree->numTriangles);
    QfWriteLittleEndian32(fields + 32, tree->numSplits);
    if (!QfStreamWrite(stream, fields, sizeof fields)) return nullptr;
    // Any failed write answers null at once.
    for (int32_t s = 0; s < tree->numSplits; ++s) {
        uint8_t record[16];
        PutEntry(record, tree->splits[s].left);
        PutEntry(record + 8, tree->splits[s].right);
        if (!QfStreamWrite(stream, record, sizeof record)) return nullptr;
    }
    // The remap is written only when present, matching the reader's qfCOLLTREEREMAP test on the
    // flags.
    if (tree->remap) {
        for (int32_t t = 0; t < tree->numTriangles; ++t) {
            const uint8_t pair[2] = {static_cast<uint8_t>(tree->remap[t]), static_cast<uint8_t>(tree->remap[t] >> 8)};
            if (!QfStreamWrite(stream, pair, 2)) return nullptr;
        }
    }
    return stream;
}

int32_t QfCollisionTreeStreamGetSize(const QfCollisionTree* tree) {
    if (!tree) return 0;
    // The version word, two 12-byte chunk headers, then the struct. Example: a 196-byte struct
    // gives 224.
    return static_cast<int32_t>(4 + 12 + 12 + StructBytes(tree));
}
