// Keyframe scheme 1: a rotation quaternion and a translation per key,
// interpolated along the shorter arc (spherically, linearly when the two
// rotations are nearly equal).
#include <cmath>
#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/plugins/anim/anim_hierarchy.h"

namespace {

// Above this cosine the two rotations are taken as nearly equal and mixed linearly, since near a
// zero angle sin(theta) tends to zero and 1/sin(theta) would grow without bound.
constexpr float kSlerpCosineLimit = 0.999f;

// For unit quaternions this is the cosine of the arc between them, as Mix uses it; Subtract uses
// it on one quaternion as its squared length.
inline float Dot(const QfQuat& a, const QfQuat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// out = mix of (qa, ta) and (qb, tb) at u; qb is taken with its sign
// chosen for the shorter arc. Answers whether qb had to be negated.
bool Mix(QfAnimInterpFrame* out, const QfQuat& qa, const QfVector3& ta, const QfQuat& qb, const QfVector3& tb, float u) {
    // Translation is always mixed linearly, whatever the rotations do: ta.x = 2, tb.x = 6 and u =
    // 0.25 give 2 + 4 * 0.25 = 3.
    out->t.x = ta.x + (tb.x - ta.x) * u;
    out->t.y = ta.y + (tb.y - ta.y) * u;
    out->t.z = ta.z + (tb.z - ta.z) * u;
    QfQuat b = qb;
    float c = Dot(qa, b);
    // q and -q give the same rotation, so a negative cosine means the long way round; negating b
    // takes the short arc, e.g. c = -0.5 becomes 0.5.
    const bool flipped = c < 0.0f;
    if (flipped) {
        b = QfQuat{-b.x, -b.y, -b.z, -b.w};
        c = -c;
    }
    // Linear weights stay when c is at least 0.999; the result is then not renormalised, so it can
    // be slightly shorter than unit length.
    float wa = 1.0f - u;
    float wb = u;
    // Spherical weights sin((1-u)θ)/sinθ and sin(uθ)/sinθ: c = 0 gives θ = π/2, and u = 0.5 gives
    // both weights sin(π/4) ≈ 0.707, which keeps a unit result.
    if (c < kSlerpCosineLimit) {
        const float theta = std::acos(c);
        const float inverseSine = 1.0f / std::sin(theta);
        wa = std::sin((1.0f - u) * theta) * inverseSine;
        wb = std::sin(u * theta) * inverseSine;
    }
    out->q = QfQuat{wa * qa.x + wb * b.x, wa * qa.y + wb * b.y, wa * qa.z + wb * b.z, wa * qa.w + wb * b.w};
    return flipped;
}

}  // namespace

// Rotation from the quaternion by the unit-quaternion formula, so the orthonormal flag it sets
// holds only when q has unit length; the translation becomes pos.
void QfAnimKeyFrameToMatrix(QfMatrix* out, void* node) {
    const auto* frame = static_cast<const QfAnimInterpFrame*>(node);
    const float x = frame->q.x, y = frame->q.y, z = frame->q.z, w = frame->q.w;
    out->right = QfVector3{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)};
    out->up = QfVector3{2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x)};
    out->at = QfVector3{2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)};
    out->pos = frame->t;
    out->flags = qfMATRIXORTHONORMAL;
    out->pad1 = out->pad2 = out->pad3 = 0;
}

// The shared keys are never written: a key whose quaternion lies on the far
// side is negated in the result only.
void QfAnimKeyFrameInterpolate(void* out, void* firstKey, void* secondKey, float time, void*) {
    const auto* a = static_cast<const QfAnimKeyFrame*>(firstKey);
    const auto* b = static_cast<const QfAnimKeyFrame*>(secondKey);
    const float span = b->time - a->time;
    // Two keys at one time meet in a step: the first one holds until the
    // second takes over.
    const float u = span != 0.0f ? (time - a->time) / span : 0.0f;
    // Mix writes only q and t of the record, so the key pointers kept in the node record are left
    // as they were.
    Mix(static_cast<QfAnimInterpFrame*>(out), a->q, a->t, b->q, b->t, u);
}

// The mix goes into a local so out may be a or b itself. When b had to be negated for the short
// arc, b's own record is negated in place: it keeps the same rotation, and later blends against a
// no longer need the flip.
void QfAnimKeyFrameBlend(void* out, void* a, void* b, float factor) {
    auto* na = static_cast<QfAnimInterpFrame*>(a);
    auto* nb = static_cast<QfAnimInterpFrame*>(b);
    QfAnimInterpFrame result;
    if (Mix(&result, na->q, na->t, nb->q, nb->t, factor)) {
        nb->q = QfQuat{-nb->q.x, -nb->q.y, -nb->q.z, -nb->q.w};
    }
    auto* o = static_cast<QfAnimInterpFrame*>(out);
    o->q = result.q;
    o->t = result.t;
}

