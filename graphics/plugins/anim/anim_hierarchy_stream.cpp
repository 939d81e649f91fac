// Sub-chunk 0x11E of a frame's extension chunk: {0x100, node id, node
// count n} and, when the frame roots a hierarchy, {flags, maximum
// interpolated-key size, n x (node id, node index, push/pop flags)}.
#include <cstddef>

#include "graphics/core/engine/error.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/plugins/anim/anim_hierarchy_internal.h"

namespace {

const QfAnimHierarchy* StreamedHierarchy(const QfAnimHierarchyFrameExtension* extension) {
    const QfAnimHierarchy* hierarchy = extension->hierarchy;
    return hierarchy && !(hierarchy->flags & qfANIMHIERARCHYSUBHIERARCHY) ? hierarchy : nullptr;
}

}  // namespace

int32_t QfAnimHierarchyFrameStreamGetSize(const void* frame, int32_t offset, int32_t) {
    const auto* extension = QfPluginExtension<const QfAnimHierarchyFrameExtension>(const_cast<void*>(frame), offset);
    if (extension->nodeId == -1 && !extension->hierarchy) return 0;
    const QfAnimHierarchy* hierarchy = StreamedHierarchy(extension);
    return hierarchy ? 20 + 12 * hierarchy->numNodes : 12;
}

QfStream* QfAnimHierarchyFrameStreamWrite(QfStream* stream, int32_t, const void* frame, int32_t offset, int32_t) {
    const auto* extension = QfPluginExtension<const QfAnimHierarchyFrameExtension>(const_cast<void*>(frame), offset);
    const QfAnimHierarchy* hierarchy = StreamedHierarchy(extension);
    const int32_t head[3] = {qfANIMHIERARCHYSTREAMVERSION, extension->nodeId, hierarchy ? hierarchy->numNodes : 0};
    if (!QfStreamWriteInt32(stream, head, sizeof head)) return nullptr;
    if (!hierarchy) return stream;
    const int32_t more[2] = {hierarchy->flags, hierarchy->player->maxInterpolatedKeySize};
    if (!QfStreamWriteInt32(stream, more, sizeof more)) return nullptr;
    for (int32_t i = 0; i < hierarchy->numNodes; ++i) {
        const QfAnimHierarchyNode& node = hierarchy->nodes[i];
        const int32_t words[3] = {node.nodeId, node.nodeIndex, node.flags};
        if (!QfStreamWriteInt32(stream, words, sizeof words)) return nullptr;
    }
    return stream;
}

QfStream* QfAnimHierarchyFrameStreamRead(QfStream* stream, int32_t length, void* frame, int32_t offset, int32_t) {
    auto* extension = QfPluginExtension<QfAnimHierarchyFrameExtension>(frame, offset);
    int32_t head[3];
    if (length < static_cast<int32_t>(sizeof head)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRSTREAMREAD, "Hierarchy sub-chunk of %d bytes", length));
        return nullptr;
    }
    if (!QfStreamRead32(stream, head, sizeof head)) return nullptr;
    if (head[0] != qfANIMHIERARCHYSTREAMVERSION) {
        QfErrorRecord(qfANIMHIERARCHYPLUGINID, QfErrorMakeCode(qfERRCHUNKVERSION, "Hierarchy version %x", head[0]));
        return nullptr;
    }
    const int32_t numNodes = head[2];
    // The nodes must lie inside the sub-chunk before anything is sized from
    // their count.
    if (numNodes < 0 || (numNodes > 0 && (length - 20) / 12 < numNodes)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRSTREAMREAD, "Hierarchy of %d nodes in %d bytes", numNodes, length));
        return nullptr;
    }
    if (numNodes == 0) {
        extension->nodeId = head[1];
        return stream;
    }
    int32_t more[2];
    if (!QfStreamRead32(stream, more, sizeof more)) return nullptr;
    // A player's node room beyond what every registered scheme needs could
    // never be used, and would let a few bytes per node ask for 64 KiB each.
    const int32_t needed = QfAnimSchemesDeclaredNodeSize();
    if (needed > 0 && more[1] > needed && more[1] <= qfANIMMAXNODESIZE) more[1] = needed;
    // A streamed hierarchy owns its arrays: it is never a sub-hierarchy
    // (which the writer never streams), whatever its flags say.
    QfAnimHierarchy* hierarchy =
        QfAnimHierarchyCreate(numNodes, nullptr, nullptr, more[0] & ~qfANIMHIERARCHYSUBHIERARCHY, more[1]);
    if (!hierarchy) return nullptr;
    for (int32_t i = 0; i < numNodes; ++i) {
        int32_t words[3];
        if (!QfStreamRead32(stream, words, sizeof words)) {
            QfAnimHierarchyDestroy(hierarchy);
            return nullptr;
        }
        hierarchy->nodes[i] = QfAnimHierarchyNode{words[0], words[1], words[2], nullptr};
    }
    if (!QfAnimHierarchyTreeValid(hierarchy->nodes, numNodes)) {
        QfErrorRecord(qfANIMHIERARCHYPLUGINID, QfErrorMakeCode(qfERRANIMHIERARCHYTREE, "Push/pop flags"));
        QfAnimHierarchyDestroy(hierarchy);
        return nullptr;
    }
    hierarchy->parentNodeIndex = 0;
    // A second sub-chunk on one frame replaces the first hierarchy, which
    // would otherwise be left holding a frame that no longer holds it.
    if (QfAnimHierarchy* earlier = extension->hierarchy) {
        if (earlier->rootFrame == frame) QfAnimHierarchyDestroy(earlier);
    }
    hierarchy->rootFrame = static_cast<QfFrame*>(frame);
    extension->nodeId = head[1];
    extension->hierarchy = hierarchy;
    return stream;
}
