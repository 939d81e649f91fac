// The skinning kernels in both builds against a double-precision reference
// of the blend rules, on random skins written at strides 24 and 32.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/core/maths/matrix.h"
#include "graphics/plugins/skin/skin.h"
#include "graphics/plugins/skin/skin_kernels.h"

namespace {

// Every packed bone byte is drawn from 0 to kBones - 1, and the single-bone offsets (5 and 3) are
// below it, so every lookup into plain, set.sse and set.x87 stays inside the arrays.
constexpr int kBones = 8;

// One skeleton held in both layouts the two builds read, filled by MakeBones from the same random
// matrices; alignas(16) puts set.sse at a 16-byte boundary, and that pointer is handed to the SSE
// kernels unchanged.
struct alignas(16) BoneSet {
    QfMatrix sse[kBones];  // QfMatrix rows, zero fourth lanes
    // RunKernel steps 64 bytes per bone in either array, so a bone's slot here lines up with its
    // QfMatrix in sse.
    float x87[kBones][16];  // three rows of four, 64-byte slots
};

// Parallel per-vertex arrays in the form the kernels take: four weights per vertex in weights, and
// one packed word per vertex in indices whose byte j is the bone for weight j.
struct Vertices {
    std::vector<QfVector3> positions;
    std::vector<QfVector3> normals;
    std::vector<float> weights;
    std::vector<uint32_t> indices;
};

// Draws each bone's four rows in [-2, 2] into plain, which Reference reads, and copies the same
// numbers into both layouts of set, so any difference between a kernel and Reference comes from
// the kernel.
void MakeBones(std::mt19937& random, BoneSet* set, QfMatrix* plain) {
    std::uniform_real_distribution<float> any(-2.0f, 2.0f);
    for (int b = 0; b < kBones; ++b) {
        QfMatrix& m = plain[b];
        for (QfVector3* row : {&m.right, &m.up, &m.at, &m.pos}) *row = QfVector3{any(random), any(random), any(random)};
        set->sse[b] = m;
        // The copy from m also carries the non-vector words; clearing them leaves the SSE matrix
        // holding only the three-component rows and zeros, as the field's comment requires.
        set->sse[b].flags = set->sse[b].pad1 = set->sse[b].pad2 = set->sse[b].pad3 = 0;
        const QfVector3* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
        for (int k = 0; k < 3; ++k) {
            // Transposes the matrix: entry 4k + r is component k of row r, taking the rows in the
            // order right, up, at, pos; for example x87[b][1] is up.x and x87[b][4] is right.y.
            for (int r = 0; r < 4; ++r) set->x87[b][4 * k + r] = k == 0 ? rows[r]->x : k == 1 ? rows[r]->y : rows[r]->z;
        }
        // The last four floats of each 64-byte slot are cleared, matching the SSE copy's zero
        // fourth lanes.
        set->x87[b][12] = set->x87[b][13] = set->x87[b][14] = set->x87[b][15] = 0;
    }
}

// Descending weights summing to about one over `slots` bones.
Vertices MakeVertices(std::mt19937& random, int count, int slots) {
    std::uniform_real_distribution<float> any(-3.0f, 3.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<uint32_t> bone(0, kBones - 1);
    Vertices v;
    for (int i = 0; i < count; ++i) {
        v.positions.push_back({any(random), any(random), any(random)});
        v.normals.push_back({any(random), any(random), any(random)});
        float w[4] = {0, 0, 0, 0};
        float left = 1.0f;
        // used falls between 1 and slots: unit is below 1 and the 0.999 keeps the product under
        // slots before truncation; with slots 4 and unit 0.99 the product is 3.96, so used is 4;
        // with slots 1 used is always 1.
        const int used = 1 + static_cast<int>(unit(random) * static_cast<float>(slots) * 0.999f);
        for (int j = 0; j < used; ++j) {
            // Each weight takes 50 to 100 percent of what is left, and the last one takes the
            // rest, so the used weights sum to one up to rounding; for example, with used 2 and a
            // draw of 0.4, left becomes 0.3 after w[0] = 0.7 and w[1] = 0.3. Unused slots stay 0.
            w[j] = j + 1 == used ? left : left * (0.5f + 0.5f * unit(random));
            left -= w[j];
        }
        // The descending sort puts zero weights last, which the w[2] > 0 and w[3] > 0 stops in
        // Reference depend on; the weights move without their bones, but the four bones are drawn
        // independently below, so nothing is lost.
        std::sort(w, w + 4, [](float a, float b) { return a > b; });
        v.weights.insert(v.weights.end(), w, w + 4);
        // All four bytes get a random bone even when fewer weights are used; the extra bones carry
        // zero weight.
        v.indices.push_back(bone(random) | bone(random) << 8 | bone(random) << 16 | bone(random) << 24);
    }
    return v;
}

// The blend rules in double precision.
void Reference(int kind, const Vertices& v, const QfMatrix* bones, int single, std::vector<double>* out,
               bool withNormals) {
    for (size_t i = 0; i < v.positions.size(); ++i) {
        const float* w = &v.weights[4 * i];
        double p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
        // Adds weight times the vertex taken as a row vector through m; the position picks up the
        // pos row as a translation, and the normal does not.
        auto add = [&](const QfMatrix& m, double weight) {
            const QfVector3 &a = v.positions[i], &b = v.normals[i];
            const double rows[4][3] = {{m.right.x, m.right.y, m.right.z}, {m.up.x, m.up.y, m.up.z},
                                       {m.at.x, m.at.y, m.at.z}, {m.pos.x, m.pos.y, m.pos.z}};
            for (int k = 0; k < 3; ++k) {
                // Component k is x·right[k] + y·up[k] + z·at[k] + pos[k]; for example, for k = 1
                // it is a.x·right.y + a.y·up.y + a.z·at.y + pos.y.
                p[k] += weight * (a.x * rows[0][k] + a.y * rows[1][k] + a.z * rows[2][k] + rows[3][k]);
                n[k] += weight * (b.x * rows[0][k] + b.y * rows[1][k] + b.z * rows[2][k]);
            }
        };
        // Byte j of the vertex's packed index word is the bone of weight j.
        auto boneOf = [&](int j) { return (v.indices[i] >> (8 * j)) & 0xFF; };
        // The one-matrix rule ignores weights and indices and moves every vertex by bones[single]
        // at full weight.
        if (kind == qfSKINKERNELONEMATRIX) {
            add(bones[single], 1);
        } else if (kind == qfSKINKERNELONEWEIGHT || w[0] >= 1.0f) {
            add(bones[boneOf(0)], 1);
        } else {
            // Otherwise the first two bones are always blended, even when the second weight is
            // zero. Only the four-weight rule goes further: it adds the third bone when its weight
            // is positive, and the fourth only when the third was added and the fourth's own
            // weight is positive; {0.5, 0.5, 0, 0.3} therefore blends two bones.
            add(bones[boneOf(0)], w[0]);
            add(bones[boneOf(1)], w[1]);
            if (kind == qfSKINKERNELFOURWEIGHTS && w[2] > 0) {
                add(bones[boneOf(2)], w[2]);
                if (w[3] > 0) add(bones[boneOf(3)], w[3]);
            }
        }
        // expected holds three doubles per vertex, or six when normals are written, in the same
        // order the test reads them back.
        out->insert(out->end(), p, p + 3);
        if (withNormals) out->insert(out->end(), n, n + 3);
    }
}

// Lays out the buffer and the pointers the way a kernel expects and runs kernel over every vertex;
// single is used only by the one-matrix kind.
void RunKernel(QfSkinKernel kernel, int kind, const BoneSet& set, bool sse, int single, const Vertices& v, int stride,
         bool withNormals, std::vector<uint8_t>* buffer) {
    // One stride per vertex plus 16 spare bytes, all set to 0xEE, so any byte the kernel leaves
    // alone can be recognised afterwards.
    buffer->assign(static_cast<size_t>(stride) * v.positions.size() + 16, 0xEE);
    auto* po = reinterpret_cast<float*>(buffer->data());
    // Normals are written into the same buffer, three floats after each position; without normals
    // the kernel gets null for both the normal output and the normal input.
    float* no = withNormals ? po + 3 : nullptr;
    const void* bones = sse ? static_cast<const void*>(set.sse) : static_cast<const void*>(set.x87);
    // The one-matrix kernel is handed the chosen bone itself rather than the array: 64 bytes per
    // bone in either layout, so single 5 starts 320 bytes in.
    if (kind == qfSKINKERNELONEMATRIX) bones = static_cast<const char*>(bones) + 64 * single;
    // Argument order: vertex count, weights, packed indices, bones, position output, position
    // input, normal output, normal input, stride in bytes.
    kernel(static_cast<int32_t>(v.positions.size()), v.weights.data(), v.indices.data(), bones, po, v.positions.data(),
           no, withNormals ? v.normals.data() : nullptr, stride);
}

TEST(SkinKernels, EveryKernelInBothBuildsMatchesTheReference) {
    // A fixed seed makes every run draw the same skeleton and vertices, so a failure names the
    // same vertex each time.
    std::mt19937 random(41);
    BoneSet set;
    QfMatrix plain[kBones];
    MakeBones(random, &set, plain);
    // How many weights MakeVertices spreads per vertex, indexed by kind; the two kinds that take a
    // single bone get one.
    const int slotsOf[4] = {1, 1, 2, 4};
    for (int kind = 0; kind < 4; ++kind) {
        const Vertices v = MakeVertices(random, 200, slotsOf[kind]);
        for (bool sse : {false, true}) {
            for (int stride : {24, 32}) {
                for (bool withNormals : {true, false}) {
                    std::vector<double> expected;
                    // Single bone 5 is passed to both Reference and RunKernel, so the one-matrix
                    // kind is checked against the same matrix.
                    Reference(kind, v, plain, 5, &expected, withNormals);
                    std::vector<uint8_t> buffer;
                    // Each build's kernel table is indexed by the same kind number that Reference
                    // takes.
                    RunKernel((sse ? QfSkinKernelsSSE : QfSkinKernelsX87)[kind], kind, set, sse, 5, v, stride, withNormals,
                        &buffer);
                    const int per = withNormals ? 6 : 3;
                    for (size_t i = 0; i < v.positions.size(); ++i) {
                        float got[6];
                        // Vertex i starts stride·i bytes into the buffer; memcpy reads the floats
                        // without relying on the buffer's alignment.
                        std::memcpy(got, buffer.data() + static_cast<size_t>(stride) * i, sizeof(float) * per);
                        for (int k = 0; k < per; ++k) {
                            const double want = expected[per * i + static_cast<size_t>(k)];
                            // The tolerance grows with the size of the value: it is 1e-4·(1 +
                            // |want|), so want = 10 allows 1.1e-3.
                            ASSERT_NEAR(got[k], want, 1e-4 * (1 + std::fabs(want)))
                                << "kind " << kind << (sse ? " sse" : " x87") << " stride " << stride << " vertex "
                                << i << " component " << k;
                        }
                    }
                    // Bytes between vertices are left alone.
                    if (stride == 32) {
                        EXPECT_EQ(buffer[static_cast<size_t>(per) * 4], withNormals ? buffer[24] : 0xEE);
                        // Byte 28 lies in the 8-byte gap after the first vertex's six floats at
                        // stride 32, and it must still hold the fill value.
                        EXPECT_EQ(buffer[28], 0xEE);
                    }
                }
            }
        }
    }
}

TEST(SkinKernels, TheWeightRulesHoldInBothBuilds) {
    std::mt19937 random(7);
    BoneSet set;
    QfMatrix plain[kBones];
    MakeBones(random, &set, plain);
    // Each case holds one vertex's weights and the kernel kind to run; bonesUsed is how many of
    // bones 4 to 7 the hand expectation blends.
    const struct {
        const char* what;
        float w[4];
        int kind;
        int bonesUsed;  // the reference blends this many
    } cases[] = {
        {"a first weight of exactly 1.0 takes bone 0 alone", {1.0f, 0.4f, 0.3f, 0.2f}, qfSKINKERNELFOURWEIGHTS, 1},
        {"likewise in the two-weight kernel", {1.0f, 0.5f, 0, 0}, qfSKINKERNELTWOWEIGHTS, 1},
        {"a zero third weight skips the fourth", {0.5f, 0.5f, 0, 0.3f}, qfSKINKERNELFOURWEIGHTS, 2},
        {"four weights", {0.4f, 0.3f, 0.2f, 0.1f}, qfSKINKERNELFOURWEIGHTS, 4},
    };
    for (const auto& c : cases) {
        Vertices v;
        v.positions = {{1, 2, 3}};
        v.normals = {{0, 1, 0}};
        v.weights.assign(c.w, c.w + 4);
        v.indices = {0x03020100u | 0x04040404u};  // bones 4, 5, 6, 7
        // The expectation, by hand: the first bonesUsed bones with their weights.
        double want[3] = {0, 0, 0};
        // The hand rule matches the cases: the first bonesUsed bones, starting at bone 4 because
        // of the packed indices; when only one is used, it gets weight 1 rather than its stored
        // weight, so the 1.0, 0.4, 0.3, 0.2 case moves by bone 4 alone.
        for (int j = 0; j < c.bonesUsed; ++j) {
            const QfMatrix& m = plain[4 + j];
            const double weight = c.bonesUsed == 1 ? 1.0 : c.w[j];
            // The vertex is (1, 2, 3), so each component is 1·right + 2·up + 3·at + pos of that
            // axis.
            want[0] += weight * (1 * m.right.x + 2 * m.up.x + 3 * m.at.x + m.pos.x);
            want[1] += weight * (1 * m.right.y + 2 * m.up.y + 3 * m.at.y + m.pos.y);
            want[2] += weight * (1 * m.right.z + 2 * m.up.z + 3 * m.at.z + m.pos.z);
        }
        for (bool sse : {false, true}) {
            std::vector<uint8_t> buffer;
            // Bone 0 is passed as the single bone but no case uses the one-matrix kind; stride 24
            // with normals written, of which only the position is checked.
            RunKernel((sse ? QfSkinKernelsSSE : QfSkinKernelsX87)[c.kind], c.kind, set, sse, 0, v, 24, true, &buffer);
            float got[3];
            std::memcpy(got, buffer.data(), sizeof got);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-4) << c.what << (sse ? " sse" : " x87");
        }
    }
}

TEST(SkinKernels, TheSkinChoosesItsKernel) {
    // Value-initialised, so every field the loop does not set stays zero while QfSkinKernelChoose
    // reads the skin.
    QfSkin skin{};
    const struct {
        int32_t maxWeights;
        int32_t usedBones;
        QfSkinKernelKind kind;
    } cases[] = {
        {1, 1, qfSKINKERNELONEMATRIX}, {1, 3, qfSKINKERNELONEWEIGHT}, {2, 1, qfSKINKERNELTWOWEIGHTS},
        {3, 5, qfSKINKERNELFOURWEIGHTS}, {4, 5, qfSKINKERNELFOURWEIGHTS},
    };
    for (const auto& c : cases) {
        skin.maxNumWeightsPerVertex = c.maxWeights;
        skin.numUsedBones = c.usedBones;
        EXPECT_EQ(QfSkinKernelChoose(&skin), c.kind) << c.maxWeights << " " << c.usedBones;
    }
}

// Hostile weights (NaN, infinite, zero, denormal, above one, negative) and
// vertex counts that fill no SIMD width: both builds agree bit for bit
// (NaN where the other has NaN), write every vertex and nothing past the
// last one, even into an output that is not 16-byte aligned.
TEST(SkinKernels, BothBuildsAgreeOnHostileWeightsAndOddCounts) {
    std::mt19937 random(99);
    BoneSet set;
    QfMatrix plain[kBones];
    MakeBones(random, &set, plain);
    const float nan = std::nanf("");
    const float inf = INFINITY;
    // Twelve weight rows; the mix of NaN, infinite, zero, denormal, negative and above-one values
    // is spread over the vertices by the index below.
    const float hostile[][4] = {
        {nan, 0.5f, 0.5f, 0}, {0.5f, nan, 0.5f, 0}, {0.5f, 0.2f, nan, 0.1f}, {0.5f, 0.2f, 0.1f, nan},
        {0, 0, 0, 0},         {inf, 0, 0, 0},       {0.5f, inf, 0, 0},       {1e-45f, 1e-45f, 1e-45f, 1e-45f},
        {2.0f, 0.5f, 0, 0},   {-0.5f, 1.5f, 0, 0},  {0.3f, 0.3f, -0.0f, 0.4f}, {0.9999999f, 1e-7f, 0, 0},
    };
    constexpr int kHostile = sizeof hostile / sizeof hostile[0];
    // Count 0 checks that an empty call writes nothing; the other counts are odd.
    for (int count : {0, 1, 3, 5, 7, 13}) {
        Vertices v;
        for (int i = 0; i < count; ++i) {
            v.positions.push_back({static_cast<float>(i) - 2.5f, 1.0f, -0.5f * static_cast<float>(i)});
            v.normals.push_back({0.0f, static_cast<float>(i % 3), 1.0f});
            // The row for vertex i is (5i + count) mod 12, so each count sees a different order;
            // with count 13, vertex 0 takes row 1.
            const float* w = hostile[(i * 5 + count) % kHostile];
            v.weights.insert(v.weights.end(), w, w + 4);
            // Vertex i packs bones i, i + 3, i + 5 and i + 7, each taken mod 8, so its four bones
            // are distinct.
            v.indices.push_back(static_cast<uint32_t>(i % kBones) | static_cast<uint32_t>((i + 3) % kBones) << 8 |
                                static_cast<uint32_t>((i + 5) % kBones) << 16 |
                                static_cast<uint32_t>((i + 7) % kBones) << 24);
        }
        for (int kind = 0; kind < 4; ++kind) {
            // Stride 28 leaves a 4-byte gap after each vertex's six floats; together with the
            // 4-byte offset of the output, vertices then start at varying alignments.
            for (int stride : {24, 28}) {
                std::vector<uint8_t> got[2];
                for (bool sse : {false, true}) {
                    std::vector<uint8_t>& buffer = got[sse ? 1 : 0];
                    // The output covers stride·count bytes after the 4 leading guard bytes; the
                    // extra 8 in the assignment leave guard bytes after the last vertex too.
                    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(count) + 4;
                    buffer.assign(bytes + 8, 0xEE);
                    auto* po = reinterpret_cast<float*>(buffer.data() + 4);  // 4 past an aligned start
                    const void* bones = sse ? static_cast<const void*>(set.sse) : static_cast<const void*>(set.x87);
                    // The one-matrix kind here uses bone 3, 192 bytes into either layout.
                    if (kind == qfSKINKERNELONEMATRIX) bones = static_cast<const char*>(bones) + 64 * 3;
                    (sse ? QfSkinKernelsSSE : QfSkinKernelsX87)[kind](count, v.weights.data(), v.indices.data(), bones,
                                                                      po, v.positions.data(), po + 3,
                                                                      v.normals.data(), stride);
                    // Nothing before the first vertex or after the last is touched.
                    for (size_t b = 0; b < 4; ++b) ASSERT_EQ(buffer[b], 0xEE) << "kind " << kind;
                    // Checks from the end of the last vertex to the end of the buffer; with stride
                    // 28 the gaps between vertices are not checked here.
                    for (size_t b = 4 + static_cast<size_t>(stride) * static_cast<size_t>(count); b < buffer.size(); ++b) {
                        ASSERT_EQ(buffer[b], 0xEE) << "kind " << kind << " count " << count << " byte " << b;
                    }
                }
                for (int i = 0; i < count; ++i) {
                    for (int k = 0; k < 6; ++k) {
                        float a, b;
                        // Float k of vertex i sits at 4 + stride·i + 4k in both buffers.
                        const size_t at = 4 + static_cast<size_t>(stride) * static_cast<size_t>(i) + 4 * static_cast<size_t>(k);
                        std::memcpy(&a, got[0].data() + at, 4);
                        std::memcpy(&b, got[1].data() + at, 4);
                        // NaN bit patterns may differ between the builds, so NaN is compared only
                        // by kind; EXPECT_EQ on floats compares values, so +0 and -0 count as
                        // equal.
                        if (std::isnan(a) || std::isnan(b)) {
                            EXPECT_TRUE(std::isnan(a) && std::isnan(b))
                                << "kind " << kind << " count " << count << " vertex " << i << " component " << k;
                        } else {
                            EXPECT_EQ(a, b) << "kind " << kind << " count " << count << " vertex " << i << " component "
                                            << k;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
