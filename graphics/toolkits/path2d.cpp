// Building 2D paths: nodes with join vectors and lengths, closing, pruning,
// locking and destroying.
#include "graphics/toolkits/path2d.h"

#include <cmath>
#include <cstring>

#include "graphics/core/memory/array.h"
#include "graphics/core/maths/fast_sqrt.h"
#include "graphics/core/memory/freelist.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/memory/memory_hints.h"
#include "graphics/core/maths/vector_module.h"
#include "graphics/toolkits/toolkit2d.h"
#include "graphics/toolkits/toolkit2d_state.h"

namespace {

constexpr uint32_t kPathHint = QfMemoryHint(qfMEMHINTOBJECT, qf2DPATHID);

// Valid only while the sub-path is growable (count < 0); a locked sub-path holds a plain node
// block instead.
QfArray* Growable(const Qf2dPath* subPath) { return static_cast<QfArray*>(subPath->nodes); }

// A zero join vector marks a node whose direction is not known yet: the first node, or one reached
// only by zero-length segments.
bool IsZero(const Qf2dPathNode& node) { return node.nx == 0.0f && node.ny == 0.0f; }

// (n1 + n2) / ((n1 + n2) . n1), cut to the miter limit; a reversing turn
// (n1 + n2 = 0) keeps n1.
void Miter(float* nx, float* ny, float n2x, float n2y) {
    // Take a right-angle turn from n1 = (0, 1) to n2 = (1, 0): s = (1, 1), along = 1 and shortest
    // = 1.414 / 4 = 0.354. The result is (1, 1), of length 1.414.
    const float sx = *nx + n2x;
    const float sy = *ny + n2y;
    const float lengthSquared = sx * sx + sy * sy;
    if (lengthSquared < 1e-12f) return;
    const float along = sx * *nx + sy * *ny;
    const float shortest = std::sqrt(lengthSquared) / qf2DMITERLIMIT;
    // A near reversal gives a small along; dividing by shortest instead gives s scaled to length
    // qf2DMITERLIMIT.
    const float divisor = along > shortest ? along : shortest;
    *nx = sx / divisor;
    *ny = sy / divisor;
}

// Appends a line or curve-point node; the node before gets its join vector.
// A node at the previous point keeps the previous vector and length; the
// first segment of any length gives every zero vector before it its normal.
bool AppendSegmentNode(Qf2dPath* path, int32_t type, float x, float y) {
    Qf2dPath* subPath = path->current;
    QfArray* nodes = Growable(subPath);
    // The first node of a sub-path is always a move, whatever type was asked for.
    if (nodes->count == 0) type = qf2DNODEMOVE;
    auto* node = static_cast<Qf2dPathNode*>(QfArrayAppend(nodes, kPathHint));
    if (!node) return false;
    *node = Qf2dPathNode{type, x, y, 0.0f, 0.0f, 0.0f};
    const int32_t n = nodes->count - 1;
    if (n == 0) return true;
    auto* all = static_cast<Qf2dPathNode*>(nodes->data);
    Qf2dPathNode& previous = all[n - 1];
    const float dx = x - previous.x;
    const float dy = y - previous.y;
    const float lengthSquared = dx * dx + dy * dy;
    // Zero length, or a NaN or infinity from the coordinates, gives no direction, so the node
    // takes over the previous node's vector and length.
    if (!(lengthSquared > 0.0f) || !std::isfinite(lengthSquared)) {
        node->nx = previous.nx;
        node->ny = previous.ny;
        node->length = previous.length;
        return true;
    }
    const QfVectorModule* tables = QfVectorModuleData();
    const float length = QfSqrtFromTable(tables->sqrtTable, lengthSquared);
    const float reciprocal = QfInvSqrtFromTable(tables->reciprocalSqrtTable, lengthSquared);
    // The normal is (dy, -dx) / length: a segment from (0, 0) to (3, 0) gets (0, -1) and adds 3 to
    // the length.
    node->nx = dy * reciprocal;
    node->ny = -dx * reciprocal;
    node->length = previous.length + length;
    // Back-fill: the new normal goes to the previous node and to every zero-vector node before it.
    // After move (0, 0), line (0, 0), line (3, 0), nodes 0 and 1 both get (0, -1).
    if (n - 1 == 0 || IsZero(previous)) {
        for (int32_t k = n - 1; k >= 0 && (k == n - 1 || IsZero(all[k])); --k) {
            all[k].nx = node->nx;
            all[k].ny = node->ny;
        }
    } else {
        // Otherwise the previous node already has its own segment's normal and becomes the join of
        // the two; this node keeps its plain normal until the next segment or a close.
        Miter(&previous.nx, &previous.ny, node->nx, node->ny);
    }
    return true;
}

// Locked sub-paths (count >= 0) and a path with no current sub-path take no nodes.
bool Growing(const Qf2dPath* path) { return path && path->current && path->current->count < 0; }

}  // namespace

