#include <algorithm>
#include <cmath>

#include "graphics/core/maths/vector_ops.h"
#include "physics/constraints/constraint_rows.h"
#include "physics/contact/contact.h"
#include "physics/context/dyn.h"
#include "physics/utils/physics_math.h"

namespace {

constexpr float kHuge = qfpMATHHUGE;
constexpr float kHalfRoot2 = 0.70710677f;
// The part of a contact's starting load spread as evenly over its touching
// points as the centre of last step's load allows; the rest follows how last
// step's points shared it. Following the points alone lets a jolt that
// loaded one corner load it again next step (a heavy crate on a light one
// rocks, a resting crate ends on two corners); spreading evenly moves the
// centre of the load, and every step's solve must move it back (a leaning
// stack, whose load sits off its middle, crept 0.4 m in 20 s).
constexpr float kEvenShare = 0.5f;
// The share of a contact's load per point, by point count.
constexpr float kShare[qfpCONTACTPOINTS + 1] = {0.0f, 1.0f, 0.5f, 1.0f / 3.0f, 0.25f};

struct End {
    QfpDyn* dyn;
    QfVector3 origin;
};

End EndOf(const QfpRef& ref) {
    if (ref.part != qfpREFSTATIC) {
        QfpDyn* dyn = static_cast<const QfpObj*>(ref.pointer)->parts[ref.part].dyn;
        if (dyn != nullptr) return {dyn, dyn->manager->dynArrays.frame.data[dyn->index].pos};
    }
    return {nullptr, {0.0f, 0.0f, 0.0f}};
}

QfVector3 PointVelocity(const End& end, const QfVector3& p) {
    QfVector3 v{0.0f, 0.0f, 0.0f};
    if (end.dyn != nullptr) QfpDynGetPointVelocity(end.dyn, &p, &v);
    return v;
}

// Two directions at 45 degrees either side of the sliding direction (or of
// a fixed axis when nothing slides).
void FrictionDirections(const QfVector3& n, const QfVector3& u, QfVector3* t1, QfVector3* t2) {
    QfVector3 c = QfV3Cross(n, u);
    if (QfV3Dot(c, c) < 0.0001f) {
        c = std::fabs(n.x) < 0.99f ? QfV3Cross(n, QfVector3{1.0f, 0.0f, 0.0f}) : QfV3Cross(n, QfVector3{0.0f, 1.0f, 0.0f});
    }
    QfVector3 a;
    QfpMathNormalize(&a, &c);
    const QfVector3 b = QfV3Cross(a, n);
    *t1 = QfV3Scale(QfV3Add(a, b), kHalfRoot2);
    *t2 = QfV3Scale(QfV3Sub(a, b), kHalfRoot2);
}

bool StartsLoaded(const QfpContactPoint& point, float slop) {
    return point.depth <= slop && !(point.props != nullptr && (point.props->flags & qfpCONTACTPROPSSKIP));
}

// The shares of the touching points (weights summing to 1, 0 elsewhere)
// that carry last step's load with its centre where last step's points had
// it, as evenly as that allows (the least sum of squares): only what the
// points' places leave open is evened out. Points on a line even out along
// it; a share below 0 is cut off.
void EvenSharesAboutTheCentre(const QfpContact* contact, const bool* touching, std::int32_t count, float carried,
                              float* shares) {
    QfVector3 middle{0.0f, 0.0f, 0.0f};
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        shares[i] = 0.0f;
        if (!touching[i]) continue;
        middle = QfV3Add(middle, contact->points[i].position);
        ++n;
    }
    if (n == 0) return;
    middle = QfV3Scale(middle, 1.0f / static_cast<float>(n));
    QfVector3 u, w;
    FrictionDirections(contact->normal, QfVector3{0.0f, 0.0f, 0.0f}, &u, &w);
    // Places about the middle in the contact plane, their second moments,
    // and the load's first moments (divided by the load).
    float x[qfpCONTACTPOINTS] = {}, y[qfpCONTACTPOINTS] = {};
    float sxx = 0.0f, sxy = 0.0f, syy = 0.0f, mx = 0.0f, my = 0.0f;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!touching[i]) continue;
        const QfVector3 d = QfV3Sub(contact->points[i].position, middle);
        x[i] = QfV3Dot(d, u);
        y[i] = QfV3Dot(d, w);
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
        syy += y[i] * y[i];
        const float f = contact->points[i].load / carried;
        mx += f * x[i];
        my += f * y[i];
    }
    // Shares 1/n + a x + b y with [sxx sxy; sxy syy] (a, b) = (mx, my),
    // through the pseudo-inverse when the points lie on a line.
    float a = 0.0f, b = 0.0f;
    const float trace = sxx + syy, det = sxx * syy - sxy * sxy;
    if (trace > 1e-12f) {
        if (det > 1e-6f * trace * trace) {
            a = (syy * mx - sxy * my) / det;
            b = (sxx * my - sxy * mx) / det;
        } else {
            const float lx = sxx >= syy ? sxx : sxy, ly = sxx >= syy ? sxy : syy;
            const float length2 = lx * lx + ly * ly;
            const float along = length2 > 0.0f ? (lx * mx + ly * my) / (length2 * trace) : 0.0f;
            a = lx * along;
            b = ly * along;
        }
    }
    float sum = 0.0f;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!touching[i]) continue;
        const float share = 1.0f / static_cast<float>(n) + a * x[i] + b * y[i];
        shares[i] = std::isfinite(share) && share > 0.0f ? share : 0.0f;
        sum += shares[i];
    }
    for (std::int32_t i = 0; i < count; ++i) {
        shares[i] = sum > 0.0f ? shares[i] / sum : (touching[i] ? 1.0f / static_cast<float>(n) : 0.0f);
    }
}

