// The contacts of one pair of parts: one contact per candidate, merged so
// that edge and vertex contacts a deeper face contact covers are dropped and
// contacts on nearly the same plane become one record of at most four
// points; then the contact links of ends that ask for them.
#include <cmath>

#include "graphics/core/maths/vector_ops.h"
#include "physics/contact/general_primitive.h"

namespace {

// Per-candidate contacts one run merges at most; candidates beyond are
// counted as dropped.
constexpr std::int32_t kRunContacts = 64;

float Taxicab(const QfVector3& a, const QfVector3& b) {
    return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
}

// Writes src to the slot, keeping the slot's force record.
void Place(QfpContact* slot, const QfpContact& src) {
    QfpForceRecord* force = slot->force;
    *slot = src;
    slot->force = force;
    slot->mergeLink = nullptr;
    slot->next = nullptr;
}

// Drops the vertex and edge contacts a deeper face contact on the same
// feature covers: same feature id on one end, face on the other.
void RemoveCovered(QfpContact* contacts, std::int32_t count, bool byA, float worldScale) {
    for (std::int32_t f = 0; f < count; ++f) {
        const QfpContact& face = contacts[f];
        if (face.pointCount == 0) continue;
        const std::uint8_t faceDimension = byA ? face.featureDimensionB : face.featureDimensionA;
        if (faceDimension != qfpFEATUREFACE) continue;
        const std::uint32_t id = byA ? face.points[0].featureA : face.points[0].featureB;
        for (std::int32_t o = 0; o < count; ++o) {
            QfpContact& other = contacts[o];
            if (o == f || other.pointCount == 0) continue;
            if ((byA ? other.points[0].featureA : other.points[0].featureB) != id) continue;
            const std::uint8_t d = byA ? other.featureDimensionB : other.featureDimensionA;
            if (d == qfpFEATUREFACE) continue;
            if (face.points[0].depth < other.points[0].depth &&
                QfpGeneralPrimitiveCovers(&face, &other, worldScale)) {
                other.pointCount = 0;
            }
        }
    }
}

QfVector3 WeightedNormal(const QfpContact* first) {
    QfVector3 sum{0.0f, 0.0f, 0.0f};
    for (const QfpContact* c = first; c != nullptr; c = c->mergeLink) {
        sum = QfV3Add(sum, QfV3Scale(c->normal, static_cast<float>(c->pointCount)));
    }
    QfVector3 n;
    QfpMathNormalize(&n, &sum);
    return n;
}

// A cluster of more than four points: the extremes along two axes across
// the normal, through the mean and the deepest point.
void Extremes(QfpContact* out, const QfpContact* first, float worldScale) {
    QfpContactPoint all[kRunContacts * qfpCONTACTPOINTS];
    std::int32_t n = 0;
    for (const QfpContact* c = first; c != nullptr; c = c->mergeLink) {
        for (std::int32_t i = 0; i < c->pointCount && n < kRunContacts * qfpCONTACTPOINTS; ++i) {
            all[n++] = c->points[i];
        }
    }
    QfVector3 mean{0.0f, 0.0f, 0.0f};
    std::int32_t deepest = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        mean = QfV3Add(mean, all[i].position);
        if (all[i].depth < all[deepest].depth) deepest = i;
    }
    mean = QfV3Scale(mean, 1.0f / static_cast<float>(n));
    const QfVector3 normal = WeightedNormal(first);
    QfVector3 u = QfV3Sub(mean, all[deepest].position);
    if (Taxicab(mean, all[deepest].position) <= qfpMATHTINY) u = {1.0f, 0.0f, 0.0f};
    const QfVector3 v = QfV3Cross(normal, u);
    const QfVector3 axes[4] = {u, v, QfV3Negate(u), QfV3Negate(v)};
    const float near = 0.001f * worldScale;
    out->pointCount = 0;
    for (const QfVector3& axis : axes) {
        std::int32_t best = -1;
        for (std::int32_t i = 0; i < n; ++i) {
            if (best < 0 || QfV3Dot(all[i].position, axis) > QfV3Dot(all[best].position, axis)) best = i;
        }
        bool taken = false;
        for (std::int32_t j = 0; j < out->pointCount; ++j) {
            taken = taken || Taxicab(out->points[j].position, all[best].position) <= near;
        }
        if (!taken) out->points[out->pointCount++] = all[best];
    }
    out->normal = normal;
}

// Triangle edge flags: bit 0 one-sided.
constexpr std::uint16_t kOneSided = 0x01;

