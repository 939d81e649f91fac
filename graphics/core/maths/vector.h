// graphics/core/maths/ holds vectors, matrices, colours and the fast square
// root.
//
// 3D and 2D vectors, bounding boxes, table-driven square roots and the
// replaceable point and vector transform kernels.
#pragma once

#include <cstdint>

struct QfMatrix;

struct QfVector3 {
    float x, y, z;
};

struct QfVector2 {
    float x, y;
};

// Axis-aligned box: maximum corner first.
struct QfBBox {
    QfVector3 maximum;
    QfVector3 minimum;
};

// Kernel shapes. Each answers its output pointer. Callers keep out and in
// apart: kernels the driver installs may write out while still reading in
// (the default kernels happen to tolerate out == in).
using QfTransformPointFunc = QfVector3* (*)(QfVector3* out, const QfVector3* in,
                                            const QfMatrix* matrix);
using QfTransformPointsFunc = QfVector3* (*)(QfVector3* out, const QfVector3* in,
                                             std::int32_t count, const QfMatrix* matrix);
using QfTransformVectorFunc = QfTransformPointFunc;
using QfTransformVectorsFunc = QfTransformPointsFunc;

float QfFastSqrt(float x);
float QfFastInvSqrt(float x);

float QfVector3Length(const QfVector3* v);
float QfVector3Normalize(QfVector3* out, const QfVector3* in);
float QfVector3NormalizeFast(QfVector3* out, const QfVector3* in);

QfVector3* QfVector3TransformPoint(QfVector3* out, const QfVector3* in, const QfMatrix* matrix);
QfVector3* QfVector3TransformPoints(QfVector3* out, const QfVector3* in, std::int32_t count,
                                    const QfMatrix* matrix);
QfVector3* QfVector3TransformVector(QfVector3* out, const QfVector3* in, const QfMatrix* matrix);
QfVector3* QfVector3TransformVectors(QfVector3* out, const QfVector3* in, std::int32_t count,
                                     const QfMatrix* matrix);

// Installs the four kernels; a null argument restores that default kernel.
std::int32_t QfVectorSetTransformFunctions(QfTransformPointFunc point,
                                           QfTransformPointsFunc points,
                                           QfTransformVectorFunc vector,
                                           QfTransformVectorsFunc vectors);

// The default kernels: single precision, products summed in axis order.
QfVector3* QfTransformPointDefault(QfVector3* out, const QfVector3* in, const QfMatrix* matrix);
QfVector3* QfTransformPointsDefault(QfVector3* out, const QfVector3* in, std::int32_t count,
                                    const QfMatrix* matrix);
QfVector3* QfTransformVectorDefault(QfVector3* out, const QfVector3* in, const QfMatrix* matrix);
QfVector3* QfTransformVectorsDefault(QfVector3* out, const QfVector3* in, std::int32_t count,
                                     const QfMatrix* matrix);

// Both corners of box enclose the points; null (box untouched) for no points.
QfBBox* QfBBoxCalculate(QfBBox* box, const QfVector3* points, std::int32_t count);
