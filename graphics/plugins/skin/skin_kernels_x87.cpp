// The x87 build of the skinning kernels: each bone is three rows of four
// floats, row k = (right_k, up_k, at_k, position_k), so every output
// component is one dot product.
#include "graphics/plugins/skin/skin_kernel_loops.h"
#include "graphics/plugins/skin/skin_kernels.h"

namespace {

struct X87Bone {
    float row[3][4];
    float unused[4];
};
static_assert(sizeof(X87Bone) == 64);

struct X87Sum {
    float v[3];
};

struct X87Ops {
    static const X87Bone& Load(const void* bones, uint32_t index) { return static_cast<const X87Bone*>(bones)[index]; }
    static X87Sum Point(const X87Bone& b, const QfVector3& p) {
        X87Sum s;
        for (int k = 0; k < 3; ++k) s.v[k] = b.row[k][0] * p.x + b.row[k][1] * p.y + b.row[k][2] * p.z + b.row[k][3];
        return s;
    }
    static X87Sum Vector(const X87Bone& b, const QfVector3& n) {
        X87Sum s;
        for (int k = 0; k < 3; ++k) s.v[k] = b.row[k][0] * n.x + b.row[k][1] * n.y + b.row[k][2] * n.z;
        return s;
    }
    static X87Sum Zero() { return X87Sum{{0, 0, 0}}; }
    static X87Sum AddWeighted(X87Sum sum, float w, const X87Sum& value) {
        for (int k = 0; k < 3; ++k) sum.v[k] += w * value.v[k];
        return sum;
    }
    static void Store(float* out, const X87Sum& s) { std::memcpy(out, s.v, sizeof s.v); }
};

}  // namespace

const QfSkinKernel QfSkinKernelsX87[4] = {qfskinloops::OneMatrix<X87Ops>, qfskinloops::OneWeight<X87Ops>,
                                          qfskinloops::Weights<X87Ops, 2>, qfskinloops::Weights<X87Ops, 4>};
