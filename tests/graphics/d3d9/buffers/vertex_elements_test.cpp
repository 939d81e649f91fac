// Vertex-element encoders and decoders: every declaration type written and
// read back, the exact-sum weights, bone-index byte order, colours, and the
// texture-coordinate type chosen per device.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/d3d9/buffers/vertex_elements.h"
#include "platform/d3d9/d3d9.h"

namespace {

// Copies four bytes with memcpy, avoiding an unaligned load. The word checks below read bytes in
// little-endian order.
uint32_t Word(const uint8_t* at) {
    uint32_t w;
    std::memcpy(&w, at, 4);
    return w;
}

// One row per declaration type: its byte size, its read-back tolerance (half a quantisation step,
// e.g. 0.5/255), and whether test values may be negative.
struct TypeCase {
    int32_t type;
    uint32_t size;
    float tolerance;  // of a read back in [-1, 1] (unsigned types: [0, 1]); < 0: not readable
    bool signedRange;
};

// Sizes, and how closely a value survives the type.
const TypeCase kTypes[] = {
    {D3DDECLTYPE_FLOAT1, 4, 0, true},           {D3DDECLTYPE_FLOAT2, 8, 0, true},
    {D3DDECLTYPE_FLOAT3, 12, 0, true},          {D3DDECLTYPE_FLOAT4, 16, 0, true},
    {D3DDECLTYPE_D3DCOLOR, 4, 0.5f / 255, false}, {D3DDECLTYPE_UBYTE4, 4, -1, false},
    {D3DDECLTYPE_SHORT2, 4, -1, true},          {D3DDECLTYPE_SHORT4, 8, -1, true},
    {D3DDECLTYPE_UBYTE4N, 4, 0.5f / 255, false},  {D3DDECLTYPE_SHORT2N, 4, 0.5f / 32767, true},
    {D3DDECLTYPE_SHORT4N, 8, 0.5f / 32767, true}, {D3DDECLTYPE_USHORT2N, 4, 0.5f / 65535, false},
    {D3DDECLTYPE_USHORT4N, 8, 0.5f / 65535, false}, {D3DDECLTYPE_UDEC3, 4, -1, false},
    {D3DDECLTYPE_DEC3N, 4, 0.5f / 511, true},   {D3DDECLTYPE_FLOAT16_2, 4, -1, true},
    {D3DDECLTYPE_FLOAT16_4, 8, -1, true},
};

TEST(VertexElementsTest, EveryTypeHasItsSizeAndNoneOutsideTheTable) {
    for (const TypeCase& c : kTypes) EXPECT_EQ(QfD3D9VertexElementGetSize(c.type), c.size) << c.type;
    // 17 and -1 are outside the declaration types, and both report size 0.
    EXPECT_EQ(QfD3D9VertexElementGetSize(17), 0u);
    EXPECT_EQ(QfD3D9VertexElementGetSize(-1), 0u);
}

TEST(VertexElementsTest, VectorsSurviveEachReadableTypeWithinItsStep) {
    for (const TypeCase& c : kTypes) {
        if (c.tolerance < 0) continue;
        const QfVector3 in[2] = {{c.signedRange ? -0.75f : 0.25f, 0.5f, 0.125f}, {1.0f, 0.0f, c.signedRange ? -1.0f : 1.0f}};
        // Two vertices 20 bytes apart: the stride is honoured.
        std::vector<uint8_t> buffer(40, 0xCD);
        // The return value is the element size in bytes, even with two vertices written.
        EXPECT_EQ(QfD3D9VertexElementWriteVector3(c.type, buffer.data(), in, 2, 20), c.size);
        for (int v = 0; v < 2; ++v) {
            float out[3];
            QfD3D9VertexElementReadVector3(c.type, out, buffer.data() + 20 * v);
            // Types with fewer than three components are compared only on the components they
            // store.
            const int components = c.type == D3DDECLTYPE_FLOAT1 ? 1 : (c.type == D3DDECLTYPE_FLOAT2 || c.type == D3DDECLTYPE_SHORT2N || c.type == D3DDECLTYPE_USHORT2N) ? 2 : 3;
            const float want[3] = {in[v].x, in[v].y, in[v].z};
            // The 1.01 factor leaves room for float error when the rounding error is exactly half
            // a step.
            for (int k = 0; k < components; ++k) EXPECT_NEAR(out[k], want[k], c.tolerance * 1.01f) << c.type << " v" << v << " c" << k;
        }
        // The byte just past the second element must keep the 0xCD fill, so writing stops after
        // c.size bytes.
        EXPECT_EQ(buffer[20 + c.size], 0xCD) << c.type << ": written past the element";
    }
}

TEST(VertexElementsTest, FixedComponentsAreWrittenAsTheTableSays) {
    const QfVector3 v{1.0f, 2.0f, 3.0f};
    uint8_t b[16];
    QfD3D9VertexElementWriteVector3(D3DDECLTYPE_FLOAT4, b, &v, 1, 16);
    float w;
    std::memcpy(&w, b + 12, 4);
    // FLOAT4 writes its fourth component as 1.
    EXPECT_EQ(w, 1.0f);
    QfD3D9VertexElementWriteVector3(D3DDECLTYPE_UBYTE4, b, &v, 1, 4);
    // UBYTE4 stores bytes 1, 2, 3 and a fourth byte of 1, which read back as 0x01030201.
    EXPECT_EQ(Word(b), 0x01030201u);
    QfD3D9VertexElementWriteVector3(D3DDECLTYPE_UDEC3, b, &v, 1, 4);
    // UDEC3 packs x, y and z in ten-bit fields at bits 0, 10 and 20.
    EXPECT_EQ(Word(b), 1u | 2u << 10 | 3u << 20);
    const QfVector3 unit{1.0f, 0.0f, 0.5f};
    QfD3D9VertexElementWriteVector3(D3DDECLTYPE_D3DCOLOR, b, &unit, 1, 4);
    EXPECT_EQ(Word(b), 0xFFFF0080u);  // A 255, R x, G y, B z (0.5 rounds up)
    QfD3D9VertexElementWriteVector3(D3DDECLTYPE_SHORT4N, b, &unit, 1, 8);
    int16_t s[4];
    std::memcpy(s, b, 8);
    // SHORT4N writes w as 32767, the encoding of 1.0.
    EXPECT_EQ(s[3], 32767);
    QfD3D9VertexElementWriteVector3(D3DDECLTYPE_USHORT4N, b, &unit, 1, 8);
    uint16_t u[4];
    std::memcpy(u, b, 8);
    EXPECT_EQ(u[3], 65535);
    // An x of 1.0 also maps to 65535, the top of the unsigned range.
    EXPECT_EQ(u[0], 65535);
}

TEST(VertexElementsTest, Dec3nNormalsAlongZAreTheTenBitTwosComplement) {
    const QfVector3 n[2] = {{0, 0, 1}, {0, 0, -1}};
    uint8_t b[8];
    QfD3D9VertexElementWriteVector3(D3DDECLTYPE_DEC3N, b, n, 2, 4);
    // z = 1 becomes 511 in bits 20 to 29. z = -1 becomes -511, which is 1024 - 511 = 513 as a
    // ten-bit two's complement.
    EXPECT_EQ(Word(b), 511u << 20);
    EXPECT_EQ(Word(b + 4), 513u << 20);
}

TEST(VertexElementsTest, Ushort2nOneRoundTripsExactly) {
    const float uv[2] = {1.0f, 0.0f};
    uint8_t b[4];
    QfD3D9VertexElementWriteVector2(D3DDECLTYPE_USHORT2N, b, uv, 1, 4);
    float out[2];
    QfD3D9VertexElementReadVector2(D3DDECLTYPE_USHORT2N, out, b);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
}

TEST(VertexElementsTest, ValuesBeyondTheTypeAreClampedNotWrapped) {
    const QfVector3 big[2] = {{3.0f, -7.0f, 1e30f}, {-1e30f, 0.0f, 0.0f}};
    uint8_t b[8];
    QfD3D9VertexElementWriteVector3(D3DDECLTYPE_DEC3N, b, big, 1, 4);
    // 3.0 clamps to 511, -7 to -511 (513 in ten bits) and 1e30 to 511, so no value spills into
    // another field.
    EXPECT_EQ(Word(b), 511u | 513u << 10 | 511u << 20);
    QfD3D9VertexElementWriteVector3(D3DDECLTYPE_SHORT2N, b, big + 1, 1, 4);
    int16_t s[2];
    std::memcpy(s, b, 4);
    // The negative clamp stops at -32767, not -32768.
    EXPECT_EQ(s[0], -32767);
}

TEST(VertexElementsTest, ByteNormalsAreSignedBytesOver128) {
    const uint32_t packed = 0x00008100u | 0x40u;  // x 64, y -127, z 0
    uint8_t b[12];
    // Each byte of the packed word is a signed component divided by 128: 0x40 is 64, giving 0.5,
    // and 0x81 is -127, giving -127/128.
    QfD3D9VertexElementWriteByteNormals(D3DDECLTYPE_FLOAT3, b, &packed, 1, 12);
    float out[3];
    QfD3D9VertexElementReadVector3(D3DDECLTYPE_FLOAT3, out, b);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], -127.0f / 128.0f);
    EXPECT_EQ(out[2], 0.0f);
}