// The normal force a contact that carried nothing last step will likely
// carry now, for its friction's bounds: what holds the external forces
// (gravity, already in the accumulators) pressing the ends together, and
// what stops their approach within the step. Without it a crate set on a
// slope slides one step without friction.
float FirstLoad(const End& a, const End& b, const QfVector3& n, float h) {
    float press = 0.0f, inverseMass = 0.0f;
    QfVector3 approach{0.0f, 0.0f, 0.0f};
    for (const End* end : {&a, &b}) {
        if (end->dyn == nullptr) continue;
        const QfpDynArrays& arrays = end->dyn->manager->dynArrays;
        const std::int32_t i = end->dyn->index;
        const float along = QfV3Dot(arrays.forceTorque.data[i].linear.v, n);
        // n points from B towards A: A is pressed in by a force against n.
        press += end == &a ? std::max(0.0f, -along) : std::max(0.0f, along);
        const float m = arrays.mass.data[i].m[qfpMASSBLOCKMASSROW][3];
        if (m > 0.0f) inverseMass += 1.0f / m;
        const QfVector3& v = arrays.velocity.data[i].linear.v;
        approach = end == &a ? QfV3Add(approach, v) : QfV3Sub(approach, v);
    }
    const float closing = -QfV3Dot(approach, n);
    const float stop = closing > 0.0f && inverseMass > 0.0f && h > 0.0f ? closing / (h * inverseMass) : 0.0f;
    const float load = press + stop;
    return std::isfinite(load) ? load : 0.0f;
}

float ExternalPull(const End& a, const End& b, const QfVector3& n) {
    float pull = 0.0f;
    for (const End* end : {&a, &b}) {
        if (end->dyn == nullptr) continue;
        const QfpDynArrays& arrays = end->dyn->manager->dynArrays;
        const std::int32_t i = end->dyn->index;
        const float m = arrays.mass.data[i].m[qfpMASSBLOCKMASSROW][3];
        if (!(m > 0.0f)) continue;
        const float along = QfV3Dot(arrays.forceTorque.data[i].linear.v, n) / m;
        pull += end == &a ? along : -along;
    }
    return std::isfinite(pull) ? pull : 0.0f;
}

