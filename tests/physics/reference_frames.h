// Test references written apart from the engine: the engine's row-vector
// frame of a quaternion (right is where (1, 0, 0) goes), normalising the
// quaternion first.
#pragma once

#include <cmath>

#include "graphics/core/maths/matrix.h"

namespace qfptest {

inline QfMatrix FrameOfQuaternion(float qx, float qy, float qz, float qw, QfVector3 pos) {
    const float n = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
    const float x = qx / n, y = qy / n, z = qz / n, w = qw / n;
    QfMatrix m{};
    m.right = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)};
    m.up = {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)};
    m.at = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
    m.pos = pos;
    m.flags = qfMATRIXORTHONORMAL;
    return m;
}

} // namespace qfptest
