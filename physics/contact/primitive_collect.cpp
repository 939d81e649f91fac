// Expanding the two ends of a candidate pair into primitive items and
// pairing the items up. Compound volumes (aggregates, grids, triangle lists)
// are never items themselves: their children or triangles near the other
// end are, each with a child path as feature id.
#include "graphics/core/maths/vector_ops.h"
#include "physics/contact/general_primitive.h"
#include "physics/context/mgr.h"
#include "physics/volume/volume_aggregate.h"
#include "physics/volume/volume_grid.h"
#include "physics/volume/volume_triangle.h"
#include "physics/volume/volume_trilist.h"

namespace {

// Whether a and b overlap once a is grown by margin on every axis.
bool Near(const QfpBoundingBox& a, const QfpBoundingBox& b, float margin) {
    return a.lower.x - margin <= b.upper.x && b.lower.x <= a.upper.x + margin &&  //
           a.lower.y - margin <= b.upper.y && b.lower.y <= a.upper.y + margin &&  //
           a.lower.z - margin <= b.upper.z && b.lower.z <= a.upper.z + margin;
}

QfpBoundingBox Grown(const QfpBoundingBox& box, float margin) {
    QfpBoundingBox out = box;
    out.upper = QfV3Add(box.upper, {margin, margin, margin});
    out.lower = QfV3Sub(box.lower, {margin, margin, margin});
    return out;
}

// The next free frame, or null (full flag set, drop counted).
QfMatrix* TakeFrame(QfpBatch* batch) {
    if (batch->frameCount >= batch->frameCapacity || batch->itemCount >= batch->itemCapacity) {
        batch->full = 1;
        ++batch->drops.items;
        return nullptr;
    }
    return &batch->frames[batch->frameCount++];
}

// Whether the volume's own frame places it: not for classes given in the
// parent's space, nor for frames flagged as the identity.
bool OwnFrame(const QfpVolume* volume) {
    return (volume->volumeClass->flags & qfpVOLUMECLASSPARENTSPACE) == 0 &&
           (volume->frame.flags & qfMATRIXIDENTITY) == 0;
}

// child placed in a compound whose world frame is parent (null: identity).
void PlaceChild(QfMatrix* out, const QfpVolume* child, const QfMatrix* parent) {
    if (!OwnFrame(child)) {
        if (parent != nullptr) {
            *out = *parent;
        } else {
            QfMatrixSetIdentity(out);
        }
    } else if (parent != nullptr) {
        QfMatrixMultiply(out, &child->frame, parent);
    } else {
        *out = child->frame;
    }
}

std::int32_t AddItem(QfpBatch* batch, const QfpRef* end, QfpVolume* volume, QfMatrix* frame, std::uint32_t featureId,
                     const QfpBoundingBox* box) {
    if (batch->itemCount >= batch->itemCapacity) {
        batch->full = 1;
        ++batch->drops.items;
        return 0;
    }
    const std::int32_t i = batch->itemCount++;
    batch->items[i] = {*end, volume, featureId, frame};
    if (box != nullptr) {
        batch->boxes[i] = *box;
    } else {
        QfpVolumeGetBBoxInFrame(volume, frame, 0, &batch->boxes[i]);
    }
    return 1;
}

// The children of an aggregate or grid (child(c) for c below count): each
// one near the other end goes through the compound step with its child
// path. An aggregate of one child skips the box test (the aggregate's own
// box already passed it).
template <typename Child>
std::int32_t CollectChildren(QfpBatch* batch, const QfpRef* end, Child child, std::int32_t count,
                             const QfMatrix* frame, std::uint32_t featureId, const QfpBoundingBox* otherBox,
                             bool alwaysTest) {
    std::int32_t added = 0;
    for (std::int32_t c = 0; c < count && !batch->full; ++c) {
        QfpVolume* volume = child(c);
        if (volume == nullptr) continue;
        QfMatrix* childFrame = TakeFrame(batch);
        if (childFrame == nullptr) break;
        PlaceChild(childFrame, volume, frame);
        QfpBoundingBox box;
        if (QfpVolumeGetBBoxInFrame(volume, childFrame, 0, &box) == nullptr ||
            ((alwaysTest || count > 1) && otherBox != nullptr && !Near(box, *otherBox, batch->margin))) {
            --batch->frameCount;  // nothing of it can touch the other end
            continue;
        }
        const std::uint32_t childId = featureId * 65536u + static_cast<std::uint32_t>(c) + 1u;
        added += QfpGeneralPrimitiveCollectCompound(batch, end, volume, childFrame, childId, &box, otherBox);
    }
    return added;
}

// The triangles of a triangle list near the other end, each made into a
// temporary triangle volume in the batch's scratch.
std::int32_t CollectTriangles(QfpBatch* batch, const QfpRef* end, QfpVolume* list, const QfMatrix* frame,
                              std::uint32_t featureId, const QfpBoundingBox* otherBox) {
    QfpTrilistCallback gather = QfpTrilistGetTriangleCallback(list);
    if (gather == nullptr || otherBox == nullptr || batch->triangles == nullptr) return 0;
    QfpTriangleList found{};
    found.capacity = batch->scratchCapacity;
    found.triangles = batch->triangles;
    const QfpBoundingBox near = Grown(*otherBox, batch->margin);
    gather(list, frame, &near, nullptr, &found);
    if (found.overflows != 0) {
        // The list could not hold every triangle near the other end.
        batch->full = 1;
        batch->drops.triangles += found.overflows;
    }
    // The triangles share the list's frame: items point at one copy.
    QfMatrix* shared = TakeFrame(batch);
    if (shared == nullptr) {
        batch->drops.triangles += static_cast<std::uint32_t>(found.count);
        return 0;
    }
    if (frame != nullptr) {
        *shared = *frame;
    } else {
        QfMatrixSetIdentity(shared);
    }
    std::int32_t added = 0;
    for (std::int32_t t = 0; t < found.count; ++t) {
        const QfpTriangleRecord& record = found.triangles[t];
        if (record.edgeFlags & qfpTRIANGLESKIP) continue;
        if (batch->triangleVolumeCount >= batch->scratchCapacity || batch->itemCount >= batch->itemCapacity) {
            batch->full = 1;
            batch->drops.triangles += static_cast<std::uint32_t>(found.count - t);
            break;
        }
        QfpVolume* volume = &batch->triangleVolumes[batch->triangleVolumeCount++];
        QfpVolumeInit(volume, &QfpTriangleClass);
        QfpTriangleRecordPut(volume, &record);
        volume->radius = list->radius;
        volume->restitution = list->restitution;
        volume->friction = list->friction;
        if (found.mode & 2) {
            // Gathered from a collision tree: the triangle carries no normal.
            QfpTriangleRecord t2;
            QfpTriangleRecordGet(&t2, volume);
            const QfVector3 n = QfV3Cross(QfV3Sub(t2.v1.v, t2.v0.v), QfV3Sub(t2.v2.v, t2.v0.v));
            QfpMathNormalize(&t2.normal.v, &n);
            t2.v1.w = QfV3Dot(t2.normal.v, t2.v0.v);
            QfpTriangleRecordPut(volume, &t2);
        }
        const std::uint32_t id = featureId * 65536u + static_cast<std::uint32_t>(record.index);
        added += AddItem(batch, end, volume, shared, id, nullptr);
    }
    return added;
}

} // namespace

