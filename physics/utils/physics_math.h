// The physics engine's small library of vector, box, sphere, 3x3 and
// polynomial functions, shared by the volumes, the mass-property code, the
// narrow phase, the constraint rows and the pipeline. Single precision
// throughout. 3x3 matrices are 9 floats, row after row; frames are the
// graphics engine's 4x3 matrices (rows right, up, at, position).
#pragma once

#include <cstdint>

#include "graphics/core/maths/matrix.h"
#include "graphics/core/maths/vector.h"
#include "graphics/plugins/anim/quaternion.h"

// The smallest normal float: the engine's guard against division by (almost) 0.
inline constexpr float qfpMATHTINY = 1.1754944e-38f;
// The largest float: "no value" for sentinels and unbounded answers.
inline constexpr float qfpMATHHUGE = 3.4028235e38f;

// Axis-aligned box: upper corner then lower corner, each in a 16-byte slot.
struct alignas(16) QfpBoundingBox {
    QfVector3 upper;
    float upperPad;
    QfVector3 lower;
    float lowerPad;
};

struct QfpSphere {
    QfVector3 centre;
    float radius;
};

// Principal moments of inertia and the quaternion of the principal axes: the
// inertia tensor is R diag(moments) R^T with R the rotation of axes. Volumes
// fill it per unit mass.
struct QfpMassProps {
    QfVector3 moments;
    QfQuat axes;
};

// out = v / |v|, answering |v|; for |v|^2 at or below qfpMATHTINY out is
// (0, 0, 1) and |v|^2 is answered. out may be v.
float QfpMathNormalize(QfVector3* out, const QfVector3* v);
// A vector perpendicular to v: with i the axis of v's smallest component
// (ties to the earlier axis), out[i] = 0, out[i+1] = v[i+2], out[i+2] =
// -v[i+1]. Not normalised. Answers out; out must not be v.
QfVector3* QfpMathPerpendicular(QfVector3* out, const QfVector3* v);
// 0, 1 or 2: the axis of largest magnitude; x only when strictly larger than
// both others, else y when strictly larger than z.
std::int32_t QfpMathLargestAxis(const QfVector3* v);

QfpBoundingBox* QfpMathBoxUnion(QfpBoundingBox* out, const QfpBoundingBox* a, const QfpBoundingBox* b);
// Grows box to hold point; answers box.
QfpBoundingBox* QfpMathBoxAddPoint(QfpBoundingBox* box, const QfVector3* point);
QfpSphere* QfpMathBoxToSphere(QfpSphere* out, const QfpBoundingBox* box);
// The smallest growth of sphere that holds point (a copy when it already
// does). out may be sphere.
QfpSphere* QfpMathSphereAddPoint(QfpSphere* out, const QfpSphere* sphere, const QfVector3* point);
// The box swept by a sphere of radius moving from start to end.
QfpBoundingBox* QfpMathSweptSphereBox(QfpBoundingBox* out, const QfVector3* start,
                                      const QfVector3* end, float radius);
// The box around box carried by frame (or by its inverse). out may be box.
QfpBoundingBox* QfpMathTransformBox(QfpBoundingBox* out, const QfpBoundingBox* box, const QfMatrix* frame);
QfpBoundingBox* QfpMathInverseTransformBox(QfpBoundingBox* out, const QfpBoundingBox* box,
                                           const QfMatrix* frame);

// out = R diag(moments) R^T, the tensor of a principal record. Answers out.
float* QfpMathInertiaFromPrincipal(float out[9], const QfpMassProps* principal);
// Columns i and j of m become c col_i - s col_j and c col_j + s col_i.
void QfpMathRotateColumns(float m[9], std::int32_t i, std::int32_t j, float c, float s);
// Cyclic Jacobi on the symmetric matrix a, diagonalised in place; vectors is
// set to the identity first and receives the eigenvectors as columns
// (a_original = vectors diag(a) vectors^T). Sweeps go on while the sum of
// squares of the off-diagonal entries exceeds threshold^2. Answers the sweeps
// left: 0 means it did not converge.
std::int32_t QfpMathJacobiEigen(float a[9], float vectors[9], std::int32_t sweeps, float threshold);
// The principal moments and axes of a symmetric inertia tensor (25 sweeps,
// threshold 1e-6). Answers 1, or 0 (out untouched) when Jacobi does not
// converge.
std::int32_t QfpMathPrincipalAxes(QfpMassProps* out, const float tensor[9]);

// Polynomials are coefficient arrays from the leading coefficient down to
// the constant term: c[0] x^n + c[1] x^(n-1) + ... + c[n].
// A root of the polynomial inside [a, b] where fa = f(a) and fb = f(b) differ
// in sign: bisection guarded Newton, at most 23 iterations, until the squared
// step is below 1.44e-14 x^2. derivative holds the degree - 1 coefficients
// of f'. Answers the midpoint at once when a > b or fa fb >= 0.
float QfpMathPolyRootRefine(float a, float b, float fa, float fb, std::int32_t degree,
                            const float* coefficients, const float* derivative);
// The highest degree QfpMathPolyRoots takes.
inline constexpr std::int32_t qfpMATHPOLYMAXDEGREE = 16;
// Writes the real roots of the polynomial inside [start, end] to roots in
// increasing order and answers their count (at most degree). coefficients
// holds degree + 1 values followed by room for the derivatives, written
// here: (degree + 1) (degree + 2) / 2 - 1 floats in all. Leading zero
// coefficients are dropped. A degree above qfpMATHPOLYMAXDEGREE answers 0.
std::int32_t QfpMathPolyRoots(float* roots, float start, float end, std::int32_t degree,
                              float* coefficients);
