// The world manager record. What stands so far is its rigid-body part: the
// dynamics arrays and the fixed pool of rigid-body records; its objects,
// joints and far field join the record in their own files.
#pragma once

#include <cstdint>

#include "physics/src/core/context/src/dyn_arrays.h"

struct QfpDyn;

struct QfpMgr {
    QfpDynArrays dynArrays;
    QfpDyn* dyns;          // the records; record i has index i
    QfpDyn** dynStack;     // free records, the next one taken on top
    std::int32_t dynFree;  // records on the stack
    std::int32_t dynCapacity;
};

// Takes a rigid-body record from the pool: record 0 first on a full pool.
// Null when the pool is empty.
QfpDyn* QfpMgrPopDyn(QfpMgr* manager);
// Puts a record back. A record already on the stack, or pushed onto a full
// stack, is ignored: a double release must not hand one record out twice.
void QfpMgrPushDyn(QfpMgr* manager, QfpDyn* dyn);
std::int32_t QfpMgrGetFreeDynCount(const QfpMgr* manager);