std::int32_t QfpGeneralPrimitiveCollectCompound(QfpBatch* batch, const QfpRef* end, QfpVolume* volume,
                                                const QfMatrix* frame, std::uint32_t featureId,
                                                const QfpBoundingBox* box, const QfpBoundingBox* otherBox) {
    if (batch->frameCount >= batch->frameCapacity || batch->itemCount >= batch->itemCapacity) {
        batch->full = 1;
        ++batch->drops.items;
        return 0;
    }
    const QfpVolumeClass* cls = volume->volumeClass;
    if (cls->type == qfpVOLUMENULL) return 0;
    if ((cls->flags & qfpVOLUMECLASSCOMPOUND) == 0) {
        // Items point at a frame in the batch's array: the caller's when it
        // is one, else a copy.
        if (frame >= batch->frames && frame < batch->frames + batch->frameCount) {
            return AddItem(batch, end, volume, const_cast<QfMatrix*>(frame), featureId, box);
        }
        QfMatrix* own = TakeFrame(batch);
        if (own == nullptr) return 0;
        if (frame != nullptr) {
            *own = *frame;
        } else {
            QfMatrixSetIdentity(own);
        }
        return AddItem(batch, end, volume, own, featureId, box);
    }
    if (cls->type == qfpVOLUMEAGGREGATE) {
        QfpAggChildren* children = QfpAggregateGetChildren(volume);
        if (children == nullptr) return 0;
        return CollectChildren(
            batch, end, [children](std::int32_t c) { return QfpAggChildrenGetVolume(children, c); },
            QfpAggChildrenGetCount(children), frame, featureId, otherBox, false);
    }
    if (cls->flags & qfpVOLUMECLASSTRILISTSOURCE) {
        return CollectTriangles(batch, end, volume, frame, featureId, otherBox);
    }
    // A grid: every child is tested against the other end's box.
    return CollectChildren(
        batch, end, [volume](std::int32_t c) { return QfpGridGetVolume(volume, c); }, QfpGridGetNumVolumes(volume),
        frame, featureId, otherBox, true);
}

