// graphics/core/maths/ holds vectors, matrices, colours and the fast square
// root.
//
// The engine's 4x3 affine matrix: rows right, up, at and position, with
// classification flags that let products and inversions skip work. The record
// is shared byte for byte with the physics engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/core/maths/vector.h"

enum QfMatrixFlag : std::uint32_t {
    qfMATRIXNORMAL = 0x00001,     // every axis has unit length
    qfMATRIXORTHOGONAL = 0x00002, // the axes are perpendicular
    qfMATRIXORTHONORMAL = 0x00003,
    qfMATRIXIDENTITY = 0x20000,
};

// How a transforming operation combines its new transform with the matrix.
enum QfCombineOp : std::int32_t {
    qfCOMBINEREPLACE = 0,
    qfCOMBINEPRECONCAT = 1,  // the new transform applies first: new x matrix
    qfCOMBINEPOSTCONCAT = 2, // the new transform applies last: matrix x new
};

// Vectors are rows: p maps to p.x right + p.y up + p.z at + pos, so a x b
// applies a first.
struct QfMatrix {
    QfVector3 right;
    std::uint32_t flags;
    QfVector3 up;
    std::uint32_t pad1;
    QfVector3 at;
    std::uint32_t pad2;
    QfVector3 pos;
    std::uint32_t pad3;
};

static_assert(sizeof(QfMatrix) == 64);
static_assert(offsetof(QfMatrix, right) == 0);
static_assert(offsetof(QfMatrix, flags) == 12);
static_assert(offsetof(QfMatrix, up) == 16);
static_assert(offsetof(QfMatrix, at) == 32);
static_assert(offsetof(QfMatrix, pos) == 48);

struct QfMatrixTolerance {
    float normal;
    float orthogonal;
    float identity;
};

using QfMatrixMultiplyFunc = QfMatrix* (*)(QfMatrix* out, const QfMatrix* a, const QfMatrix* b);

QfMatrix* QfMatrixCreate();
std::int32_t QfMatrixDestroy(QfMatrix* matrix);

// out = a x b. out may be a or b: the product then goes through a temporary.
QfMatrix* QfMatrixMultiply(QfMatrix* out, const QfMatrix* a, const QfMatrix* b);
std::int32_t QfMatrixSetMultiplyFunction(QfMatrixMultiplyFunc kernel);
// The default kernel: writes the twelve elements, never the flags.
QfMatrix* QfMatrixMultiplyDefault(QfMatrix* out, const QfMatrix* a, const QfMatrix* b);

QfMatrix* QfMatrixOptimize(QfMatrix* matrix, const QfMatrixTolerance* tolerance);
QfMatrix* QfMatrixMarkGeneral(QfMatrix* matrix);
// Error measures behind the flags (also used by the frame-list reader).
float QfMatrixNormalError(const QfMatrix* matrix);
float QfMatrixOrthogonalError(const QfMatrix* matrix);
float QfMatrixIdentityError(const QfMatrix* matrix);
// Identity elements and flags 0x20003; pad words cleared.
QfMatrix* QfMatrixSetIdentity(QfMatrix* matrix);

QfMatrix* QfMatrixRotate(QfMatrix* matrix, const QfVector3* axis, float angle, std::int32_t combine);
QfMatrix* QfMatrixRotateCosSin(QfMatrix* matrix, const QfVector3* unitAxis, float oneMinusCos,
                               float sine, std::int32_t combine);
QfMatrix* QfMatrixScale(QfMatrix* matrix, const QfVector3* scale, std::int32_t combine);
QfMatrix* QfMatrixTranslate(QfMatrix* matrix, const QfVector3* translation, std::int32_t combine);
QfMatrix* QfMatrixTransform(QfMatrix* matrix, const QfMatrix* other, std::int32_t combine);

QfMatrix* QfMatrixInvert(QfMatrix* out, const QfMatrix* in);
QfMatrix* QfMatrixInvertGeneral(QfMatrix* out, const QfMatrix* in);
QfMatrix* QfMatrixOrthonormalize(QfMatrix* out, const QfMatrix* in);
float QfMatrixDeterminant(const QfMatrix* matrix);