Qf2dPath* Qf2dSubPathCreate() {
    QfFreeList* freeList = Qf2dGlobals().subPathFreeList;
    if (!freeList) return nullptr;
    auto* subPath = static_cast<Qf2dPath*>(QfFreeListEntryAlloc(freeList, kPathHint));
    if (!subPath) return nullptr;
    QfArray* nodes = QfArrayCreate(sizeof(Qf2dPathNode), kPathHint);
    if (!nodes) {
        // The entry goes back to the free list, so a failed create keeps nothing.
        QfFreeListEntryFree(freeList, subPath);
        return nullptr;
    }
    *subPath = Qf2dPath{nodes, -1, 0, 1, nullptr, subPath};
    return subPath;
}

Qf2dPath* Qf2dPathCreate() { return Qf2dSubPathCreate(); }

int32_t Qf2dPathNodeCount(const Qf2dPath* subPath) {
    return subPath->count < 0 ? Growable(subPath)->count : subPath->count;
}

Qf2dPathNode* Qf2dPathNodes(const Qf2dPath* subPath) {
    return static_cast<Qf2dPathNode*>(subPath->count < 0 ? Growable(subPath)->data : subPath->nodes);
}

Qf2dPath* Qf2dPathMoveTo(Qf2dPath* path, float x, float y) {
    if (!Growing(path)) return nullptr;
    Qf2dPath* current = path->current;
    // An empty current sub-path takes the move itself; one with nodes gets a new sub-path inserted
    // just after it. Two moves in a row therefore leave a one-node sub-path, which Qf2dPathPrune
    // removes.
    if (Growable(current)->count > 0) {
        Qf2dPath* added = Qf2dSubPathCreate();
        if (!added) return nullptr;
        added->current = nullptr;
        added->next = current->next;
        current->next = added;
        path->current = added;
    }
    auto* node = static_cast<Qf2dPathNode*>(QfArrayAppend(Growable(path->current), kPathHint));
    if (!node) return nullptr;
    *node = Qf2dPathNode{qf2DNODEMOVE, x, y, 0.0f, 0.0f, 0.0f};
    return path;
}

Qf2dPath* Qf2dPathLineTo(Qf2dPath* path, float x, float y) {
    if (!Growing(path)) return nullptr;
    return AppendSegmentNode(path, qf2DNODELINE, x, y) ? path : nullptr;
}

Qf2dPath* Qf2dPathCurveTo(Qf2dPath* path, float x1, float y1, float x2, float y2, float x3, float y3) {
    if (!Growing(path)) return nullptr;
    // Room for all three first, so a failure leaves no half curve.
    QfArray* nodes = Growable(path->current);
    // Room is reserved first, then the count is wound back, so the three appends below find room
    // already made.
    if (!QfArrayAppendMany(nodes, 3, kPathHint)) return nullptr;
    nodes->count -= 3;
    AppendSegmentNode(path, qf2DNODECURVE, x1, y1);
    AppendSegmentNode(path, qf2DNODECURVE, x2, y2);
    AppendSegmentNode(path, qf2DNODECURVE, x3, y3);
    // Marks the sub-path for flattening when it is stroked.
    path->current->flat = 0;
    return path;
}