bool OneSidedTriangle(const QfpPrimitivePair& candidate) {
    const auto oneSided = [](const QfpPrimitiveSide& side) {
        return (side.classFlags & qfpVOLUMECLASSTRIANGLE) != 0 && (side.edgeFlags & kOneSided) != 0;
    };
    return oneSided(candidate.a) || oneSided(candidate.b);
}

// A one-sided triangle seen from behind gives a contact that pushes the
// other end through it to its front. When a face on the same plane meets
// that end from the side it is on (the reversed twin of a wall meant to
// block both ways), the two contacts would push against each other at the
// same depth and the end could be pulled through: the back face gives way.
void DropBackFaces(QfpContact* contacts, const bool* fromBehind, std::int32_t count, float worldScale) {
    const float near = 0.01f * worldScale;
    for (std::int32_t b = 0; b < count; ++b) {
        if (!fromBehind[b]) continue;
        const QfpContact& back = contacts[b];
        for (std::int32_t f = 0; f < count; ++f) {
            const QfpContact& front = contacts[f];
            if (fromBehind[f] || front.pointCount == 0) continue;
            if (QfV3Dot(back.normal, front.normal) >= -0.99f) continue;
            const QfVector3 d = QfV3Sub(back.points[0].position, front.points[0].position);
            if (std::fabs(QfV3Dot(d, front.normal)) > near) continue;
            contacts[b].pointCount = 0;
            break;
        }
    }
}

// Whether one end of every contact chained from head touches with one
// point of the same primitive (a sphere's lowest point, a corner) while
// the other end's primitives differ: the contacts are then that one point
// seen from several triangles of a plane, clamped onto those it is not
// over.
bool OnePointOfOneEnd(const QfpContact* head) {
    bool a = true, b = true, othersA = false, othersB = false;
    for (const QfpContact* c = head; c != nullptr; c = c->mergeLink) {
        const QfpContactPoint& p = c->points[0];
        const QfpContactPoint& first = head->points[0];
        a = a && c->pointCount == 1 && c->featureDimensionA == qfpFEATUREVERTEX && p.featureA == first.featureA;
        b = b && c->pointCount == 1 && c->featureDimensionB == qfpFEATUREVERTEX && p.featureB == first.featureB;
        othersA = othersA || p.featureA != first.featureA;
        othersB = othersB || p.featureB != first.featureB;
    }
    return (a && othersB) || (b && othersA);
}

float Deepest(const QfpContact& c) {
    float deepest = c.points[0].depth;
    for (std::int32_t i = 1; i < c.pointCount; ++i) deepest = std::fmin(deepest, c.points[i].depth);
    return deepest;
}

} // namespace


bool QfpGeneralPrimitiveCovers(const QfpContact* face, const QfpContact* other, float worldScale) {
    const float offset = QfV3Dot(face->normal, QfV3Sub(other->points[0].position, face->points[0].position));
    const float deeper = std::fmax(std::fabs(face->points[0].depth), std::fabs(other->points[0].depth));
    return std::fabs(offset) < 0.5f * deeper + 0.1f * worldScale;
}

