/*
 * Checks the D3DX math helpers and the D3DX buffer. It covers matrix products and transposes,
 * including output that aliases an input, row-vector transforms of normals and points, and the
 * reference counts of a buffer as they show in the live-object count.
 */
#include "platform/d3d9/d3dx9.h"

#include <gtest/gtest.h>

#include "platform/d3d9/resources/object.h"

namespace {

// Row-major from start: Numbered(1) has row 0 = 1, 2, 3, 4, and Numbered(-3) has column 2 = -1, 3,
// 7, 11.
D3DXMATRIX Numbered(float start) {
    D3DXMATRIX m;
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = start + static_cast<float>(i);
    return m;
}

TEST(D3DX9Math, MultiplyAndTranspose) {
    const D3DXMATRIX a = Numbered(1.0f), b = Numbered(-3.0f);
    D3DXMATRIX ab;
    D3DXMatrixMultiply(&ab, &a, &b);
    // Row 0 of a times column 2 of b.
    EXPECT_FLOAT_EQ(ab._13, 1 * -1 + 2 * 3 + 3 * 7 + 4 * 11);
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &ab);
    EXPECT_FLOAT_EQ(t._31, ab._13);
    D3DXMATRIX mt;
    // The product of a and b, transposed, matches t element by element.
    D3DXMatrixMultiplyTranspose(&mt, &a, &b);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(mt.m[i / 4][i % 4], t.m[i / 4][i % 4]);
    // In place.
    D3DXMATRIX c = a;
    // The output is also the first input here, so the product must not overwrite a while it still
    // reads it.
    D3DXMatrixMultiply(&c, &c, &b);
    EXPECT_FLOAT_EQ(c._13, ab._13);
    D3DXMatrixTranspose(&c, &c);
    EXPECT_FLOAT_EQ(c._31, ab._13);
}

TEST(D3DX9Math, RowVectorTransforms) {
    D3DXMATRIX m;
    // Scale by 2, translate by (10, 20, 30).
    m._11 = m._22 = m._33 = 2.0f;
    m._44 = 1.0f;
    m._41 = 10.0f;
    m._42 = 20.0f;
    m._43 = 30.0f;
    const D3DXVECTOR3 v(1.0f, 2.0f, 3.0f);
    D3DXVECTOR3 n, p;
    // A normal ignores the translation row: (1, 2, 3) scaled by 2 is (2, 4, 6).
    D3DXVec3TransformNormal(&n, &v, &m);
    EXPECT_FLOAT_EQ(n.x, 2.0f);
    EXPECT_FLOAT_EQ(n.z, 6.0f);
    // A point adds the translation, giving (12, 24, 36) with w = 1.
    D3DXVec3TransformCoord(&p, &v, &m);
    EXPECT_FLOAT_EQ(p.x, 12.0f);
    EXPECT_FLOAT_EQ(p.y, 24.0f);
    m._44 = 2.0f;  // w divides
    D3DXVec3TransformCoord(&p, &v, &m);
    // With _44 = 2, w is 2, so x is 12 / 2 = 6.
    EXPECT_FLOAT_EQ(p.x, 6.0f);
}

TEST(D3DX9Buffer, HoldsBytesWithARealCount) {
    ID3DXBuffer* buffer = nullptr;
    ASSERT_EQ(D3DXCreateBuffer(12, &buffer), D3D_OK);
    EXPECT_EQ(buffer->GetBufferSize(), 12u);
    ASSERT_NE(buffer->GetBufferPointer(), nullptr);
    static_cast<BYTE*>(buffer->GetBufferPointer())[11] = 7;
    // The live count stays at 1 until the last Release.
    EXPECT_EQ(buffer->AddRef(), 2u);
    EXPECT_EQ(buffer->Release(), 1u);
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::Buffer), 1);
    EXPECT_EQ(buffer->Release(), 0u);
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::Buffer), 0);
}

}  // namespace
