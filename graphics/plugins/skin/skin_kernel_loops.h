#pragma once
// graphics/plugins/skin/ holds skins, bones, skinning kernels and the skinned
// Direct3D 9 pipeline.
//
// Internal to the skinning kernels: the four kernels' loops, shared by the
// x87 and SSE builds, which differ only in how a bone is loaded, a point or
// vector transformed, a weighted sum kept and a result stored. Ops gives:
//   Bone Load(const void* bones, uint32_t index)
//   Sum Point(const Bone&, const QfVector3&), Sum Vector(const Bone&, const QfVector3&)
//   Sum Zero(), Sum AddWeighted(Sum, float weight, Sum)
//   void Store(float* out, Sum)
#include <cstdint>
#include <cstring>

#include "graphics/core/maths/vector.h"

namespace qfskinloops {

inline float* Step(float* p, int32_t stride) { return reinterpret_cast<float*>(reinterpret_cast<char*>(p) + stride); }

// A first weight of 1.0 or more, on its bit pattern (weights are at least 0).
inline bool FirstWeightWhole(const float* w) {
    uint32_t bits;
    std::memcpy(&bits, w, 4);
    return bits >= 0x3F800000u;
}

template <typename Ops>
void OneMatrix(int32_t count, const float*, const uint32_t*, const void* bones, float* po, const QfVector3* p,
               float* no, const QfVector3* n, int32_t stride) {
    const auto b = Ops::Load(bones, 0);
    for (int32_t v = 0; v < count; ++v, po = Step(po, stride)) {
        Ops::Store(po, Ops::Point(b, p[v]));
        if (no) {
            Ops::Store(no, Ops::Vector(b, n[v]));
            no = Step(no, stride);
        }
    }
}

template <typename Ops>
void OneWeight(int32_t count, const float*, const uint32_t* indices, const void* bones, float* po,
               const QfVector3* p, float* no, const QfVector3* n, int32_t stride) {
    for (int32_t v = 0; v < count; ++v, po = Step(po, stride)) {
        const auto b = Ops::Load(bones, indices[v] & 0xFF);
        Ops::Store(po, Ops::Point(b, p[v]));
        if (no) {
            Ops::Store(no, Ops::Vector(b, n[v]));
            no = Step(no, stride);
        }
    }
}

// Up to `most` weights; with four, the third and fourth only while
// positive (a zero third weight ends the sum).
template <typename Ops, int most>
void Weights(int32_t count, const float* weights, const uint32_t* indices, const void* bones, float* po,
             const QfVector3* p, float* no, const QfVector3* n, int32_t stride) {
    for (int32_t v = 0; v < count; ++v, po = Step(po, stride)) {
        const float* w = weights + 4 * v;
        const uint32_t i = indices[v];
        auto position = Ops::Zero();
        auto normal = Ops::Zero();
        if (FirstWeightWhole(w)) {
            const auto b = Ops::Load(bones, i & 0xFF);
            position = Ops::Point(b, p[v]);
            if (no) normal = Ops::Vector(b, n[v]);
        } else {
            const int used = most == 2 ? 2 : (w[2] > 0.0f ? (w[3] > 0.0f ? 4 : 3) : 2);
            for (int j = 0; j < used; ++j) {
                const auto b = Ops::Load(bones, (i >> (8 * j)) & 0xFF);
                position = Ops::AddWeighted(position, w[j], Ops::Point(b, p[v]));
                if (no) normal = Ops::AddWeighted(normal, w[j], Ops::Vector(b, n[v]));
            }
        }
        Ops::Store(po, position);
        if (no) {
            Ops::Store(no, normal);
            no = Step(no, stride);
        }
    }
}

}  // namespace qfskinloops