std::int32_t QfpGeneralPrimitiveMergeContacts(QfpContact* contacts, std::int32_t count, std::uint32_t options,
                                              QfpContact* out, std::int32_t room, float worldScale,
                                              std::uint32_t* dropped) {
    if (count <= 0 || room <= 0) return 0;
    if (count == 1) {
        if (contacts[0].pointCount == 0) return 0;
        Place(&out[0], contacts[0]);
        return 1;
    }
    if (options & qfpBATCHREMOVECOVERED) {
        RemoveCovered(contacts, count, true, worldScale);
        RemoveCovered(contacts, count, false, worldScale);
    }
    std::int32_t alive = 0, last = -1;
    for (std::int32_t i = 0; i < count; ++i) {
        if (contacts[i].pointCount > 0) {
            ++alive;
            last = i;
        }
    }
    if (alive == 0) return 0;
    if (alive == 1) {
        Place(&out[0], contacts[last]);
        return 1;
    }

    // Clusters of nearly the same plane, each chained through mergeLink from
    // its first contact.
    QfpContact* first[kRunContacts];
    QfpContact* tail[kRunContacts];
    std::int32_t clusters = 0;
    const float near = 0.01f * worldScale;
    for (std::int32_t i = 0; i < count; ++i) {
        QfpContact* c = &contacts[i];
        if (c->pointCount == 0) continue;
        c->mergeLink = nullptr;
        std::int32_t k = 0;
        for (; k < clusters; ++k) {
            const QfpContact* f = first[k];
            if (QfV3Dot(c->normal, f->normal) <= 0.99f) continue;
            const QfVector3 d = QfV3Sub(c->points[0].position, f->points[0].position);
            if (std::fabs(QfV3Dot(d, c->normal)) <= near || std::fabs(QfV3Dot(d, f->normal)) <= near) break;
        }
        if (k < clusters) {
            tail[k]->mergeLink = c;
            tail[k] = c;
        } else if (clusters < room && clusters < kRunContacts) {
            first[clusters] = tail[clusters] = c;
            ++clusters;
        } else if (dropped != nullptr) {
            ++*dropped;
        }
    }

    for (std::int32_t k = 0; k < clusters; ++k) {
        const QfpContact* head = first[k];
        std::int32_t points = 0, members = 0;
        for (const QfpContact* c = head; c != nullptr; c = c->mergeLink) {
            points += c->pointCount;
            ++members;
        }
        QfpContact merged = *head;
        if (members > 1 && OnePointOfOneEnd(head)) {
            // Only the deepest is where the point is: the others, at the
            // edges of triangles it is not over, would stop a ball rolling
            // over their seams as if they were steps.
            for (const QfpContact* c = head->mergeLink; c != nullptr; c = c->mergeLink) {
                if (Deepest(*c) < Deepest(merged)) merged = *c;
            }
        } else if (members > 1 && points <= qfpCONTACTPOINTS) {
            const float close = 0.001f * worldScale;
            for (const QfpContact* c = head->mergeLink; c != nullptr; c = c->mergeLink) {
                for (std::int32_t i = 0; i < c->pointCount; ++i) {
                    bool there = false;
                    for (std::int32_t j = 0; j < merged.pointCount; ++j) {
                        there = there || Taxicab(merged.points[j].position, c->points[i].position) <= close;
                    }
                    if (!there) merged.points[merged.pointCount++] = c->points[i];
                }
            }
            merged.normal = WeightedNormal(head);
        } else if (members > 1) {
            Extremes(&merged, head, worldScale);
        }
        Place(&out[k], merged);
    }
    return clusters;
}

std::int32_t QfpGeneralPrimitiveContactsForPair(QfpBatch* batch, QfpPrimitivePair* candidates, std::int32_t count,
                                                QfpContact* out, std::int32_t room) {
    if (count <= 0) return 0;
    auto objectOf = [](const QfpRef& end) -> QfpObj* {
        return end.part == qfpREFSTATIC ? nullptr : static_cast<QfpObj*>(end.pointer);
    };
    QfpObj* objectA = objectOf(candidates[0].a.end);
    QfpObj* objectB = objectOf(candidates[0].b.end);
    const std::uint32_t flagsA = objectA != nullptr ? objectA->flags : 0;
    const std::uint32_t flagsB = objectB != nullptr ? objectB->flags : 0;

    std::int32_t written = 0;
    if (((flagsA | flagsB) & qfpOBJNOCONTACTS) == 0 && room > 0) {
        QfpContact built[kRunContacts];
        bool fromBehind[kRunContacts];
        std::int32_t n = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            if (n >= kRunContacts) {
                batch->drops.contacts += static_cast<std::uint32_t>(count - i);
                break;
            }
            built[n].force = nullptr;
            if (QfpGeneralPrimitiveBuildContact(&candidates[i], batch->margin, &built[n], &batch->drops)) {
                // A one-sided face pushes along its own normal even when the
                // other end was found on its back side.
                fromBehind[n] =
                    OneSidedTriangle(candidates[i]) && QfV3Dot(built[n].normal, candidates[i].normal) < 0.0f;
                ++n;
            }
        }
        DropBackFaces(built, fromBehind, n, batch->worldScale);
        written = QfpGeneralPrimitiveMergeContacts(built, n, batch->options, out, room, batch->worldScale,
                                                   &batch->drops.contacts);
    }

    // Contact links: one per merged contact, or one without a contact.
    const QfpRef ends[2] = {candidates[0].a.end, candidates[0].b.end};
    QfpObj* objects[2] = {objectA, objectB};
    for (std::int32_t e = 0; e < 2; ++e) {
        QfpObj* object = objects[e];
        if (object == nullptr || (object->flags & qfpOBJREPORTPAIRS) == 0) continue;
        const QfpRef& other = ends[1 - e];
        const std::int32_t links = written > 0 ? written : 1;
        for (std::int32_t i = 0; i < links; ++i) {
            if (batch->links == nullptr || batch->linkCount >= batch->linkCapacity) {
                batch->drops.links += static_cast<std::uint32_t>(links - i);
                break;
            }
            QfpContactLink* link = &batch->links[batch->linkCount++];
            *link = {object, other.pointer, other.part, written > 0 ? &out[i] : nullptr, object->reports};
            object->reports = link;
        }
    }
    return written;
}
