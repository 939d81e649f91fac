// The outer loop of the narrow phase: fill a batch with pairs while its
// arrays have room, test every item pair, then merge each run of candidates
// between the same two ends into contact records.
#include "physics/batch/batch_driver.h"

#include "physics/context/context.h"
#include "physics/context/mgr.h"
#include "physics/contact/general_primitive.h"
#include "physics/pipeline/pipeline.h"

namespace {

// Two ends are one when they name the same object and part; any two static
// volumes count as one end.
bool SameEnd(const QfpRef& a, const QfpRef& b) {
    if (a.part == qfpREFSTATIC || b.part == qfpREFSTATIC) return a.part == b.part;
    return a.pointer == b.pointer && a.part == b.part;
}

// The box an end is filed with: its own box for a static volume, the far
// field's box for an object. False when the object is not filed.
bool EndBox(QfpMgr* manager, const QfpRef& end, QfpBoundingBox* box) {
    if (end.part == qfpREFSTATIC) {
        return QfpVolumeGetBBox(static_cast<QfpVolume*>(end.pointer), nullptr, 0, box) != nullptr;
    }
    return QfpMgrGetObjectBox(manager, static_cast<const QfpObj*>(end.pointer), box) != nullptr;
}

std::uint32_t Dropped(const QfpBatchDrops& d) {
    return d.items + d.itemPairs + d.candidates + d.triangles;
}

bool SamePair(const QfpRefPair& a, const QfpRefPair& b) {
    return SameEnd(a.ends[0], b.ends[0]) && SameEnd(a.ends[1], b.ends[1]);
}

// How far the batch's candidate arrays are filled.
struct BatchMark {
    std::int32_t candidates, points, triangles;
};
BatchMark Mark(const QfpBatch* batch) {
    return {batch->candidateCount, batch->pointsUsed, batch->triangleVolumeCount};
}
void Restore(QfpBatch* batch, const BatchMark& mark) {
    batch->candidateCount = mark.candidates;
    batch->pointsUsed = mark.points;
    batch->triangleVolumeCount = mark.triangles;
}

void EmptyBatch(QfpBatch* batch) {
    batch->itemPairCount = 0;
    batch->frameCount = 0;
    batch->itemCount = 0;
    batch->candidateCount = 0;
    batch->pointsUsed = 0;
    batch->triangleVolumeCount = 0;
    batch->full = 0;
}

// Expands, pairs and tests one pair. Answers false when the pair must wait
// for the next batch: it ran an array out and is not the batch's first, so
// whatever it wrote is taken back.
bool CollideOne(QfpBatch* batch, QfpMgr* manager, const QfpRefPair& pair, bool first) {
    QfpBoundingBox boxA, boxB;
    if (!EndBox(manager, pair.ends[0], &boxA) || !EndBox(manager, pair.ends[1], &boxB)) return true;
    const BatchMark mark = Mark(batch);
    const QfpBatchDrops before = batch->drops;
    auto deferred = [&] {
        if (first || Dropped(batch->drops) == Dropped(before)) return false;
        batch->drops = before;
        Restore(batch, mark);
        batch->full = 1;
        return true;
    };
    batch->itemCount = 0;
    batch->frameCount = 0;
    batch->itemPairCount = 0;
    const std::int32_t countA = QfpGeneralPrimitiveCollect(batch, &pair.ends[0], &boxA, nullptr, &boxB);
    const std::int32_t countB = countA > 0 ? QfpGeneralPrimitiveCollect(batch, &pair.ends[1], &boxB, nullptr, &boxA) : 0;
    if (deferred()) return false;
    if (countA == 0 || countB == 0) return true;
    QfpPrimitiveItem* itemsA = batch->items + (batch->itemCount - countA - countB);
    QfpGeneralPrimitivePairItems(batch, itemsA, countA, itemsA + countA, countB,
                                 static_cast<const QfpPairFilter*>(pair.data), nullptr);
    if (deferred()) return false;
    for (std::int32_t k = 0; k < batch->itemPairCount; ++k) {
        QfpGeneralPrimitiveTestPair(batch, &batch->itemPairs[k], batch->margin);
    }
    return !deferred();
}

// Each run of candidates with the same two ends becomes contact records.
std::int32_t MergeRuns(QfpBatch* batch, QfpContact* contacts, std::int32_t room) {
    std::int32_t written = 0;
    for (std::int32_t start = 0; start < batch->candidateCount && written < room;) {
        const QfpPrimitivePair& head = batch->candidates[start];
        std::int32_t end = start + 1;
        while (end < batch->candidateCount && SameEnd(batch->candidates[end].a.end, head.a.end) &&
               SameEnd(batch->candidates[end].b.end, head.b.end)) {
            ++end;
        }
        written += QfpGeneralPrimitiveContactsForPair(batch, &batch->candidates[start], end - start,
                                                      contacts + written, room - written);
        start = end;
    }
    return written;
}

}  // namespace

std::int32_t QfpBatchCollidePairs(QfpPipeline* pipeline, const QfpRefPair* pairs, std::int32_t pairCount,
                                  QfpContact* contacts, std::int32_t capacity) {
    if (pairCount <= 0 || capacity <= 0) return 0;
    QfpBatch* batch = &pipeline->batch;
    QfpMgr* manager = pipeline->context->manager;
    batch->margin = manager->farfield->margin;
    batch->worldScale = manager->worldScale;
    batch->timeStep = pipeline->timeStep;
    std::int32_t written = 0;
    for (std::int32_t next = 0; next < pairCount && written < capacity;) {
        EmptyBatch(batch);
        const std::int32_t first = next;
        // Pairs with the same two ends (one object against several static
        // volumes) merge their candidates; a run cut by the batch's end would
        // give other contacts than an uncut one, so it moves whole into the
        // next batch unless it began this one.
        std::int32_t runStart = first;
        BatchMark atRun = Mark(batch);
        while (next < pairCount && !batch->full) {
            if (next > first && !SamePair(pairs[next], pairs[next - 1])) {
                runStart = next;
                atRun = Mark(batch);
            }
            if (!CollideOne(batch, manager, pairs[next], next == first)) break;
            ++next;
        }
        if (next < pairCount && next > first && runStart > first && SamePair(pairs[next], pairs[next - 1])) {
            Restore(batch, atRun);
            next = runStart;
        }
        written += MergeRuns(batch, contacts + written, capacity - written);
        // Pairs left unrun for want of contact room are a loss too.
        if (written >= capacity && next < pairCount) ++batch->drops.contacts;
    }
    return written;
}