// The speed a bounce leaves at, for an approach speed a (> 0) at a gap s
// (>= 0: the point bounces before it touches), restitution e and the pull
// towards the surface over the step p (g h for a floor, h the step). The
// step moves a body by its end velocity, so pulled by p a body that leaves
// at v rises v^2 / 2g + v h / 2 (to within g h^2 / 8, where its top falls
// between steps), and one that fell to an approach of a had fallen
// a^2 / 2g + a h / 2. The bounce leaves at the speed that rises e^2 of the
// height it fell to the surface, less the gap it leaves from:
// v^2 + p v = e^2 (a^2 + p a) - 2 g s (1 - e^2); e a without a pull or a
// gap. Leaving at e a rose e a h / 2 higher while the fall counted a h / 2
// less, and a bounce at the gap rose (1 - e^2) s more (a ball dropped 0.5 m
// at 1/30 s rose 11 % above e^2 of it).
// A restitution above 1 (a springboard) keeps its gain; one below 0 (or not
// a number) would aim the point into the surface, and bounces nothing.
float Rebound(float e, float a, float gap, float p, float h) {
    const float r = std::max(0.0f, e);
    if (!(p > 0.0f) || !(h > 0.0f)) return r * a;
    const float c = r * r * (a * a + p * a) - 2.0f * (p / h) * std::max(0.0f, gap) * (1.0f - r * r);
    if (!(c > 0.0f)) return 0.0f;
    const float v = std::sqrt(c + 0.25f * p * p) - 0.5f * p;
    return std::isfinite(v) ? std::max(0.0f, v) : r * a;
}

} // namespace

