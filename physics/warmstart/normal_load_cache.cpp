#include "physics/warmstart/normal_load_cache.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "graphics/core/maths/vector_ops.h"
#include "physics/contact/contact.h"
#include "physics/context/mgr.h"
#include "physics/partition/partition.h"
#include "physics/pipeline/pipeline_scratch.h"

namespace {

std::uint32_t Slot(const QfpRef& end) {
    return end.part == qfpREFSTATIC ? 0xFFFFu : static_cast<const QfpObj*>(end.pointer)->slot;
}

bool Same(const void* object, std::uint16_t part, const QfpRef& end) {
    return object == end.pointer && part == end.part;
}

bool Straight(const QfpNormalLoadEntry& e, const QfpContact& c) {
    return Same(e.objectA, e.partA, c.endA) && Same(e.objectB, e.partB, c.endB);
}

bool Crosswise(const QfpNormalLoadEntry& e, const QfpContact& c) {
    return Same(e.objectA, e.partA, c.endB) && Same(e.objectB, e.partB, c.endA);
}

std::uint32_t BucketOf(const QfpNormalLoadCache* cache, const QfpRef& a, const QfpRef& b) {
    const std::uint32_t key = (a.part + 32u * Slot(a)) * 16381u + 32u * Slot(b) + b.part;
    return key & static_cast<std::uint32_t>(cache->bucketCount - 1);
}

bool Counts(const QfpRef& end) {
    if (end.part == qfpREFSTATIC) return false;
    const QfpObj* object = static_cast<const QfpObj*>(end.pointer);
    return object->manager != nullptr && QfpMgrIsObjectActive(object->manager, object);
}

// Each contact of each island that is not resting, in chain order.
template <typename Visit>
void ForEachContact(const QfpIslandList* islands, Visit visit) {
    for (std::int32_t i = 0; i < islands->islandCount; ++i) {
        const QfpIsland& island = islands->islands[i];
        if (island.flags & qfpISLANDRESTING) continue;
        for (QfpContact* c = island.firstContact; c != nullptr; c = c->next) visit(c);
    }
}

// Carves the cache from area; with an area without a base only measures.
QfpNormalLoadCache* Layout(QfpScratchArea* area, std::int32_t capacity) {
    const std::size_t entries = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
    const std::size_t buckets = QfpPowerOfTwoBelow(entries);
    auto* cache = static_cast<QfpNormalLoadCache*>(QfpScratchAreaTake(area, sizeof(QfpNormalLoadCache)));
    auto* heads = static_cast<QfpNormalLoadEntry**>(QfpScratchAreaTake(area, sizeof(QfpNormalLoadEntry*) * buckets));
    auto* pool = static_cast<QfpNormalLoadEntry*>(QfpScratchAreaTake(area, sizeof(QfpNormalLoadEntry) * entries));
    if (cache == nullptr || heads == nullptr || (pool == nullptr && entries != 0)) return nullptr;
    cache->buckets = heads;
    cache->bucketCount = static_cast<std::int32_t>(buckets);
    cache->entryCapacity = static_cast<std::int32_t>(entries);
    cache->entries = pool;
    cache->droppedStores = 0;
    for (std::size_t b = 0; b < buckets; ++b) heads[b] = nullptr;
    return cache;
}

// Each point of the contact takes the load of the nearest point the stored
// contact had, scaled so that together they carry the stored load: the
// load of a leaning stack sits on the points under its weight, and a
// start spread evenly would tip it.
void SharePointLoads(const QfpNormalLoadEntry& e, QfpContact* contact) {
    const std::int32_t count = contact->pointCount < 0 ? 0 : std::min(contact->pointCount, qfpCONTACTPOINTS);
    if (e.pointCount <= 0 || count == 0) return;
    float sum = 0.0f;
    for (std::int32_t k = 0; k < count; ++k) {
        QfpContactPoint& point = contact->points[k];
        float nearest = -1.0f;
        for (std::int32_t j = 0; j < e.pointCount; ++j) {
            const QfVector3 d = QfV3Sub(point.position, e.pointPosition[j]);
            const float distance = QfV3Dot(d, d);
            if (nearest < 0.0f || distance < nearest) {
                nearest = distance;
                point.load = e.pointLoad[j];
            }
        }
        sum += point.load;
    }
    const float scale = sum > 0.0f ? e.load / sum : 0.0f;
    for (std::int32_t k = 0; k < count; ++k) contact->points[k].load *= scale;
}

} // namespace

std::size_t QfpNormalLoadCacheLayoutSize(std::int32_t capacity) {
    QfpScratchArea area{nullptr, SIZE_MAX, 0};
    Layout(&area, capacity);
    return QfpAlign16(area.used);
}

QfpNormalLoadCache* QfpNormalLoadCacheCreate(QfpScratchArea* area, std::int32_t capacity) {
    return area->base != nullptr ? Layout(area, capacity) : nullptr;
}

