#pragma once
// graphics/core/maths/ holds vectors, matrices, colours and the fast square
// root.
//
// Small single-precision vector operations shared by the maths, frame and
// camera code. Each product and sum is evaluated in the order written.
#include "graphics/core/maths/vector.h"

inline QfVector3 QfV3Add(const QfVector3& a, const QfVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline QfVector3 QfV3Sub(const QfVector3& a, const QfVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline QfVector3 QfV3Scale(const QfVector3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline QfVector3 QfV3Negate(const QfVector3& a) { return {-a.x, -a.y, -a.z}; }
inline float QfV3Dot(const QfVector3& a, const QfVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline QfVector3 QfV3Cross(const QfVector3& a, const QfVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