void QfpConstraintsAddContact(QfpRowBlock* block, const QfpContact* contact, float worldScale) {
    const std::int32_t count = contact->pointCount < 0 ? 0 : std::min(contact->pointCount, qfpCONTACTPOINTS);
    // The velocity pass starts from last step's load, shared over the points
    // that touch mostly as last step's points shared it (evenly when they
    // carried nothing): a point still short of the surface carries nothing, and a
    // start there would push the body until the solve took it back.
    const float slop = 0.001f * worldScale;
    std::int32_t touching = 0;
    float carried = 0.0f;
    bool touches[qfpCONTACTPOINTS] = {};
    for (std::int32_t i = 0; i < count; ++i) {
        touches[i] = StartsLoaded(contact->points[i], slop);
        if (!touches[i]) continue;
        ++touching;
        carried += contact->points[i].load;
    }
    float even[qfpCONTACTPOINTS] = {};
    if (carried > 0.0f) EvenSharesAboutTheCentre(contact, touches, count, carried, even);
    // The start of point i is its weight times the contact's load.
    const auto startWeight = [&](std::int32_t i) {
        if (!touches[i]) return 0.0f;
        if (!(carried > 0.0f)) return kShare[touching];
        return (1.0f - kEvenShare) * contact->points[i].load / carried + kEvenShare * even[i];
    };
    const End a = EndOf(contact->endA);
    const End b = EndOf(contact->endB);
    const float load = contact->normalLoad > 0.0f ? contact->normalLoad
                                                  : FirstLoad(a, b, contact->normal, block->timeStep);
    const float share = load * kShare[count];
    const std::int32_t hasA = a.dyn != nullptr, hasB = b.dyn != nullptr;
    QfpConstraintsBeginConstraint(block, hasA ? static_cast<std::int32_t>(a.dyn->pipelineWords[0]) : -1,
                                  hasB ? static_cast<std::int32_t>(b.dyn->pipelineWords[0]) : -1);
    const QfVector3& n = contact->normal;
    // The pull towards the surface over the step (g h for a floor), against
    // static geometry; between two bodies the surface moves with its own
    // pull, and the bounce is e times the approach.
    const bool fixedSurface = (a.dyn == nullptr) != (b.dyn == nullptr);
    const float pull = fixedSurface ? -std::min(0.0f, ExternalPull(a, b, n)) * block->timeStep : 0.0f;
    for (std::int32_t i = 0; i < count; ++i) {
        const QfpContactPoint& point = contact->points[i];
        const QfpContactProps* props = point.props;
        const std::uint32_t flags = props != nullptr ? props->flags : 0u;
        if (flags & qfpCONTACTPROPSSKIP) continue;
        const QfVector3 leverA = QfV3Sub(point.position, a.origin);
        const QfVector3 leverB = QfV3Sub(point.position, b.origin);
        const QfVector3 u = QfV3Add(QfV3Sub(PointVelocity(a, point.position), PointVelocity(b, point.position)),
                                    point.surfaceVelocity);

        QfpConstraintRow normal;
        QfpConstraintRowInit(&normal);
        QfpConstraintsSetRowJacobian(&normal, &n, &leverA, &leverB, hasA, hasB);
        normal.value = point.depth <= 0.0f ? point.depth : 0.0f;
        normal.velocityLower = normal.positionLower = 0.0f;
        normal.velocityUpper = normal.positionUpper = kHuge;
        float restitution = contact->restitution;
        if (flags & qfpCONTACTPROPSNORMALROW) {
            normal.softness = props->normalSoftness;
            normal.stiffnessFraction = props->normalStiffnessFraction;
            restitution = props->restitution;
            normal.positionFraction = props->positionFraction;
        }
        const float approach = QfV3Dot(n, u);
        const bool bounces = approach < -0.001f * worldScale;
        // A contact that carried a load last step is a resting one jolted,
        // not a fall: its approach was not gathered under the pull, and it
        // bounces e times it. Aimed as a fall's bounce (without the gap:
        // closing the gap at every jolt kept a settled pile awake), jolted
        // contacts still kept a settled pile awake for seconds longer.
        const float rebound = contact->normalLoad > 0.0f
                                  ? std::max(0.0f, restitution) * -approach
                                  : Rebound(restitution, -approach, point.depth, pull, block->timeStep);
        normal.targetVelocity = bounces ? rebound : 0.0f;
        // A point not yet touching (within the narrow phase's margin) may
        // close its gap in this step; holding it at zero approach speed
        // would leave the body hovering at the gap for good. When its
        // approach closes the gap within the step it bounces now, at the
        // gap: letting it close first would bring it to touch at the
        // speed that just closes the gap, and the bounce would be lost.
        if (point.depth > 0.0f && block->timeStep > 0.0f) {
            const float closing = -point.depth / block->timeStep;
            const bool closes = bounces && approach < closing && restitution > 0.0f;
            // A bounce that would rise no higher than the gap closes it.
            normal.targetVelocity = closes && rebound > 0.0f ? rebound : closing;
        }
        const float start = startWeight(i);
        normal.velocityStart = contact->normalLoad * start;
        QfpConstraintsAddRow(block, &normal);
        if (contact->flags & qfpCONTACTNOFRICTION) continue;

        // Friction takes no part in the position pass.
        QfpConstraintRow friction[2] = {normal, normal};
        QfVector3 t[2];
        if (flags & qfpCONTACTPROPSFRICTIONDIRECTION) {
            t[0] = props->frictionDirection;
            t[1] = QfV3Cross(t[0], n);
        } else {
            FrictionDirections(n, u, &t[0], &t[1]);
        }
        const float limit = share * contact->friction * kHalfRoot2;
        const float limits[2] = {(flags & qfpCONTACTPROPSFRICTIONLIMITS) ? props->friction1Limit : limit,
                                 (flags & qfpCONTACTPROPSFRICTIONLIMITS) ? props->friction2Limit : limit};
        const float softness[2] = {(flags & qfpCONTACTPROPSFRICTIONLIMITS) ? props->friction1Softness : 0.0f,
                                   (flags & qfpCONTACTPROPSFRICTIONLIMITS) ? props->friction2Softness : 0.0f};
        for (int k = 0; k < 2; ++k) {
            QfpConstraintRow& row = friction[k];
            row.value = row.targetVelocity = row.stiffnessFraction = row.positionFraction = 0.0f;
            row.positionLower = row.positionUpper = 0.0f;
            row.velocityStart = QfV3Dot(contact->frictionLoad, t[k]) * start;
            row.softness = softness[k];
            row.velocityLower = -limits[k];
            row.velocityUpper = limits[k];
            QfpConstraintsSetRowJacobian(&row, &t[k], &leverA, &leverB, hasA, hasB);
            QfpConstraintsAddRow(block, &row);
        }
    }
    QfpConstraintsEndConstraint(block);
}