// Composes a then b: the quaternion part is the Hamilton product a.q * b.q, and the translations
// are simply summed, with b's translation not rotated by a.
void QfAnimKeyFrameAdd(void* out, void* a, void* b) {
    const auto* na = static_cast<const QfAnimInterpFrame*>(a);
    const auto* nb = static_cast<const QfAnimInterpFrame*>(b);
    auto* o = static_cast<QfAnimInterpFrame*>(out);
    const QfQuat p = na->q, q = nb->q;
    o->q = QfQuat{p.w * q.x + q.w * p.x + (p.y * q.z - p.z * q.y), p.w * q.y + q.w * p.y + (p.z * q.x - p.x * q.z),
                  p.w * q.z + q.w * p.z + (p.x * q.y - p.y * q.x), p.w * q.w - (p.x * q.x + p.y * q.y + p.z * q.z)};
    o->t = QfVector3{na->t.x + nb->t.x, na->t.y + nb->t.y, na->t.z + nb->t.z};
}

// Undoes Add with b as its first operand: the inverse of b's quaternion is its conjugate divided
// by its squared length, and n becomes inverse * n, so Add(b, x) followed by Subtract(·, b) gives
// back x's rotation.
void QfAnimKeyFrameSubtract(void* inOut, void* b) {
    auto* n = static_cast<QfAnimInterpFrame*>(inOut);
    const auto* nb = static_cast<const QfAnimInterpFrame*>(b);
    const float lengthSquared = Dot(nb->q, nb->q);
    // A zero rotation has no inverse: the node keeps its rotation.
    if (lengthSquared > 0.0f) {
        const float s = 1.0f / lengthSquared;
        QfAnimInterpFrame inverse{};
        inverse.q = QfQuat{-nb->q.x * s, -nb->q.y * s, -nb->q.z * s, nb->q.w * s};
        QfAnimInterpFrame result{};
        // The order matters: quaternion products do not commute, and inverse * n cancels a b that
        // was applied first.
        QfAnimKeyFrameAdd(&result, &inverse, n);
        n->q = result.q;
    }
    // The translation is subtracted even when the rotation could not be inverted.
    n->t = QfVector3{n->t.x - nb->t.x, n->t.y - nb->t.y, n->t.z - nb->t.z};
}

// Each key is 36 bytes in the stream: eight floats (time, quaternion x y z w, translation x y z)
// and then the byte offset of its previous key from the first key.
QfStream* QfAnimKeyFrameStreamRead(QfStream* stream, QfAnimation* animation) {
    auto* keys = static_cast<QfAnimKeyFrame*>(animation->keys);
    const auto count = static_cast<uint32_t>(animation->keyFrameCount);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t bytes[qfANIMKEYFRAMEFILEBYTES];
        if (!QfStreamRead32(stream, bytes, sizeof bytes)) return nullptr;
        float values[8];
        std::memcpy(values, bytes, sizeof values);
        const uint32_t offset = QfReadLittleEndian32(bytes + 32);
        // The offset must land on a key inside this animation before it becomes a pointer: 72
        // gives keys[2], while 40, or any offset at or past count * 36, is refused.
        if (offset % qfANIMKEYFRAMEFILEBYTES != 0 || offset / qfANIMKEYFRAMEFILEBYTES >= count) {
            QfErrorRecord(qfANIMPLUGINID, QfErrorMakeCode(qfERRANIMBADDATA, "Previous key %u", offset));
            return nullptr;
        }
        QfAnimKeyFrame& key = keys[i];
        key.time = values[0];
        key.q = QfQuat{values[1], values[2], values[3], values[4]};
        key.t = QfVector3{values[5], values[6], values[7]};
        key.previous = keys + offset / qfANIMKEYFRAMEFILEBYTES;
    }
    return stream;
}

// Writes the same 36-byte layout, turning each previous pointer back into a byte offset, e.g.
// keys[3] gives 108; it answers 0 at the first failed write.
int32_t QfAnimKeyFrameStreamWrite(QfStream* stream, const QfAnimation* animation) {
    const auto* keys = static_cast<const QfAnimKeyFrame*>(animation->keys);
    for (int32_t i = 0; i < animation->keyFrameCount; ++i) {
        const QfAnimKeyFrame& key = keys[i];
        const float values[8] = {key.time, key.q.x, key.q.y, key.q.z, key.q.w, key.t.x, key.t.y, key.t.z};
        const auto offset = static_cast<int32_t>((key.previous - keys) * qfANIMKEYFRAMEFILEBYTES);
        if (!QfStreamWriteReal32(stream, values, sizeof values) || !QfStreamWriteInt32(stream, &offset, 4)) return 0;
    }
    return 1;
}

// There is no header: the size is 36 bytes per key, e.g. 10 keys give 360.
int32_t QfAnimKeyFrameStreamGetSize(const QfAnimation* animation) {
    return animation->keyFrameCount * qfANIMKEYFRAMEFILEBYTES;
}