TEST(VertexElementsTest, MorphedVectorsLieBetweenTheTargets) {
    const QfVector3 a{0, 0, 0}, b{2, 4, -8};
    uint8_t out[12];
    QfD3D9VertexElementWriteMorphedVector3(D3DDECLTYPE_FLOAT3, out, &a, &b, 0.25f, 1, 12);
    float v[3];
    QfD3D9VertexElementReadVector3(D3DDECLTYPE_FLOAT3, v, out);
    // With t = 0.25 each component is a + 0.25 × (b - a), giving 0.5, 1 and -2.
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(v[1], 1.0f);
    EXPECT_EQ(v[2], -2.0f);
}

TEST(VertexElementsTest, NormalisedWeightsSumExactlyToTheMaximum) {
    // 0.3 × 255 = 76.5 and 0.1 × 255 = 25.5. Rounding each weight alone need not total 255, so the
    // writer must make the sum exact.
    const float weights[] = {0.3f, 0.3f, 0.3f, 0.1f};
    struct Case {
        int32_t type;
        uint32_t max;
    } cases[] = {{D3DDECLTYPE_UBYTE4N, 255}, {D3DDECLTYPE_D3DCOLOR, 255}, {D3DDECLTYPE_SHORT4N, 32767},
                 {D3DDECLTYPE_USHORT4N, 65535}};
    for (const Case& c : cases) {
        uint8_t b[8] = {};
        QfD3D9VertexElementWriteWeights(c.type, b, weights, 1, 8);
        uint32_t sum = 0;
        // Byte types are summed byte by byte, and 16-bit types short by short.
        if (c.max == 255) {
            for (int k = 0; k < 4; ++k) sum += b[k];
        } else {
            uint16_t s[4];
            std::memcpy(s, b, 8);
            for (uint16_t v : s) sum += v;
        }
        EXPECT_EQ(sum, c.max) << c.type;
    }
    const float whole[] = {1.0f, 0.2f, 0.0f, 0.0f};
    uint8_t b[4];
    QfD3D9VertexElementWriteWeights(D3DDECLTYPE_UBYTE4N, b, whole, 1, 4);
    // The first weight of 1.0 takes all 255, and the 0.2 gets nothing, so bytes 1 to 3 stay 0.
    EXPECT_EQ(Word(b), 255u);
    // DEC3N: three ten-bit weights summing to 511; two when the third is tiny.
    const float three[] = {0.5f, 0.25f, 0.25f, 0.0f};
    QfD3D9VertexElementWriteWeights(D3DDECLTYPE_DEC3N, b, three, 1, 4);
    const uint32_t w = Word(b);
    EXPECT_EQ((w & 0x3FF) + ((w >> 10) & 0x3FF) + ((w >> 20) & 0x3FF), 511u);
    const float two[] = {0.75f, 0.25f, 0.0f, 0.0f};
    QfD3D9VertexElementWriteWeights(D3DDECLTYPE_DEC3N, b, two, 1, 4);
    // 0.75 × 511 = 383.25 rounds to 383. The second weight takes the remaining 128, so the pair
    // sums to 511.
    EXPECT_EQ(Word(b), 383u | 128u << 10);
    // Two-component types: the first weight and its complement.
    QfD3D9VertexElementWriteWeights(D3DDECLTYPE_USHORT2N, b, two, 1, 4);
    uint16_t s[2];
    std::memcpy(s, b, 4);
    EXPECT_EQ(s[0] + s[1], 65535);
}