Qf2dPath* Qf2dPathClose(Qf2dPath* path) {
    if (!Growing(path)) return nullptr;
    Qf2dPath* subPath = path->current;
    QfArray* nodes = Growable(subPath);
    if (nodes->count > 1) {
        // Copied because the closing append may move the node array; the array is read again
        // afterwards for the same reason.
        const Qf2dPathNode first = static_cast<Qf2dPathNode*>(nodes->data)[0];
        const Qf2dPathNode& last = static_cast<Qf2dPathNode*>(nodes->data)[nodes->count - 1];
        if ((last.x != first.x || last.y != first.y) && !AppendSegmentNode(path, qf2DNODELINE, first.x, first.y)) {
            return nullptr;
        }
        auto* all = static_cast<Qf2dPathNode*>(nodes->data);
        Qf2dPathNode& end = all[nodes->count - 1];
        float nx = all[0].nx;
        float ny = all[0].ny;
        // The start and end are the same point once closed, so both get one join of the closing
        // segment and the first segment.
        Miter(&nx, &ny, end.nx, end.ny);
        all[0].nx = end.nx = nx;
        all[0].ny = end.ny = ny;
    }
    // A sub-path of one node or none is only flagged closed.
    subPath->closed = 1;
    return path;
}

Qf2dPath* Qf2dPathPrune(Qf2dPath* path) {
    Qf2dPath* head = path;
    Qf2dPath* current = path->current;
    // Pointing at the link to each sub-path lets the head and later sub-paths be unlinked the same
    // way.
    Qf2dPath** link = &head;
    while (*link) {
        Qf2dPath* subPath = *link;
        if (Qf2dPathNodeCount(subPath) == 1) {
            *link = subPath->next;
            if (subPath == current) current = nullptr;
            // Cut loose and made its own head, so the destroy below frees this sub-path alone.
            subPath->next = nullptr;
            subPath->current = subPath;
            Qf2dPathDestroy(subPath);
        } else {
            link = &subPath->next;
        }
    }
    if (!head) return nullptr;
    // When the current sub-path was removed, the last remaining one becomes current.
    if (!current) {
        current = head;
        while (current->next) current = current->next;
    }
    head->current = current;
    return head;
}

Qf2dPath* Qf2dPathLock(Qf2dPath* path) {
    for (Qf2dPath* subPath = path; subPath; subPath = subPath->next) {
        if (subPath->count >= 0) continue;
        const int32_t count = Growable(subPath)->count;
        // The array's data becomes a plain block and its count moves into count, which also marks
        // the sub-path locked; sub-paths already locked are skipped.
        subPath->nodes = QfArrayDetachData(Growable(subPath));
        subPath->count = count;
    }
    return path;
}

Qf2dPath* Qf2dPathUnlock(Qf2dPath* path) {
    for (Qf2dPath* subPath = path; subPath; subPath = subPath->next) {
        if (subPath->count < 0) continue;
        QfArray* nodes = QfArrayCreate(sizeof(Qf2dPathNode), kPathHint);
        if (!nodes) return nullptr;
        if (subPath->count > 0) {
            // Nodes are copied as they are, so join vectors and lengths survive a lock and unlock.
            void* room = QfArrayAppendMany(nodes, subPath->count, kPathHint);
            if (!room) {
                QfArrayDestroy(nodes);
                return nullptr;
            }
            std::memcpy(room, subPath->nodes, sizeof(Qf2dPathNode) * static_cast<size_t>(subPath->count));
        }
        if (subPath->nodes) QfFree(subPath->nodes);
        subPath->nodes = nodes;
        subPath->count = -1;
    }
    return path;
}

void Qf2dPathDestroy(Qf2dPath* path) {
    QfFreeList* freeList = Qf2dGlobals().subPathFreeList;
    // Frees every sub-path from the one given to the end of the chain, each in the form it is in,
    // and returns each entry to the free list.
    while (path) {
        Qf2dPath* next = path->next;
        if (path->count < 0) {
            QfArrayDestroy(Growable(path));
        } else if (path->nodes) {
            QfFree(path->nodes);
        }
        QfFreeListEntryFree(freeList, path);
        path = next;
    }
}
