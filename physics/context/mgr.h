// The world manager: everything that lives in one physics world. Object
// slots with five state bits each (used, awake, active, may-activate, filed
// in the far field), the far field the objects are filed in, joint slots and
// per-object joint lists, and fixed pools of rigid-body and joint records.
// It is one 16-byte-aligned block laid out at creation from the context
// settings; no capacity changes afterwards and nothing allocates.
//
// At the start of each step the manager gathers the simulation set: it
// spreads from the awake objects over far-field partners and joints,
// activates and deactivates objects through their types, and hands the
// pipeline the active objects, the candidate pairs and the joints.
//
// Callers keep these rules (each is refused where checked, with the reason
// in lastRefusal): an object is removed only after its joints were, and only
// from its own world; a joint is removed only after it was added and is
// destroyed only after its removal; a pool record is pushed back once.
#pragma once

#include <cstdint>

#include "physics/context/context_settings.h"
#include "physics/context/dyn_arrays.h"
#include "physics/farfield/farfield.h"

struct QfpDyn;
struct QfpJoint;
struct QfpObj;
struct QfpRefPair;

// AddObject flags.
enum : std::uint32_t {
    qfpMGRADDAWAKE = 0x1,
    qfpMGRADDMAYACTIVATE = 0x2,
    qfpMGRADDACTIVATE = 0x4,
};

// Neighbour-pair categories of a partner.
enum : std::uint32_t {
    qfpMGRAWAKEACTIVATABLE = 0x1,
    qfpMGRAWAKEONLY = 0x2,
    qfpMGRACTIVATABLEONLY = 0x4,
    qfpMGRNEITHER = 0x8,
};

// Why the last refused call was refused (tests and debug output read it).
enum QfpMgrRefusal : std::int32_t {
    qfpMGRREFUSEDNONE = 0,
    qfpMGRREFUSEDNOSLOT,         // every slot used, or a given slot used or beyond the capacity
    qfpMGRREFUSEDNOLINK,         // no free joint link node
    qfpMGRREFUSEDNOTINWORLD,     // the object or joint is not in this manager's set
    qfpMGRREFUSEDHASJOINTS,      // removing an object whose joints are still in the set
    qfpMGRREFUSEDCAP,            // the active cap is reached
    qfpMGRREFUSEDTYPE,           // the type's activate operation failed
    qfpMGRREFUSEDINWORLD,        // adding an object that is in a world already
};

// A node of an object's joint list.
struct QfpMgrJointLink {
    QfpJoint* joint;
    QfpMgrJointLink* next;
};

struct QfpMgr {
    QfpFarfield* farfield;  // inside the block
    std::int32_t bitsetWords;  // 32-bit words of an object bitset
    std::uint32_t createFlags;  // 0 (bit 0 would ask for partner lists sorted by slot)
    float worldScale;
    QfpDynArrays dynArrays;
    std::int32_t jointSlotCapacity;
    QfpMgrJointLink* jointLinks;     // two per joint slot
    QfpMgrJointLink* freeLink;
    QfpMgrJointLink** jointHeads;    // one list per object slot
    QfpDyn* dyns;          // the records; record i has index i
    QfpDyn** dynStack;     // free records, the next one taken on top
    std::int32_t dynFree;  // records on the stack
    std::int32_t dynCapacity;
    QfpJoint* joints;
    QfpJoint** jointStack;
    std::int32_t jointFree;
    std::int32_t jointCapacity;
    std::int32_t objectCapacity;
    std::int32_t activeCap;
    std::int32_t activeCount;
    QfpObj** objects;  // one per slot, null when free
    QfpFarfieldPairTable* pairTable;
    std::uint32_t* used;
    std::uint32_t* awake;
    std::uint32_t* active;
    std::uint32_t* mayActivate;
    std::uint32_t* filed;
    std::uint32_t* jointSlots;
    std::uint32_t* visited;  // work bitsets of the gathering step
    std::uint32_t* queued;
    std::uint32_t* inSet;
    std::uint16_t* workList;     // object slots, object-capacity long
    std::uint16_t* partnerList;
    // Beyond the layout: the block as allocated, and the last refusal.
    std::size_t blockSize;
    QfpMgrRefusal lastRefusal;
};

// Bytes of a manager's block for the settings (0 for settings it refuses:
// more than 1023 objects, negative counts, or a size beyond 32 bits).
std::size_t QfpMgrGetMemorySize(const QfpContextSettings* settings);
// Allocates and lays out the block; the far field covers worldBox with a
// margin of 0.01 x worldScale. Null when the settings are refused or the
// allocation fails.
QfpMgr* QfpMgrCreate(const QfpContextSettings* settings, const QfpBoundingBox* worldBox, float worldScale,
                     std::uint32_t flags);
// Frees the block. Answers 1.
std::int32_t QfpMgrDestroy(QfpMgr* manager);