std::uint32_t QfpNormalLoadCacheBucket(const QfpNormalLoadCache* cache, const QfpContact* contact) {
    return BucketOf(cache, contact->endA, contact->endB);
}

QfVector3 QfpFrictionLoadOfContact(const QfpContact* contact) {
    const QfpForceRecord* force = contact->force;
    const QfVector3 onA = Counts(contact->endA) ? force->forceA.v : QfV3Scale(force->forceB.v, -1.0f);
    return QfV3Sub(onA, QfV3Scale(contact->normal, QfV3Dot(contact->normal, onA)));
}

float QfpNormalLoadOfContact(const QfpContact* contact) {
    const QfpForceRecord* force = contact->force;
    const float load = Counts(contact->endA) ? QfV3Dot(contact->normal, force->forceA.v)
                                             : -QfV3Dot(contact->normal, force->forceB.v);
    return load > 0.0f ? load : 0.0f;
}

void QfpNormalLoadCacheLookup(QfpNormalLoadCache* cache, const QfpIslandList* islands) {
    ForEachContact(islands, [cache](QfpContact* contact) {
        contact->normalLoad = 0.0f;
        contact->splitOther = {nullptr, 0};
        const QfpNormalLoadEntry* best = nullptr;
        float bestDot = 0.0f;
        // The narrow phase may name a pair's ends in either order from one
        // step to the next, and the key is not symmetric: a contact stored
        // with its ends swapped sits in the bucket of the swapped key, with
        // its normal pointing the other way.
        const std::uint32_t buckets[2] = {QfpNormalLoadCacheBucket(cache, contact),
                                          BucketOf(cache, contact->endB, contact->endA)};
        const int searched = buckets[1] == buckets[0] ? 1 : 2;
        for (int k = 0; k < searched; ++k) {
            for (const QfpNormalLoadEntry* e = cache->buckets[buckets[k]]; e != nullptr; e = e->next) {
                const bool straight = Straight(*e, *contact);
                if (!straight && !Crosswise(*e, *contact)) continue;
                const float dot = QfV3Dot(e->normal, contact->normal);
                const float agreement = straight ? dot : -dot;
                if (best == nullptr || agreement > bestDot) {
                    best = e;
                    bestDot = agreement;
                }
            }
        }
        contact->frictionLoad = {0.0f, 0.0f, 0.0f};
        for (std::int32_t k = 0; k < qfpCONTACTPOINTS; ++k) contact->points[k].load = 0.0f;
        if (best != nullptr) {
            contact->normalLoad = best->load;
            contact->frictionLoad = Straight(*best, *contact) ? best->friction : QfV3Scale(best->friction, -1.0f);
            SharePointLoads(*best, contact);
        }
    });
}

void QfpNormalLoadCacheStore(QfpNormalLoadCache* cache, const QfpIslandList* islands) {
    for (std::int32_t b = 0; b < cache->bucketCount; ++b) cache->buckets[b] = nullptr;
    cache->droppedStores = 0;
    std::int32_t used = 0;
    ForEachContact(islands, [cache, &used](QfpContact* contact) {
        if (used >= cache->entryCapacity) {
            cache->droppedStores += 1;
            return;
        }
        // A split half is stored under the whole pair it came from, so the
        // next step's contact between the two finds it.
        QfpRef endA = contact->endA, endB = contact->endB;
        if (contact->splitOther.pointer != nullptr) (endA.pointer == nullptr ? endA : endB) = contact->splitOther;
        // A contact the row budget left without points built no rows, so its
        // force record still holds what another contact left there: it
        // carried nothing.
        const bool solved = contact->pointCount > 0;
        QfVector3 friction = solved ? QfpFrictionLoadOfContact(contact) : QfVector3{0.0f, 0.0f, 0.0f};
        if (!(std::isfinite(friction.x) && std::isfinite(friction.y) && std::isfinite(friction.z))) {
            friction = {0.0f, 0.0f, 0.0f};
        }
        QfpNormalLoadEntry& e = cache->entries[used++];
        e = {endA.pointer, endA.part, endB.pointer, endB.part, contact->normal,
             solved ? QfpNormalLoadOfContact(contact) : 0.0f, friction, 0, {}, {}, nullptr};
        e.pointCount = contact->pointCount < 0 ? 0 : std::min(contact->pointCount, qfpCONTACTPOINTS);
        for (std::int32_t k = 0; k < e.pointCount; ++k) {
            e.pointPosition[k] = contact->points[k].position;
            e.pointLoad[k] = contact->points[k].load > 0.0f ? contact->points[k].load : 0.0f;
        }
        QfpNormalLoadEntry*& head = cache->buckets[BucketOf(cache, endA, endB)];
        e.next = head;
        head = &e;
    });
}