std::int32_t QfpGeneralPrimitiveCollect(QfpBatch* batch, const QfpRef* end, const QfpBoundingBox* endBox,
                                        const QfpBoundingBox* partBoxes, const QfpBoundingBox* otherBox) {
    const std::int32_t start = batch->itemCount;
    if (end->part == qfpREFSTATIC) {
        QfpVolume* volume = static_cast<QfpVolume*>(end->pointer);
        const QfMatrix* frame = OwnFrame(volume) ? &volume->frame : nullptr;
        QfpGeneralPrimitiveCollectCompound(batch, end, volume, frame, 0, endBox, otherBox);
        return batch->itemCount - start;
    }
    QfpObj* object = static_cast<QfpObj*>(end->pointer);
    for (std::uint16_t i = 0; i < object->partCount && !batch->full; ++i) {
        const QfpObjPart& part = object->parts[i];
        QfpVolume* volume = part.volume;
        if (volume == nullptr) continue;
        QfMatrix* frame = TakeFrame(batch);
        if (frame == nullptr) break;
        if (!OwnFrame(volume)) {
            if (part.frame != nullptr) {
                *frame = *part.frame;
            } else {
                QfMatrixSetIdentity(frame);
            }
        } else if (part.frame != nullptr) {
            QfMatrixMultiply(frame, &volume->frame, part.frame);
        } else {
            *frame = volume->frame;
        }
        // A volume without a box of its own (an aggregate without stored
        // bounds) is not pruned here; its children are.
        QfpBoundingBox box;
        const QfpBoundingBox* known = &box;
        if (partBoxes != nullptr) {
            box = partBoxes[i];
        } else if (object->partCount == 1 && endBox != nullptr) {
            box = *endBox;
        } else if (QfpVolumeGetBBoxInFrame(volume, frame, 0, &box) == nullptr) {
            known = nullptr;
        }
        if (known != nullptr && object->partCount > 1 && otherBox != nullptr && !Near(box, *otherBox, batch->margin)) {
            --batch->frameCount;
            continue;
        }
        const QfpRef ref = {object, i};
        QfpGeneralPrimitiveCollectCompound(batch, &ref, volume, frame, 0, known, otherBox);
    }
    return batch->itemCount - start;
}

std::int32_t QfpGeneralPrimitivePairItems(QfpBatch* batch, QfpPrimitiveItem* itemsA, std::int32_t countA,
                                          QfpPrimitiveItem* itemsB, std::int32_t countB,
                                          const QfpPairFilter* partFilter, const QfpPairFilter* groupFilter) {
    auto marked = [](const QfpPairFilter* filter, std::int32_t i, std::int32_t j) {
        if (filter == nullptr || filter->bits == nullptr) return false;
        const std::int64_t bit = static_cast<std::int64_t>(i) * filter->stride + j;
        return ((filter->bits[bit >> 3] >> (bit & 7)) & 1) != 0;
    };
    // Volumes carry no group number of their own: an object's items take its
    // far-field group, static volumes group 0.
    auto group = [](const QfpPrimitiveItem& item) -> std::int32_t {
        if (item.end.part == qfpREFSTATIC) return 0;
        const QfpObj* object = static_cast<const QfpObj*>(item.end.pointer);
        return object->manager != nullptr ? QfpMgrGetObjectGroup(object->manager, object) : 0;
    };
    const std::int32_t start = batch->itemPairCount;
    for (std::int32_t i = 0; i < countA; ++i) {
        QfpPrimitiveItem* a = &itemsA[i];
        for (std::int32_t j = 0; j < countB; ++j) {
            QfpPrimitiveItem* b = &itemsB[j];
            if (a->end.pointer == b->end.pointer && a->end.part == b->end.part) continue;
            if (a->end.part != qfpREFSTATIC && b->end.part != qfpREFSTATIC && marked(partFilter, a->end.part, b->end.part))
                continue;
            if (groupFilter != nullptr && marked(groupFilter, group(*a), group(*b))) continue;
            if (!Near(batch->boxes[a - batch->items], batch->boxes[b - batch->items], batch->margin)) continue;
            if (batch->itemPairCount >= batch->itemPairCapacity) {
                batch->full = 1;
                ++batch->drops.itemPairs;
                continue;
            }
            batch->itemPairs[batch->itemPairCount++] = {a, b};
        }
    }
    return batch->itemPairCount - start;
}
