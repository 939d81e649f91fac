/*
 * Implements the body object type around one static type record shared by every body: reserve sets
 * its active limit, and activate and deactivate keep its active count. Create takes a reference on
 * the definition and gives part 0 the definition's volume. Destroy undoes this and is refused
 * while the body is in a world. Activate gives part 0 a rigid body placed by part 0's frame, and
 * update copies that rigid body's pose back into the frame.
 */
#include "physics/body/body_obj.h"

#include <initializer_list>

#include "graphics/core/memory/memory.h"
#include "physics/body/body_std.h"
#include "physics/body/part_pose.h"
#include "physics/context/dyn.h"
#include "physics/context/mgr.h"
#include "physics/utils/aligned_memory.h"

namespace {

// The active limit starts at -1, which activate's check (limit >= 0) treats as no limit.
QfpObjType bodyType = {
    qfpOBJTYPEIDBODY, qfpOBJTYPENAMEBODY, -1, 0,
    QfpBodyObjActivate, QfpBodyObjDeactivate, QfpBodyObjBoundingBox, QfpBodyObjUpdate,
};

QfpBodyDef* Definition(const QfpObj* object) { return static_cast<QfpBodyDef*>(object->definition); }

} // namespace

QfpObjType* QfpBodyObjGetType() { return &bodyType; }

QfpContextSettings* QfpBodyObjReserve(QfpContextSettings* settings, std::int32_t maxObjects,
                                      std::int32_t maxActive) {
    std::int32_t* w = settings->words;
    // Past 1023 objects the far field's links would wrap; the manager would
    // refuse the settings only when the whole world is built. No more bodies
    // can be active than are registered, which also keeps 5 x maxActive and
    // the sums below far inside 32 bits.
    if (maxObjects < 0 || maxActive < 0 || maxObjects > qfpBODYOBJMAXOBJECTS - w[qfpSETTINGSOBJECTS] ||
        maxActive > maxObjects) {
        return nullptr;
    }
    // 2147483647 - 5 x 1023 = 2147478532; a word at or below this can take up to 5 x 1023 more
    // without overflowing.
    constexpr std::int32_t kRoom = 0x7FFFFFFF - 5 * qfpBODYOBJMAXOBJECTS;
    for (const int word : {qfpSETTINGSMAXACTIVE, qfpSETTINGSBODIES, qfpSETTINGSPAIRS, qfpSETTINGSCONTACTS}) {
        if (w[word] > kRoom) return nullptr;
    }
    w[qfpSETTINGSOBJTYPES] += 1;
    w[qfpSETTINGSOBJECTS] += maxObjects;
    w[qfpSETTINGSMAXACTIVE] += maxActive;
    w[qfpSETTINGSBODIES] += maxActive;
    w[qfpSETTINGSPAIRS] += 5 * maxActive;
    w[qfpSETTINGSCONTACTS] += 5 * maxActive;
    // The limit is assigned rather than added, so a later reservation replaces it with its own
    // maxActive while the settings words accumulate.
    bodyType.activeLimit = maxActive;
    return settings;
}

QfpBodyObj* QfpBodyObjCreate(QfpBodyDef* def) {
    auto* body = static_cast<QfpBodyObj*>(QfMalloc(sizeof(QfpBodyObj), qfpMEMHINTOBJECT));
    if (body == nullptr) return nullptr;
    if (QfpObjInit(&body->object, 1, 0) == nullptr) {
        QfFree(body);
        return nullptr;
    }
    // The reference is taken only after QfpObjInit succeeds, so a failed creation leaves the
    // definition's count unchanged.
    ++def->references;
    body->object.type = &bodyType;
    body->object.definition = def;
    body->object.partCount = 1;
    body->object.flags = qfpBODYOBJFLAGS;
    body->object.parts[0].volume = def->partDef.volume;
    body->atomic = nullptr;
    return body;
}

std::int32_t QfpBodyObjDestroy(QfpBodyObj* body) {
    if (body->object.manager != nullptr) return 0;
    if (body->atomic != nullptr) QfpBodyStdAtomicSetBody(body->atomic, nullptr);
    QfpBodyDef* def = Definition(&body->object);
    QfpObjDeinit(&body->object);
    // Released after deinit, because part 0's volume belongs to the definition and may be freed
    // here.
    QfpBodyDefRelease(def);
    QfFree(body);
    return 1;
}

QfpBodyObj* QfpBodyObjUpdateBounds(QfpBodyObj* body) {
    QfpObjUpdateBox(&body->object);
    return body;
}

QfpObj* QfpBodyObjActivate(QfpObj* object) {
    if (bodyType.activeLimit >= 0 && bodyType.activeCount >= bodyType.activeLimit) return nullptr;
    QfpObjPart& part = object->parts[0];
    QfpDyn* dyn = QfpDynCreate(object->manager, &Definition(object)->partDef, part.frame);
    if (dyn == nullptr) return nullptr;
    part.dyn = dyn;
    // The count rises only when a rigid body was created; deactivate lowers it only when one
    // existed, which keeps the two balanced.
    ++bodyType.activeCount;
    return object;
}

QfpObj* QfpBodyObjDeactivate(QfpObj* object) {
    QfpObjPart& part = object->parts[0];
    if (part.dyn != nullptr) {
        QfpDynRelease(part.dyn);
        part.dyn = nullptr;
        --bodyType.activeCount;
    }
    return object;
}

QfpBoundingBox* QfpBodyObjBoundingBox(QfpObj* object, QfpBoundingBox* box) {
    const QfpObjPart& part = object->parts[0];
    return QfpVolumeGetBBox(part.volume, part.frame, 1, box);
}

QfpObj* QfpBodyObjUpdate(QfpObj* object) {
    const QfpObjPart& part = object->parts[0];
    if (part.frame != nullptr && part.dyn != nullptr) QfpPartFrameFromDyn(part.frame, part.dyn);
    return object;
}
