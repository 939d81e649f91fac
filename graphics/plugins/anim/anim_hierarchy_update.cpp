// The per-frame matrix update of a hierarchy: each node's local matrix from
// the player, composed down the depth-first list through a fixed stack of
// parent matrices, written into the matrix array and the frames as the
// hierarchy's flags ask. Nothing is allocated and no frame is synchronised.
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/anim/anim_hierarchy.h"

namespace {

// The world matrix of the root frame's parent, or the identity. A parent
// waiting for synchronisation is composed from the modelling matrices up
// to its top instead of being synchronised.
void RootParentMatrix(const QfAnimHierarchy* hierarchy, QfMatrix* out) {
    const QfAnimHierarchy* owner = hierarchy->flags & qfANIMHIERARCHYSUBHIERARCHY ? hierarchy->parentHierarchy : hierarchy;
    QfFrame* parent = owner->rootFrame ? QfFrameGetParent(owner->rootFrame) : nullptr;
    if (!parent) {
        QfMatrixSetIdentity(out);
        return;
    }
    if (!QfFrameIsDirty(parent)) {
        *out = parent->world;
        return;
    }
    *out = parent->modelling;
    for (QfFrame* above = QfFrameGetParent(parent); above; above = QfFrameGetParent(above)) {
        QfMatrixMultiply(out, out, &above->modelling);
    }
}

// Lists the tree for object notification only, unless it waits already.
void ListForObjectSync(QfFrame* frame) {
    QfFrame* root = frame->root;
    if (root->object.privateFlags & qfFRAMEHIERARCHYDIRTY) return;
    QfLinkInsertAfter(&QfEngine->dirtyFrameList, &root->inDirtyList);
    root->object.privateFlags |= qfFRAMEHIERARCHYSYNCOBJECTS;
}

void WriteWorld(QfFrame* frame, const QfMatrix& world) {
    frame->world = world;
    frame->object.privateFlags |= qfFRAMESYNCOBJECTS;
    frame->object.privateFlags &= static_cast<uint8_t>(~qfFRAMESYNCWORLD);
}

}  // namespace

int32_t QfAnimHierarchyUpdateMatrices(QfAnimHierarchy* hierarchy) {
    QfAnimPlayer* player = hierarchy->player;
    if (!player->keyToMatrix) return 0;
    const int32_t flags = hierarchy->flags;
    const bool withArray = !(flags & qfANIMHIERARCHYNOMATRICES) && hierarchy->matrices;
    const bool relative = withArray && (flags & qfANIMHIERARCHYLOCALSPACEMATRICES);

    QfMatrix rootParent;
    QfMatrix parent;
    const QfAnimHierarchy* owner = hierarchy->parentHierarchy;
    const bool fromParentNode = withArray && (flags & qfANIMHIERARCHYSUBHIERARCHY) &&
                                hierarchy->parentNodeIndex >= 0 && owner && owner->matrices &&
                                hierarchy->parentNodeIndex < owner->numNodes;
    if (fromParentNode) {
        parent = owner->matrices[hierarchy->parentNodeIndex];
        if (relative && (flags & qfANIMHIERARCHYUPDATELTMS)) RootParentMatrix(hierarchy, &rootParent);
    } else if (relative) {
        QfMatrixSetIdentity(&parent);
        if (flags & qfANIMHIERARCHYUPDATELTMS) RootParentMatrix(hierarchy, &rootParent);
    } else {
        RootParentMatrix(hierarchy, &rootParent);
        parent = rootParent;
    }
    if ((flags & qfANIMHIERARCHYUPDATELTMS) && hierarchy->rootFrame) ListForObjectSync(hierarchy->rootFrame);

    QfMatrix stack[qfANIMHIERARCHYSTACKDEPTH];
    int32_t depth = 0;
    QfMatrix scratch;
    const int32_t n = hierarchy->numNodes;
    for (int32_t i = 0; i < n; ++i) {
        QfMatrix local;
        player->keyToMatrix(&local, QfAnimPlayerNode(player, i));
        QfMatrix* matrix = withArray ? &hierarchy->matrices[i] : &scratch;
        QfMatrixMultiply(matrix, &local, &parent);
        QfAnimHierarchyNode& node = hierarchy->nodes[i];
        if (QfFrame* frame = node.frame) {
            if (flags & qfANIMHIERARCHYUPDATEMODELLINGMATRICES) frame->modelling = local;
            if (flags & qfANIMHIERARCHYUPDATELTMS) {
                if (relative) {
                    QfMatrix world;
                    QfMatrixMultiply(&world, matrix, &rootParent);
                    WriteWorld(frame, world);
                } else {
                    WriteWorld(frame, *matrix);
                }
            } else if (flags & qfANIMHIERARCHYUPDATEMODELLINGMATRICES) {
                QfFrameMarkDirty(frame);
            }
        }
        if (i + 1 == n) break;
        // The stack's bounds were checked when the node list was made; the
        // tests here keep a list edited since then from leaving the array.
        switch (node.flags & (qfANIMHIERARCHYPUSH | qfANIMHIERARCHYPOP)) {
            case 0:
                parent = *matrix;
                break;
            case qfANIMHIERARCHYPOP:
                if (depth > 0) parent = stack[--depth];
                break;
            case qfANIMHIERARCHYPUSH:
                if (depth < qfANIMHIERARCHYSTACKDEPTH) stack[depth++] = parent;
                parent = *matrix;
                break;
            default:
                break;
        }
    }
    return 1;
}