TEST(VertexElementsTest, BoneIndicesGoThroughTheTableInDeviceByteOrder) {
    uint8_t remap[256];
    for (int i = 0; i < 256; ++i) remap[i] = static_cast<uint8_t>(i + 10);
    const uint8_t indices[4] = {0, 1, 2, 3};
    uint8_t b[8];
    // Each index is mapped through remap, which adds 10. D3DCOLOR lays out bytes as blue, green,
    // red, alpha, so index 2 lands in byte 0.
    QfD3D9VertexElementWriteIndices(D3DDECLTYPE_D3DCOLOR, b, indices, 1, 4, remap);
    EXPECT_EQ(b[0], 12);  // blue from index 2
    EXPECT_EQ(b[1], 11);
    EXPECT_EQ(b[2], 10);  // red from index 0
    EXPECT_EQ(b[3], 13);
    QfD3D9VertexElementWriteIndices(D3DDECLTYPE_UBYTE4, b, indices, 1, 4, remap);
    // UBYTE4 keeps the index order, giving bytes 10, 11, 12 and 13.
    EXPECT_EQ(Word(b), 0x0D0C0B0Au);
    QfD3D9VertexElementWriteIndices(D3DDECLTYPE_SHORT4, b, indices, 1, 8, remap);
    int16_t s[4];
    std::memcpy(s, b, 8);
    // SHORT4 widens each remapped index to 16 bits.
    EXPECT_EQ(s[0], 10);
    EXPECT_EQ(s[3], 13);
}

