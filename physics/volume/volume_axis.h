// A vector's component by axis number (0 x, 1 y, 2 z), for the classes
// whose algorithms loop over the axes.
#pragma once

#include <cstdint>

#include "graphics/core/maths/matrix.h"
#include "graphics/core/maths/vector.h"

inline float QfpAxisGet(const QfVector3& v, std::int32_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

inline void QfpAxisSet(QfVector3* v, std::int32_t axis, float value) {
    (axis == 0 ? v->x : axis == 1 ? v->y : v->z) = value;
}

inline QfVector3 QfpAxisUnit(std::int32_t axis, float sign) {
    QfVector3 e{0.0f, 0.0f, 0.0f};
    QfpAxisSet(&e, axis, sign);
    return e;
}

// The row of frame that is its axis number axis (right, up, at).
inline const QfVector3& QfpFrameAxis(const QfMatrix* frame, std::int32_t axis) {
    return axis == 0 ? frame->right : axis == 1 ? frame->up : frame->at;
}