// Takes a rigid-body record from the pool: record 0 first on a full pool.
// Null when the pool is empty.
QfpDyn* QfpMgrPopDyn(QfpMgr* manager);
// Puts a record back. A record already on the stack, or pushed onto a full
// stack, is ignored: a double release must not hand one record out twice.
void QfpMgrPushDyn(QfpMgr* manager, QfpDyn* dyn);
std::int32_t QfpMgrGetFreeDynCount(const QfpMgr* manager);
// The same for joint records; a popped record gets the manager and slot
// qfpNOSLOT stamped in. A record of another pool is ignored too.
QfpJoint* QfpMgrPopJoint(QfpMgr* manager);
void QfpMgrPushJoint(QfpMgr* manager, QfpJoint* joint);
std::int32_t QfpMgrGetFreeJointCount(const QfpMgr* manager);

// Gives the object a slot (-1: the lowest free one) and files its box; flags
// qfpMGRADD*. Null, nothing changed, when no slot is free, the given slot is
// used or beyond the capacity, or the object is in a world already. A failed
// activation leaves it added.
QfpMgr* QfpMgrAddObject(QfpMgr* manager, QfpObj* object, std::int32_t slot, std::uint32_t flags);
// Deactivates, unfiles and frees the slot. Null, nothing changed, for an
// object of another world or one whose joints are still in the set.
QfpMgr* QfpMgrRemoveObject(QfpMgr* manager, QfpObj* object);
void QfpMgrSetObjectAwake(QfpMgr* manager, QfpObj* object, std::int32_t awake);
// The object when it is or becomes active; null when the cap is reached or
// the type's activation fails.
QfpObj* QfpMgrActivateObject(QfpMgr* manager, QfpObj* object);
bool QfpMgrIsObjectActive(const QfpMgr* manager, const QfpObj* object);
bool QfpMgrIsObjectAwake(const QfpMgr* manager, const QfpObj* object);
// Refiles the object with box (null: leaves it unfiled). A box equal to the
// one filed leaves the far field untouched.
void QfpMgrSetObjectBox(QfpMgr* manager, QfpObj* object, const QfpBoundingBox* box);
// The filed box without the margin; null when the object is not filed.
QfpBoundingBox* QfpMgrGetObjectBox(QfpMgr* manager, const QfpObj* object, QfpBoundingBox* box);
std::int32_t QfpMgrGetObjectGroup(const QfpMgr* manager, const QfpObj* object);
// callback(object, data) per used slot in slot order, until a call answers
// anything but its object. Answers manager.
using QfpMgrObjectCallback = QfpObj* (*)(QfpObj* object, void* data);
QfpMgr* QfpMgrForAllObjects(QfpMgr* manager, QfpMgrObjectCallback callback, void* data);

// Enters a joint into the set at slot (-1: the lowest free one), linking it
// into the joint list of each object end in this world (an end added to the
// world later is linked then) and waking the ends that may be activated;
// the joint forgets where its anchors were when it last took part. Null,
// nothing changed, when no slot or link node is free.
QfpMgr* QfpMgrAddJoint(QfpMgr* manager, QfpJoint* joint, std::int32_t slot);
// Links the joints of the set that name the object, which has just taken
// a slot, into its joint list, so that it cannot leave the world while they
// hold it. Called by QfpMgrAddObject.
void QfpMgrLinkJointsOf(QfpMgr* manager, QfpObj* object);
// Null, nothing changed, for a joint that is not in this manager's set.
QfpMgr* QfpMgrRemoveJoint(QfpMgr* manager, QfpJoint* joint);
using QfpMgrJointCallback = QfpJoint* (*)(QfpJoint* joint, void* data);
// callback(joint, data) per pool record of this manager in the set, in
// record order, until a call answers anything but its joint.
QfpMgr* QfpMgrForAllJoints(QfpMgr* manager, QfpMgrJointCallback callback, void* data);

// The step's simulation set: active objects, candidate pairs (whole-object
// references, null data) and joints, each up to its capacity.
QfpMgr* QfpMgrGatherSimulationSet(QfpMgr* manager, QfpObj** objects, std::int32_t objectCap,
                                  std::int32_t* objectCount, QfpRefPair* pairs, std::int32_t pairCap,
                                  std::int32_t* pairCount, QfpJoint** joints, std::int32_t jointCap,
                                  std::int32_t* jointCount);
// Pairs of each given object with its far-field partners of the categories
// in the mask (qfpMGR* categories), each pair once. Answers the count.
std::int32_t QfpMgrCollectNeighbourPairs(QfpMgr* manager, QfpObj* const* objects, std::int32_t count,
                                         QfpRefPair* pairs, std::int32_t pairCap, std::uint32_t categories);

// Invariant check for tests and debug asserts: slots, bits, counts, pools
// and joint lists agree. Answers 1 when sound.
std::int32_t QfpMgrCheck(const QfpMgr* manager);
