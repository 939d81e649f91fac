/*
 * Creates, multiplies and classifies 4x3 matrices. Products go through a replaceable kernel held
 * in the matrix module. When the module's optimisation flag has the identity bit set, they skip
 * the kernel for identity operands. The result's flags are the intersection of the operands'
 * flags, and QfMatrixOptimize recomputes the normal, orthogonal and identity bits from
 * squared-error measures against tolerances.
 */
#include "graphics/core/maths/vector_ops.h"
#include "graphics/core/maths/matrix.h"

#include <cstring>

#include "graphics/core/maths/matrix_module.h"
#include "graphics/core/memory/memory.h"

namespace {

constexpr std::uint32_t kMatrixHint = 0x3000D;


// Identity short cuts in QfMatrixMultiply are taken only while the module's optimisation flags
// carry the identity bit.
bool ShortCutsOn() { return (QfMatrixModuleData()->optimisationFlags & qfMATRIXIDENTITY) != 0; }

} // namespace

QfMatrix* QfMatrixSetIdentity(QfMatrix* m) {
    std::memset(m, 0, sizeof(*m));
    m->right.x = 1.0f;
    m->up.y = 1.0f;
    m->at.z = 1.0f;
    m->flags = qfMATRIXORTHONORMAL | qfMATRIXIDENTITY;
    return m;
}

QfMatrix* QfMatrixCreate() {
    auto* m = static_cast<QfMatrix*>(QfFreeListEntryAlloc(QfMatrixModuleData()->freeList, kMatrixHint));
    if (m == nullptr) {
        return nullptr;
    }
    // A fresh matrix from the free list is always set to identity before it is returned.
    return QfMatrixSetIdentity(m);
}

std::int32_t QfMatrixDestroy(QfMatrix* matrix) {
    QfFreeListEntryFree(QfMatrixModuleData()->freeList, matrix);
    return 1;
}

QfMatrix* QfMatrixMultiplyDefault(QfMatrix* out, const QfMatrix* a, const QfMatrix* b) {
    // Multiplies a row vector by b's 3x3 part. The translation is added separately, for pos only.
    auto row = [b](const QfVector3& r) {
        return QfVector3{r.x * b->right.x + r.y * b->up.x + r.z * b->at.x,
                         r.x * b->right.y + r.y * b->up.y + r.z * b->at.y,
                         r.x * b->right.z + r.y * b->up.z + r.z * b->at.z};
    };
    const QfVector3 right = row(a->right);
    const QfVector3 up = row(a->up);
    const QfVector3 at = row(a->at);
    QfVector3 pos = row(a->pos);
    pos = {pos.x + b->pos.x, pos.y + b->pos.y, pos.z + b->pos.z};
    // All four rows are computed into locals before out is written, so this kernel tolerates out
    // aliasing a or b.
    out->right = right;
    out->up = up;
    out->at = at;
    out->pos = pos;
    return out;
}

QfMatrix* QfMatrixMultiply(QfMatrix* out, const QfMatrix* a, const QfMatrix* b) {
    if (ShortCutsOn()) {
        if (a->flags & qfMATRIXIDENTITY) {
            // The whole record is copied, flags included, so out takes b's flags rather than the
            // intersection.
            std::memmove(out, b, sizeof(QfMatrix));
            return out;
        }
        if (b->flags & qfMATRIXIDENTITY) {
            std::memmove(out, a, sizeof(QfMatrix));
            return out;
        }
    }
    // The flags are taken before the kernel runs, because out may alias a or b. For example, a
    // with 0x20003 and b with 0x00003 give 0x00003.
    const std::uint32_t flags = a->flags & b->flags;
    if (out == a || out == b) {
        // Replacement kernels may write out while still reading a and b.
        QfMatrix product = *out;
        QfMatrixModuleData()->multiply(&product, a, b);
        *out = product;
    } else {
        QfMatrixModuleData()->multiply(out, a, b);
    }
    out->flags = flags;
    return out;
}

std::int32_t QfMatrixSetMultiplyFunction(QfMatrixMultiplyFunc kernel) {
    // Null restores the default kernel.
    QfMatrixModuleData()->multiply = kernel ? kernel : QfMatrixMultiplyDefault;
    return 1;
}

float QfMatrixNormalError(const QfMatrix* m) {
    const float r = QfV3Dot(m->right, m->right) - 1.0f;
    const float u = QfV3Dot(m->up, m->up) - 1.0f;
    const float a = QfV3Dot(m->at, m->at) - 1.0f;
    // Sums the squared deviation of each axis's squared length from 1.
    return r * r + u * u + a * a;
}

float QfMatrixOrthogonalError(const QfMatrix* m) {
    const float ar = QfV3Dot(m->at, m->right);
    const float au = QfV3Dot(m->at, m->up);
    const float ru = QfV3Dot(m->right, m->up);
    return ar * ar + au * au + ru * ru;
}

float QfMatrixIdentityError(const QfMatrix* m) {
    const float rx = m->right.x - 1.0f;
    const float uy = m->up.y - 1.0f;
    const float az = m->at.z - 1.0f;
    return m->right.y * m->right.y + m->right.z * m->right.z + rx * rx + m->up.x * m->up.x +
           m->up.z * m->up.z + uy * uy + m->at.x * m->at.x + m->at.y * m->at.y + az * az +
           QfV3Dot(m->pos, m->pos);
}

QfMatrix* QfMatrixOptimize(QfMatrix* m, const QfMatrixTolerance* tolerance) {
    const QfMatrixTolerance* tol = tolerance ? tolerance : &QfMatrixModuleData()->tolerances;
    const bool normal = QfMatrixNormalError(m) <= tol->normal;
    const bool orthogonal = QfMatrixOrthogonalError(m) <= tol->orthogonal;
    // The three bits are cleared and then rebuilt, so a matrix that has drifted loses stale flags.
    // Identity needs normal and orthogonal as well.
    std::uint32_t flags = m->flags & ~(qfMATRIXORTHONORMAL | qfMATRIXIDENTITY);
    if (normal) flags |= qfMATRIXNORMAL;
    if (orthogonal) flags |= qfMATRIXORTHOGONAL;
    if (normal && orthogonal && QfMatrixIdentityError(m) <= tol->identity) {
        flags |= qfMATRIXIDENTITY;
    }
    m->flags = flags;
    return m;
}

QfMatrix* QfMatrixMarkGeneral(QfMatrix* m) {
    m->flags &= ~(qfMATRIXORTHONORMAL | qfMATRIXIDENTITY);
    return m;
}
