/*
 * Carries each contact's normal load from one step to the next in a hash table carved from
 * scratch: buckets of singly linked entries drawn from a fixed pool. Store rebuilds the whole
 * table from the contacts of the islands that are not resting, and Lookup later gives each such
 * contact the load of the stored entry for the same pair of ends whose normal lines up best.
 * Entries keep the ends' pointers and parts, not the contacts, so a match survives contacts being
 * rebuilt between steps.
 */
#include "physics/src/core/warmstart/src/normal_load_cache.h"

#include <cstdint>

#include "graphics/core/vector_ops.h"
#include "physics/src/core/contact/src/contact.h"
#include "physics/src/core/context/src/mgr.h"
#include "physics/src/core/partition/src/partition.h"
#include "physics/src/core/pipeline/src/pipeline_scratch.h"

namespace {

// Static ends hash with slot 0xFFFF; object ends use their object's slot.
std::uint32_t Slot(const QfpRef& end) {
    return end.part == qfpREFSTATIC ? 0xFFFFu : static_cast<const QfpObj*>(end.pointer)->slot;
}

bool Same(const void* object, std::uint16_t part, const QfpRef& end) {
    return object == end.pointer && part == end.part;
}

// The ends may match in either order, A to A or A to B.
bool Matches(const QfpNormalLoadEntry& e, const QfpContact& c) {
    return (Same(e.objectA, e.partA, c.endA) && Same(e.objectB, e.partB, c.endB)) ||
           (Same(e.objectA, e.partA, c.endB) && Same(e.objectB, e.partB, c.endA));
}

// An end counts only when it is an object that has a manager and is active there.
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
    // The bucket index masks the key with bucketCount - 1, so the bucket count must be a power of
    // two.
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
    // Example: partA 1, slotA 2, partB 0, slotB 3 gives (1 + 64) * 16381 + 96 = 1064861; with 64
    // buckets, 1064861 & 63 = 29.
    const std::uint32_t key = (contact->endA.part + 32u * Slot(contact->endA)) * 16381u + 32u * Slot(contact->endB) +
                              contact->endB.part;
    return key & static_cast<std::uint32_t>(cache->bucketCount - 1);
}

float QfpNormalLoadOfContact(const QfpContact* contact) {
    const QfpForceRecord* force = contact->force;
    // The load is read from the force on the first counting end, A's along the normal or B's
    // against it, and is clamped to zero when it pulls.
    const float load = Counts(contact->endA) ? QfV3Dot(contact->normal, force->forceA.v)
                                             : -QfV3Dot(contact->normal, force->forceB.v);
    return load > 0.0f ? load : 0.0f;
}

void QfpNormalLoadCacheLookup(QfpNormalLoadCache* cache, const QfpIslandList* islands) {
    ForEachContact(islands, [cache](QfpContact* contact) {
        contact->normalLoad = 0.0f;
        const QfpNormalLoadEntry* best = nullptr;
        float bestDot = 0.0f;
        // One pair of ends can have several entries, one per contact; the entry with the largest
        // normal dot product wins, and on a tie the first one met in the chain stays.
        for (const QfpNormalLoadEntry* e = cache->buckets[QfpNormalLoadCacheBucket(cache, contact)]; e != nullptr;
             e = e->next) {
            if (!Matches(*e, *contact)) continue;
            const float dot = QfV3Dot(e->normal, contact->normal);
            if (best == nullptr || dot > bestDot) {
                best = e;
                bestDot = dot;
            }
        }
        if (best != nullptr) contact->normalLoad = best->load;
    });
}

void QfpNormalLoadCacheStore(QfpNormalLoadCache* cache, const QfpIslandList* islands) {
    // Clearing the heads drops the previous step's entries, and the pool is refilled from index 0.
    for (std::int32_t b = 0; b < cache->bucketCount; ++b) cache->buckets[b] = nullptr;
    cache->droppedStores = 0;
    std::int32_t used = 0;
    ForEachContact(islands, [cache, &used](QfpContact* contact) {
        // Contacts beyond the pool are only counted, so the next Lookup gives them a load of 0.
        if (used >= cache->entryCapacity) {
            cache->droppedStores += 1;
            return;
        }
        QfpNormalLoadEntry& e = cache->entries[used++];
        e = {contact->endA.pointer, contact->endA.part, contact->endB.pointer, contact->endB.part, contact->normal,
             QfpNormalLoadOfContact(contact), nullptr};
        // New entries go to the head, so a chain holds its entries newest first.
        QfpNormalLoadEntry*& head = cache->buckets[QfpNormalLoadCacheBucket(cache, contact)];
        e.next = head;
        head = &e;
    });
}
