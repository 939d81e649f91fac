// Physics objects: the unit the world manager files, wakes, activates and
// deactivates. An object has parts, each a volume placed by a frame matrix
// and, while the object is active, driven by a rigid body. What activation,
// deactivation, the bounding box and the update after a step do is decided
// by the object's type, a constant record of four operations.
//
// References name an object part or a static volume wherever pairs, joints
// and contacts name their ends.
#pragma once

#include <cstdint>

#include "graphics/core/maths/matrix.h"
#include "physics/utils/physics_math.h"

struct QfpObj;
struct QfpMgr;
struct QfpDyn;
struct QfpJoint;
struct QfpVolume;

// Type ids and names.
enum : std::int32_t {
    qfpOBJTYPEIDBODY = 0,
    qfpOBJTYPEIDRAGDOLL = 1,
    qfpOBJTYPEIDGENERIC = 2,
};
inline constexpr const char* qfpOBJTYPENAMEBODY = "qfpOBJTYPEBODY";
inline constexpr const char* qfpOBJTYPENAMERAGDOLL = "qfpOBJTYPERAGDOLL";
inline constexpr const char* qfpOBJTYPENAMEGENERIC = "qfpOBJTYPEGENERIC";

// The four operations of a type, called by the world manager (activate,
// deactivate, bounding box) and the pipeline (update):
// activate(object): takes rigid bodies (and joints) for the parts; the object,
//   or null when the pools or the type's limit have no room.
using QfpObjActivateFunc = QfpObj* (*)(QfpObj* object);
// deactivate(object): gives them back; the object.
using QfpObjDeactivateFunc = QfpObj* (*)(QfpObj* object);
// bounding box(object, box): the world box of the parts; box, or null for none.
using QfpObjBBoxFunc = QfpBoundingBox* (*)(QfpObj* object, QfpBoundingBox* box);
// update(object): part frames from the rigid bodies after a step; the object.
using QfpObjUpdateFunc = QfpObj* (*)(QfpObj* object);

struct QfpObjType {
    std::int32_t id;           // qfpOBJTYPEID*
    const char* name;          // qfpOBJTYPENAME*
    std::int32_t activeLimit;  // -1: no limit
    std::int32_t activeCount;  // objects of the type active now
    QfpObjActivateFunc activate;
    QfpObjDeactivateFunc deactivate;
    QfpObjBBoxFunc boundingBox;
    QfpObjUpdateFunc update;
};

// Object flags.
enum : std::uint32_t {
    qfpOBJMAYREST = 0x1,             // the rest test may clear its awake bit
    qfpOBJMAYDEACTIVATE = 0x2,       // deactivated when it leaves the simulation set
    qfpOBJFASTMOTIONMASK = 0xC,      // the pipeline's fast-motion treatment
    qfpOBJSELFCOLLIDE = 0x10,        // its parts collide with each other
    qfpOBJNOCONTACTS = 0x20,         // its pairs are only reported
    qfpOBJREPORTPAIRS = 0x40,        // each pair of the step goes on its report list
    qfpOBJRELATIVEMATRICES = 0x10000,  // keeps per-part relative matrices
};

// Part index of a reference.
enum : std::uint16_t {
    qfpREFWHOLEOBJECT = 0x8000,  // candidate pairs name whole objects
    qfpREFSTATIC = 0xFFFF,       // the pointer is a static volume
};
// Slot of an object or joint that is not in a world.
inline constexpr std::uint16_t qfpNOSLOT = 0xFFFF;

struct QfpObjPart {
    QfpVolume* volume;
    QfpDyn* dyn;       // null while the object is inactive
    QfMatrix* frame;   // what the part is placed by
};

// One pair of the step on an object's report list, written by the narrow
// phase. A cleared object field tells the pipeline to skip the record.
struct QfpObjReport {
    QfpObj* object;
    void* other;  // the other end's object or static volume
    std::uint16_t otherPart;
    void* contact;  // the contact record, or null
    QfpObjReport* next;
};

struct QfpObj {
    const QfpObjType* type;
    void* definition;  // the type's shared template, referenced
    std::uint32_t flags;  // qfpOBJ*
    std::uint16_t partCount;
    std::uint16_t partCapacity;
    QfpObjPart* parts;
    std::uint16_t jointCount;
    std::uint16_t jointCapacity;
    QfpJoint** joints;  // joints among its own parts; null for capacity 0
    void* pairData;     // handed to the narrow phase with the self-pair
    std::uint16_t slot;  // in the world manager; qfpNOSLOT outside a world
    QfpMgr* manager;     // null outside a world
    std::uintptr_t pipelineWord;
    QfpObjReport* reports;
};

// A part of an object (part 0..n-1), a whole object (qfpREFWHOLEOBJECT) or a
// static volume (qfpREFSTATIC).
struct QfpRef {
    void* pointer;
    std::uint16_t part;
};

struct QfpRefPair {
    QfpRef ends[2];
    void* data;  // null for far-field pairs; the pair data word of self-pairs
};

// Slot qfpNOSLOT, no definition or manager, flags 0, empty report list;
// `parts` zeroed part records (count 0) and, when joints is not 0, room for
// that many joint pointers. Null, with nothing allocated, when an allocation
// fails.
QfpObj* QfpObjInit(QfpObj* object, std::uint16_t parts, std::uint16_t joints);
// Detaches every report record (clears its object), frees the part and
// joint arrays. Answers 1.
std::int32_t QfpObjDeinit(QfpObj* object);
// When the object is in a world and active, places part i's rigid body at
// the part's frame (velocities kept) and answers it; else null.
QfpDyn* QfpObjSyncPartFromFrame(QfpObj* object, std::int32_t i);
// Refiles the object in its manager's far field with the type's box (or
// unfiles it when the type gives none). Answers object.
QfpObj* QfpObjUpdateBox(QfpObj* object);
// End 0 for which 0, end 1 otherwise.
QfpRef* QfpRefPairGetRef(QfpRefPair* pair, std::int32_t which);
