// The x87 build of the skinning kernels: each bone is three rows of four
// floats, row k = (right_k, up_k, at_k, position_k), so every output
// component is one dot product.
#include <cstring>

#include "graphics/plugins/skin_kernels.h"

namespace {

// Same 64-byte stride as the SSE bone, but the first twelve floats are read as three rows, result
// component k coming from row k; the last four are never read.
struct X87Bone {
    float row[3][4];
    float unused[4];
};
static_assert(sizeof(X87Bone) == 64);

// Indexes in 64-byte bones; callers mask to the low byte, so bones 0 to 255.
inline const X87Bone& BoneOf(const void* bones, uint32_t index) { return static_cast<const X87Bone*>(bones)[index]; }

// Accumulates into out, so out must start at zero; the fourth column is the translation, applied
// to points but not to normals.
inline void AddPoint(float* out, const X87Bone& b, const QfVector3& p, float w) {
    for (int k = 0; k < 3; ++k) out[k] += w * (b.row[k][0] * p.x + b.row[k][1] * p.y + b.row[k][2] * p.z + b.row[k][3]);
}
inline void AddVector(float* out, const X87Bone& b, const QfVector3& n, float w) {
    for (int k = 0; k < 3; ++k) out[k] += w * (b.row[k][0] * n.x + b.row[k][1] * n.y + b.row[k][2] * n.z);
}
// Overwrites out, for where one bone carries the whole vertex.
inline void SetPoint(float* out, const X87Bone& b, const QfVector3& p) {
    for (int k = 0; k < 3; ++k) out[k] = b.row[k][0] * p.x + b.row[k][1] * p.y + b.row[k][2] * p.z + b.row[k][3];
}
inline void SetVector(float* out, const X87Bone& b, const QfVector3& n) {
    for (int k = 0; k < 3; ++k) out[k] = b.row[k][0] * n.x + b.row[k][1] * n.y + b.row[k][2] * n.z;
}

inline float* Step(float* p, int32_t stride) { return reinterpret_cast<float*>(reinterpret_cast<char*>(p) + stride); }

inline bool FirstWeightWhole(const float* w) {
    uint32_t bits;
    std::memcpy(&bits, w, 4);
    return bits >= 0x3F800000u;
}

// Kernel 0: bone 0 for every vertex; the normal pointer moves only when normals are written.
void OneMatrix(int32_t count, const float*, const uint32_t*, const void* bones, float* po, const QfVector3* p,
               float* no, const QfVector3* n, int32_t stride) {
    const X87Bone& b = BoneOf(bones, 0);
    for (int32_t v = 0; v < count; ++v, po = Step(po, stride)) {
        SetPoint(po, b, p[v]);
        if (no) {
            SetVector(no, b, n[v]);
            no = Step(no, stride);
        }
    }
}

void OneWeight(int32_t count, const float*, const uint32_t* indices, const void* bones, float* po,
               const QfVector3* p, float* no, const QfVector3* n, int32_t stride) {
    for (int32_t v = 0; v < count; ++v, po = Step(po, stride)) {
        const X87Bone& b = BoneOf(bones, indices[v] & 0xFF);
        SetPoint(po, b, p[v]);
        if (no) {
            SetVector(no, b, n[v]);
            no = Step(no, stride);
        }
    }
}

// Up to `most` weights; the third and fourth only while positive.
template <int most>
void Weights(int32_t count, const float* weights, const uint32_t* indices, const void* bones, float* po,
             const QfVector3* p, float* no, const QfVector3* n, int32_t stride) {
    for (int32_t v = 0; v < count; ++v, po = Step(po, stride)) {
        const float* w = weights + 4 * v;
        const uint32_t i = indices[v];
        // Zeroed so the weighted path can accumulate from nothing.
        float position[3] = {0, 0, 0};
        float normal[3] = {0, 0, 0};
        if (FirstWeightWhole(w)) {
            // A first weight of 1 or more, compared by raw IEEE bits, skips the blend and uses
            // byte 0's bone alone.
            SetPoint(position, BoneOf(bones, i & 0xFF), p[v]);
            if (no) SetVector(normal, BoneOf(bones, i & 0xFF), n[v]);
        } else {
            // For example {0.5, 0.3, 0.2, 0} under most 4 blends three bones, but {0.6, 0.4, 0,
            // 0.1} only two, because the fourth is tested only when the third is positive.
            const int used = most == 2 ? 2 : (w[2] > 0.0f ? (w[3] > 0.0f ? 4 : 3) : 2);
            for (int j = 0; j < used; ++j) {
                const X87Bone& b = BoneOf(bones, (i >> (8 * j)) & 0xFF);
                AddPoint(position, b, p[v], w[j]);
                if (no) AddVector(normal, b, n[v], w[j]);
            }
        }
        // Copies exactly three floats, so each point takes 12 bytes of its stride.
        std::memcpy(po, position, sizeof position);
        if (no) {
            std::memcpy(no, normal, sizeof normal);
            no = Step(no, stride);
        }
    }
}

}  // namespace

// Same kernel order as the SSE table: 0 one matrix, 1 one bone, 2 and 3 up to two and four
// weights.
const QfSkinKernel QfSkinKernelsX87[4] = {OneMatrix, OneWeight, Weights<2>, Weights<4>};
