// Inversion, determinant and orthonormalisation of matrices.
#include <cmath>

#include "graphics/core/maths/vector_ops.h"
#include "graphics/core/maths/matrix_module.h"
#include "graphics/core/maths/matrix.h"

namespace {




// Normalises with the fast reciprocal square root; answers the factor used
// (0 for a zero-length vector).
float NormalizeKeep(QfVector3* v) {
    const float k = QfFastInvSqrt(QfV3Dot(*v, *v));
    *v = QfV3Scale(*v, k);
    return k;
}

} // namespace

float QfMatrixDeterminant(const QfMatrix* m) { return QfV3Dot(m->right, QfV3Cross(m->up, m->at)); }

QfMatrix* QfMatrixInvertGeneral(QfMatrix* out, const QfMatrix* in) {
    // The rows of the inverse's columns are the cofactor vectors.
    const QfVector3 c0 = QfV3Cross(in->up, in->at);
    const QfVector3 c1 = QfV3Cross(in->at, in->right);
    const QfVector3 c2 = QfV3Cross(in->right, in->up);
    const float det = QfV3Dot(in->right, c0);
    QfMatrix inv{};
    inv.right = {c0.x, c1.x, c2.x};
    inv.up = {c0.y, c1.y, c2.y};
    inv.at = {c0.z, c1.z, c2.z};
    // A singular matrix keeps its cofactors undivided; comparing with 0.0f also
    // catches a determinant of -0.0.
    if (det != 0.0f) {
        const float k = 1.0f / det;
        inv.right = QfV3Scale(inv.right, k);
        inv.up = QfV3Scale(inv.up, k);
        inv.at = QfV3Scale(inv.at, k);
    }
    const QfVector3 p = in->pos;
    inv.pos = {-(p.x * inv.right.x + p.y * inv.up.x + p.z * inv.at.x),
               -(p.x * inv.right.y + p.y * inv.up.y + p.z * inv.at.y),
               -(p.x * inv.right.z + p.y * inv.up.z + p.z * inv.at.z)};
    inv.flags = 0;
    inv.pad1 = in->pad1;
    inv.pad2 = in->pad2;
    inv.pad3 = in->pad3;
    *out = inv;
    return out;
}

QfMatrix* QfMatrixInvert(QfMatrix* out, const QfMatrix* in) {
    if ((QfMatrixModuleData()->optimisationFlags & qfMATRIXIDENTITY) && (in->flags & qfMATRIXIDENTITY)) {
        *out = *in;
        return out;
    }
    if ((in->flags & qfMATRIXORTHONORMAL) == qfMATRIXORTHONORMAL) {
        // Orthonormal: the inverse rotation is the transpose.
        QfMatrix inv = *in;
        inv.right = {in->right.x, in->up.x, in->at.x};
        inv.up = {in->right.y, in->up.y, in->at.y};
        inv.at = {in->right.z, in->up.z, in->at.z};
        const QfVector3 p = in->pos;
        inv.pos = {-QfV3Dot(p, in->right), -QfV3Dot(p, in->up), -QfV3Dot(p, in->at)};
        inv.flags = qfMATRIXORTHONORMAL;
        *out = inv;
        return out;
    }
    return QfMatrixInvertGeneral(out, in);
}

QfMatrix* QfMatrixOrthonormalize(QfMatrix* out, const QfMatrix* in) {
    QfVector3 right = in->right, up = in->up, at = in->at;
    const float kr = NormalizeKeep(&right);
    const float ku = NormalizeKeep(&up);
    const float ka = NormalizeKeep(&at);

    // Keep the pair of axes that is closest to perpendicular (or the pair
    // that excludes a zero-length axis) and rebuild the third from it.
    QfVector3* first;
    QfVector3* second;
    QfVector3* third;
    auto keep = [&](QfVector3* a, QfVector3* b, QfVector3* c) {
        first = a;
        second = b;
        third = c;
    };
    if (!(kr > 0.0f)) {
        keep(&up, &at, &right);
    } else if (!(ku > 0.0f)) {
        keep(&at, &right, &up);
    } else if (!(ka > 0.0f)) {
        keep(&right, &up, &at);
    } else {
        const float u = std::fabs(QfV3Dot(at, up));
        const float r = std::fabs(QfV3Dot(at, right));
        const float v = std::fabs(QfV3Dot(up, right));
        if (u < r && u < v) {
            keep(&up, &at, &right);
        } else if (u < r) {
            keep(&right, &up, &at);
        } else if (v > r) {
            keep(&at, &right, &up);
        } else {
            keep(&right, &up, &at);
        }
    }
    *third = QfV3Cross(*first, *second);
    NormalizeKeep(third);
    *second = QfV3Cross(*third, *first);
    NormalizeKeep(second);

    const std::uint32_t flags = (out->flags & ~qfMATRIXIDENTITY) | qfMATRIXORTHONORMAL;
    const QfVector3 pos = in->pos;
    out->right = right;
    out->up = up;
    out->at = at;
    out->pos = pos;
    out->flags = flags;
    return out;
}
