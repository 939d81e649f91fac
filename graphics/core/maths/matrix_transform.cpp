// Rotation, scaling, translation and combination of matrices.
#include <cmath>
#include <initializer_list>

#include "graphics/core/maths/vector_ops.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/maths/matrix.h"

namespace {

// Degrees to radians: a 90-degree angle becomes about 1.5708.
constexpr float kDegreesToRadians = 0.017453292f;

// Records the error for a combination type outside 0..2.
bool CombineValid(std::int32_t combine) {
    // The test treats the replace and post-concatenate values as the two ends of one contiguous
    // range.
    if (combine >= qfCOMBINEREPLACE && combine <= qfCOMBINEPOSTCONCAT) {
        return true;
    }
    QfErrorRecord(0, QfErrorMakeCode(qfERRBADENUM, "Invalid combination type"));
    return false;
}


// Puts the new transform in front of or behind the matrix. The product goes
// through the multiply, so identity short-cuts apply and aliasing is safe.
QfMatrix* Combine(QfMatrix* matrix, const QfMatrix* transform, std::int32_t combine) {
    if (combine == qfCOMBINEREPLACE) {
        *matrix = *transform;
    } else if (combine == qfCOMBINEPRECONCAT) {
        // The output pointer is also an operand here. Pre-concatenation passes transform first and
        // post-concatenation passes it last.
        QfMatrixMultiply(matrix, transform, matrix);
    } else {
        QfMatrixMultiply(matrix, matrix, transform);
    }
    return matrix;
}

} // namespace

QfMatrix* QfMatrixRotateCosSin(QfMatrix* matrix, const QfVector3* axis, float t, float s,
                               std::int32_t combine) {
    if (!CombineValid(combine)) {
        return nullptr;
    }
    const float x = axis->x, y = axis->y, z = axis->z;
    QfMatrix r{};
    // The rows form the axis-angle rotation with t = 1 - cos and s = sin. For axis (0,0,1) with t
    // = 1 and s = 1 (90 degrees), right becomes (0,1,0), up (-1,0,0) and at (0,0,1). The
    // orthonormal flag is set unconditionally, which matches the rows only for a unit-length axis.
    r.right = {1.0f - t * (1.0f - x * x), t * x * y + s * z, t * x * z - s * y};
    r.up = {t * x * y - s * z, 1.0f - t * (1.0f - y * y), t * y * z + s * x};
    r.at = {t * x * z + s * y, t * y * z - s * x, 1.0f - t * (1.0f - z * z)};
    r.pos = {0.0f, 0.0f, 0.0f};
    r.flags = qfMATRIXORTHONORMAL;
    return Combine(matrix, &r, combine);
}

// Checks combine first, normalises the axis with the fast reciprocal square root, then hands cos
// and sin form to QfMatrixRotateCosSin.
QfMatrix* QfMatrixRotate(QfMatrix* matrix, const QfVector3* axis, float angle, std::int32_t combine) {
    if (!CombineValid(combine)) {
        return nullptr;
    }
    QfVector3 unit;
    QfVector3NormalizeFast(&unit, axis);
    const float radians = angle * kDegreesToRadians;
    return QfMatrixRotateCosSin(matrix, &unit, 1.0f - std::cos(radians), std::sin(radians), combine);
}

QfMatrix* QfMatrixScale(QfMatrix* matrix, const QfVector3* s, std::int32_t combine) {
    if (!CombineValid(combine)) {
        return nullptr;
    }
    // Replace builds a pure scale with no translation. Pre-concatenation scales each axis row and
    // leaves pos. Post-concatenation scales every column, pos included. With s = (2,1,1),
    // post-concatenation doubles the x of pos and pre-concatenation does not.
    if (combine == qfCOMBINEREPLACE) {
        matrix->right = {s->x, 0.0f, 0.0f};
        matrix->up = {0.0f, s->y, 0.0f};
        matrix->at = {0.0f, 0.0f, s->z};
        matrix->pos = {0.0f, 0.0f, 0.0f};
    } else if (combine == qfCOMBINEPRECONCAT) {
        matrix->right = QfV3Scale(matrix->right, s->x);
        matrix->up = QfV3Scale(matrix->up, s->y);
        matrix->at = QfV3Scale(matrix->at, s->z);
    } else {
        for (QfVector3* row : {&matrix->right, &matrix->up, &matrix->at, &matrix->pos}) {
            *row = {row->x * s->x, row->y * s->y, row->z * s->z};
        }
    }
    // Any scale may break unit length or the identity, so both flags are cleared even for s =
    // (1,1,1).
    matrix->flags &= ~(qfMATRIXORTHONORMAL | qfMATRIXIDENTITY);
    return matrix;
}

QfMatrix* QfMatrixTranslate(QfMatrix* matrix, const QfVector3* v, std::int32_t combine) {
    if (!CombineValid(combine)) {
        return nullptr;
    }
    if (combine == qfCOMBINEREPLACE) {
        matrix->right = {1.0f, 0.0f, 0.0f};
        matrix->up = {0.0f, 1.0f, 0.0f};
        matrix->at = {0.0f, 0.0f, 1.0f};
        matrix->pos = *v;
        // Replace writes identity axes, so orthonormal is set. The identity flag is still cleared
        // below, even for a zero v.
        matrix->flags |= qfMATRIXORTHONORMAL;
    } else if (combine == qfCOMBINEPRECONCAT) {
        // Pre-concatenation moves along the matrix's own axes: v = (1,0,0) adds right to pos.
        // Post-concatenation adds v in the outer frame.
        const QfVector3 t =
            QfV3Add(QfV3Add(QfV3Scale(matrix->right, v->x), QfV3Scale(matrix->up, v->y)), QfV3Scale(matrix->at, v->z));
        matrix->pos = QfV3Add(matrix->pos, t);
    } else {
        matrix->pos = QfV3Add(matrix->pos, *v);
    }
    matrix->flags &= ~qfMATRIXIDENTITY;
    return matrix;
}

QfMatrix* QfMatrixTransform(QfMatrix* matrix, const QfMatrix* other, std::int32_t combine) {
    if (!CombineValid(combine)) {
        return nullptr;
    }
    return Combine(matrix, other, combine);
}
