#pragma once
// graphics/d3d9/device/ holds the driver's one device, its lifecycle, reset,
// modes, processor and transform kernels, camera update.
//
// The driver's transform kernels: x87 (extended-precision arithmetic on the
// x87 unit, rounded as its control word says), and two SSE sets that differ
// only in how they store each result. All accept out == in.
#include <cstdint>

#include "graphics/core/maths/matrix.h"

QfVector3* QfTransformPointX87(QfVector3* out, const QfVector3* in, const QfMatrix* matrix);
QfVector3* QfTransformPointsX87(QfVector3* out, const QfVector3* in, int32_t count,
                                const QfMatrix* matrix);
QfVector3* QfTransformVectorX87(QfVector3* out, const QfVector3* in, const QfMatrix* matrix);
QfVector3* QfTransformVectorsX87(QfVector3* out, const QfVector3* in, int32_t count,
                                 const QfMatrix* matrix);
// out = a x b on the twelve x, y, z words; flags and spare words untouched.
QfMatrix* QfMatrixMultiplyX87(QfMatrix* out, const QfMatrix* a, const QfMatrix* b);

QfVector3* QfD3D9TransformPointSSE(QfVector3* out, const QfVector3* in, const QfMatrix* matrix);
QfVector3* QfD3D9TransformPointsSSE(QfVector3* out, const QfVector3* in, int32_t count,
                                    const QfMatrix* matrix);
QfVector3* QfD3D9TransformVectorSSE(QfVector3* out, const QfVector3* in, const QfMatrix* matrix);
QfVector3* QfD3D9TransformVectorsSSE(QfVector3* out, const QfVector3* in, int32_t count,
                                     const QfMatrix* matrix);

QfVector3* QfD3D9TransformPointSSE2(QfVector3* out, const QfVector3* in, const QfMatrix* matrix);
QfVector3* QfD3D9TransformPointsSSE2(QfVector3* out, const QfVector3* in, int32_t count,
                                     const QfMatrix* matrix);
QfVector3* QfD3D9TransformVectorSSE2(QfVector3* out, const QfVector3* in, const QfMatrix* matrix);
QfVector3* QfD3D9TransformVectorsSSE2(QfVector3* out, const QfVector3* in, int32_t count,
                                      const QfMatrix* matrix);
