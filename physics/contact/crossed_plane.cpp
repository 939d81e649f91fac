// Which side of a face an end came from: the narrow phase sees only where
// the ends are, so a body that got more than halfway through a wall within
// one step (too fast for its size while the fast-motion pass had no room
// for it, driven so, or placed there by hand) looks as if it came from the
// far side. Its velocity, which moved it over the step, and the moves by
// hand since tell where it was. A move by hand further than the body's size
// went through no wall: it was put where it is, as a body is placed when it
// is made (from the origin) or taken elsewhere, and the side it is on now
// is its own.
#include "graphics/core/maths/vector_ops.h"
#include "physics/context/dyn.h"
#include "physics/context/mgr.h"
#include "physics/context/obj.h"
#include "physics/contact/general_primitive.h"

namespace {

const QfpDyn* BodyOf(const QfpRef& end) {
    if (end.part == qfpREFSTATIC || end.pointer == nullptr) return nullptr;
    const QfpObj* object = static_cast<const QfpObj*>(end.pointer);
    if (end.part >= object->partCount || object->parts == nullptr) return nullptr;
    return object->parts[end.part].dyn;
}

// A body's move by hand since its last step, where it is no longer than
// reach.
QfVector3 NearHandMove(const QfpDyn* body, float reach) {
    const QfVector3& m = body->handMove;
    return QfV3Dot(m, m) <= reach * reach ? m : QfVector3{0.0f, 0.0f, 0.0f};
}

} // namespace

std::int32_t QfpGeneralPrimitiveSideCrossedFrom(const QfpRef& mover, const QfpRef& other, const QfVector3& n,
                                               float offset, float size, float h, QfVector3 way[2]) {
    if (!(h > 0.0f)) return 0;
    const QfpDyn* body = BodyOf(mover);
    if (body == nullptr) return 0;
    const QfpDynArrays& arrays = body->manager->dynArrays;
    const QfVector3 centre = arrays.frame.data[body->index].pos;
    // Relative to the other end's body, which carried the face along.
    QfVector3 moved = QfV3Add(QfV3Scale(arrays.velocity.data[body->index].linear.v, h), NearHandMove(body, size));
    if (const QfpDyn* o = BodyOf(other)) {
        const QfVector3 carried =
            QfV3Add(QfV3Scale(o->manager->dynArrays.velocity.data[o->index].linear.v, h), NearHandMove(o, size));
        moved = QfV3Sub(moved, carried);
    }
    const float now = QfV3Dot(n, centre) - offset;
    const float before = now - QfV3Dot(n, moved);
    const std::int32_t from = now < 0.0f && before > 0.0f ? 1 : now > 0.0f && before < 0.0f ? -1 : 0;
    // Where on its way the centre met the plane (before and now differ),
    // and where it is.
    if (from != 0) {
        way[0] = QfV3Sub(centre, QfV3Scale(moved, now / (now - before)));
        way[1] = centre;
    }
    return from;
}
