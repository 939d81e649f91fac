// The x87 kernel set: long double arithmetic runs on the x87 unit, so these
// round as the x87 control word's precision says (24 bits while the device
// runs).
#include "graphics/d3d9/device/transform_kernels.h"

namespace {

using Wide = long double;

inline void Point(QfVector3* out, const QfVector3* in, const QfMatrix* m) {
    const Wide x = in->x, y = in->y, z = in->z;
    const Wide rx = x * m->right.x + y * m->up.x + z * m->at.x + m->pos.x;
    const Wide ry = x * m->right.y + y * m->up.y + z * m->at.y + m->pos.y;
    const Wide rz = x * m->right.z + y * m->up.z + z * m->at.z + m->pos.z;
    out->x = static_cast<float>(rx);
    out->y = static_cast<float>(ry);
    out->z = static_cast<float>(rz);
}

inline void Vector(QfVector3* out, const QfVector3* in, const QfMatrix* m) {
    const Wide x = in->x, y = in->y, z = in->z;
    const Wide rx = x * m->right.x + y * m->up.x + z * m->at.x;
    const Wide ry = x * m->right.y + y * m->up.y + z * m->at.y;
    const Wide rz = x * m->right.z + y * m->up.z + z * m->at.z;
    out->x = static_cast<float>(rx);
    out->y = static_cast<float>(ry);
    out->z = static_cast<float>(rz);
}

}  // namespace

QfVector3* QfTransformPointX87(QfVector3* out, const QfVector3* in, const QfMatrix* matrix) {
    Point(out, in, matrix);
    return out;
}

QfVector3* QfTransformPointsX87(QfVector3* out, const QfVector3* in, int32_t count,
                                const QfMatrix* matrix) {
    for (int32_t i = 0; i < count; ++i) Point(out + i, in + i, matrix);
    return out;
}

QfVector3* QfTransformVectorX87(QfVector3* out, const QfVector3* in, const QfMatrix* matrix) {
    Vector(out, in, matrix);
    return out;
}

QfVector3* QfTransformVectorsX87(QfVector3* out, const QfVector3* in, int32_t count,
                                 const QfMatrix* matrix) {
    for (int32_t i = 0; i < count; ++i) Vector(out + i, in + i, matrix);
    return out;
}

QfMatrix* QfMatrixMultiplyX87(QfMatrix* out, const QfMatrix* a, const QfMatrix* b) {
    // Every element of a and b is read before out is written, so out may be
    // a or b.
    const QfVector3 rows[4] = {a->right, a->up, a->at, a->pos};
    const QfVector3 bRows[4] = {b->right, b->up, b->at, b->pos};
    QfVector3 result[4];
    for (int r = 0; r < 4; ++r) {
        const Wide x = rows[r].x, y = rows[r].y, z = rows[r].z;
        Wide rx = x * bRows[0].x + y * bRows[1].x + z * bRows[2].x;
        Wide ry = x * bRows[0].y + y * bRows[1].y + z * bRows[2].y;
        Wide rz = x * bRows[0].z + y * bRows[1].z + z * bRows[2].z;
        // Only the position row takes b's position (0 times an infinite
        // position would put NaN into the rotation rows).
        if (r == 3) {
            rx += bRows[3].x;
            ry += bRows[3].y;
            rz += bRows[3].z;
        }
        result[r].x = static_cast<float>(rx);
        result[r].y = static_cast<float>(ry);
        result[r].z = static_cast<float>(rz);
    }
    out->right = result[0];
    out->up = result[1];
    out->at = result[2];
    out->pos = result[3];
    return out;
}
