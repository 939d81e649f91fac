/*
 * Provides table-driven square roots, vector length and normalisation, the default transform
 * kernels and bounding boxes. The square-root functions read tables held in the vector module's
 * data, so the module must be open first. The public transform calls go through function pointers
 * in the same data. These hold the default kernels unless QfVectorSetTransformFunctions installs
 * others.
 */
#include "graphics/core/maths/vector.h"

#include "graphics/core/maths/fast_sqrt.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/maths/vector_module.h"

float QfFastSqrt(float x) { return QfSqrtFromTable(QfVectorModuleData()->sqrtTable, x); }

float QfFastInvSqrt(float x) { return QfInvSqrtFromTable(QfVectorModuleData()->reciprocalSqrtTable, x); }

static float LengthSquared(const QfVector3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }

float QfVector3Length(const QfVector3* v) { return QfFastSqrt(LengthSquared(v)); }

// Returns the length and scales by the reciprocal. A zero or negative length still writes out,
// then records a zero-vector error.
float QfVector3Normalize(QfVector3* out, const QfVector3* in) {
    const float s = LengthSquared(in);
    const float length = QfFastSqrt(s);
    const float k = QfFastInvSqrt(s);
    *out = {in->x * k, in->y * k, in->z * k};
    if (length <= 0.0f) {
        QfErrorRecord(qfPLUGINCORE, QfErrorMakeCode(qfERRZEROVECTOR, "Zero-length vector"));
    }
    return length;
}

// Returns the reciprocal factor, not the length, and records no error: for (3,4,0) it writes about
// (0.6,0.8,0) and answers about 0.2.
float QfVector3NormalizeFast(QfVector3* out, const QfVector3* in) {
    const float k = QfFastInvSqrt(LengthSquared(in));
    *out = {in->x * k, in->y * k, in->z * k};
    return k;
}

QfVector3* QfTransformPointDefault(QfVector3* out, const QfVector3* in, const QfMatrix* m) {
    // Copying in first lets out and in be the same vector. Adding pos makes points translate.
    const QfVector3 p = *in;
    out->x = p.x * m->right.x + p.y * m->up.x + p.z * m->at.x + m->pos.x;
    out->y = p.x * m->right.y + p.y * m->up.y + p.z * m->at.y + m->pos.y;
    out->z = p.x * m->right.z + p.y * m->up.z + p.z * m->at.z + m->pos.z;
    return out;
}

QfVector3* QfTransformPointsDefault(QfVector3* out, const QfVector3* in, std::int32_t count,
                                    const QfMatrix* m) {
    // A count of zero or less writes nothing and returns out.
    for (std::int32_t i = 0; i < count; ++i) {
        QfTransformPointDefault(&out[i], &in[i], m);
    }
    return out;
}

QfVector3* QfTransformVectorDefault(QfVector3* out, const QfVector3* in, const QfMatrix* m) {
    // Same sums as the point kernel without pos, so directions are rotated and scaled but never
    // translated.
    const QfVector3 v = *in;
    out->x = v.x * m->right.x + v.y * m->up.x + v.z * m->at.x;
    out->y = v.x * m->right.y + v.y * m->up.y + v.z * m->at.y;
    out->z = v.x * m->right.z + v.y * m->up.z + v.z * m->at.z;
    return out;
}

QfVector3* QfTransformVectorsDefault(QfVector3* out, const QfVector3* in, std::int32_t count,
                                     const QfMatrix* m) {
    for (std::int32_t i = 0; i < count; ++i) {
        QfTransformVectorDefault(&out[i], &in[i], m);
    }
    return out;
}

QfVector3* QfVector3TransformPoint(QfVector3* out, const QfVector3* in, const QfMatrix* matrix) {
    // Dispatches through the module's pointer, which is the default kernel unless replaced.
    return QfVectorModuleData()->transformPoint(out, in, matrix);
}

QfVector3* QfVector3TransformPoints(QfVector3* out, const QfVector3* in, std::int32_t count,
                                    const QfMatrix* matrix) {
    return QfVectorModuleData()->transformPoints(out, in, count, matrix);
}

QfVector3* QfVector3TransformVector(QfVector3* out, const QfVector3* in, const QfMatrix* matrix) {
    return QfVectorModuleData()->transformVector(out, in, matrix);
}

QfVector3* QfVector3TransformVectors(QfVector3* out, const QfVector3* in, std::int32_t count,
                                     const QfMatrix* matrix) {
    return QfVectorModuleData()->transformVectors(out, in, count, matrix);
}

std::int32_t QfVectorSetTransformFunctions(QfTransformPointFunc point, QfTransformPointsFunc points,
                                           QfTransformVectorFunc vector,
                                           QfTransformVectorsFunc vectors) {
    QfVectorModule* module = QfVectorModuleData();
    // Each null argument falls back on its own, so one kernel can be replaced while the others
    // stay default. The function answers 1 in every case.
    module->transformPoint = point ? point : QfTransformPointDefault;
    module->transformPoints = points ? points : QfTransformPointsDefault;
    module->transformVector = vector ? vector : QfTransformVectorDefault;
    module->transformVectors = vectors ? vectors : QfTransformVectorsDefault;
    return 1;
}

QfBBox* QfBBoxCalculate(QfBBox* box, const QfVector3* points, std::int32_t count) {
    if (count < 1 || points == nullptr) {
        // Nothing to enclose: the box keeps what it held.
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Bounding box of %d points", count));
        return nullptr;
    }
    // Seeding both corners with the first point makes a single point give a zero-size box. With
    // (1,5,2) and (3,0,2), maximum becomes (3,5,2) and minimum (1,0,2).
    QfBBox result{points[0], points[0]};
    for (std::int32_t i = 1; i < count; ++i) {
        const QfVector3& p = points[i];
        if (p.x < result.minimum.x) result.minimum.x = p.x;
        if (p.x > result.maximum.x) result.maximum.x = p.x;
        if (p.y < result.minimum.y) result.minimum.y = p.y;
        if (p.y > result.maximum.y) result.maximum.y = p.y;
        if (p.z < result.minimum.z) result.minimum.z = p.z;
        if (p.z > result.maximum.z) result.maximum.z = p.z;
    }
    *box = result;
    return box;
}