TEST(VertexElementsTest, ColoursBecomeArgbAndReportAnyTranslucentVertex) {
    const QfRGBA c[2] = {{0x11, 0x22, 0x33, 0xFF}, {1, 2, 3, 0x80}};
    uint8_t b[8];
    // The result is 0 while every alpha is 0xFF. Adding the second colour, with alpha 0x80, makes
    // it 1.
    EXPECT_EQ(QfD3D9VertexElementWriteColors(b, c, 1, 4), 0);
    // The red, green, blue and alpha fields become 0xFF112233, with alpha in the top byte.
    EXPECT_EQ(Word(b), 0xFF112233u);
    EXPECT_EQ(QfD3D9VertexElementWriteColors(b, c, 2, 4), 1);
    EXPECT_EQ(Word(b + 4), 0x80010203u);
}

TEST(VertexElementsTest, TextureCoordinateTypesFollowTheRangeAndTheDevice) {
    const uint32_t all = D3DDTCAPS_USHORT2N | D3DDTCAPS_SHORT2N | D3DDTCAPS_DEC3N;
    const std::vector<float> unit = {0.0f, 0.5f, 1.0f, 1.0f};
    const std::vector<float> signedSet = {-1.0f, 0.5f, 1.0f, 0.0f};
    const std::vector<float> lastBeyond = {0.0f, 0.0f, 0.5f, 0.5f, 1.5f, 0.0f};
    const std::vector<float> wide = {-2.0f, 0.0f, 0.0f, 0.0f};
    struct Case {
        const std::vector<float>* uv;
        uint32_t caps;
        int32_t type;
    } cases[] = {
        {&unit, all, D3DDECLTYPE_USHORT2N},
        {&unit, D3DDTCAPS_DEC3N, D3DDECLTYPE_DEC3N},
        {&unit, 0, D3DDECLTYPE_D3DCOLOR},
        {&signedSet, all, D3DDECLTYPE_SHORT2N},
        {&signedSet, D3DDTCAPS_DEC3N, D3DDECLTYPE_DEC3N},
        {&signedSet, 0, D3DDECLTYPE_FLOAT2},
        {&lastBeyond, all, D3DDECLTYPE_FLOAT2},  // the last coordinate counts
        {&wide, all, D3DDECLTYPE_FLOAT2},
    };
    for (const Case& c : cases) {
        // The count is in coordinate pairs, so lastBeyond has three pairs and its third pair's 1.5
        // forces FLOAT2. Values in [0, 1] pick USHORT2N, then DEC3N, then D3DCOLOR as caps shrink.
        // Signed values pick SHORT2N, then DEC3N, then FLOAT2.
        EXPECT_EQ(QfD3D9TexCoordElementTypeFor(c.uv->data(), static_cast<int32_t>(c.uv->size() / 2), c.caps), c.type)
            << "case " << (&c - cases);
    }
}

}  // namespace
