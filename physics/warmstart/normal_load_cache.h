// Contact warm start: the normal load of every contact is carried from one
// step to the next. After the island solve each contact of an island that is
// not resting is stored under a key of its two ends; before the next solve
// each new contact takes the load of the stored contact between the same two
// ends whose normal agrees best. The contact rows spread that load over the
// contact's points as their friction limit.
//
// A stored entry names the objects (or static volumes) of its ends, not
// only their part indices: every body's part is 0 and every static end's
// 0xFFFF, so a bucket shared by two pairs, or an object slot recycled for
// another object, must not hand a contact another pair's load.
//
// The table holds the last stored step only, and refers to that step's
// contacts until the next store.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/core/maths/vector.h"

struct QfpContact;
struct QfpIslandList;
struct QfpScratchArea;

struct QfpNormalLoadEntry {
    void* objectA;  // the object, or the static volume of a static end
    std::uint16_t partA;  // qfpREFSTATIC for a static volume
    void* objectB;
    std::uint16_t partB;
    QfVector3 normal;
    float load;  // never negative
    QfVector3 friction;  // the force on end A across the normal
    // Where the load sat: each point and its normal force.
    std::int32_t pointCount;
    QfVector3 pointPosition[4];
    float pointLoad[4];
    QfpNormalLoadEntry* next;  // in the same bucket
};

struct QfpNormalLoadCache {
    QfpNormalLoadEntry** buckets;  // null-headed chains
    std::int32_t bucketCount;      // a power of two: the largest not above the capacity (1 for 0 and 1)
    std::int32_t entryCapacity;    // the contact capacity
    QfpNormalLoadEntry* entries;
    // Beyond the layout: contacts a store found no entry for (a step with
    // more contacts than the capacity); tests and debug output read it.
    std::int32_t droppedStores;
};

// Bytes QfpNormalLoadCacheCreate takes from a block for a contact capacity.
std::size_t QfpNormalLoadCacheLayoutSize(std::int32_t capacity);
// Lays the cache out at the area's cursor (record, buckets, entries, each
// 16-byte aligned) and clears the buckets. Null when it does not fit.
QfpNormalLoadCache* QfpNormalLoadCacheCreate(QfpScratchArea* area, std::int32_t capacity);
// The bucket of a contact: ((part A + 32 slot A) 16381 + 32 slot B + part B)
// modulo 2^32, masked with bucket count - 1; a static end's slot is 0xFFFF.
std::uint32_t QfpNormalLoadCacheBucket(const QfpNormalLoadCache* cache, const QfpContact* contact);
// The normal load a solve left in the contact's force record: the normal
// times the force on end A when end A counts (a part of an active object),
// else minus the normal times the force on end B; never negative.
float QfpNormalLoadOfContact(const QfpContact* contact);
// The friction force a solve left on end A (minus the force on end B when
// end A does not count): the force's part across the normal.
QfVector3 QfpFrictionLoadOfContact(const QfpContact* contact);
// Sets the stored normal load of every contact of every island that is not
// resting: 0, or the load of the stored contact between the same ends (A
// with A and B with B, or crosswise) whose normal has the largest dot
// product with the contact's (the first on ties).
void QfpNormalLoadCacheLookup(QfpNormalLoadCache* cache, const QfpIslandList* islands);
// Rebuilds the table from the contacts of every island that is not resting;
// a contact without points (it built no rows) stores no load.
void QfpNormalLoadCacheStore(QfpNormalLoadCache* cache, const QfpIslandList* islands);
