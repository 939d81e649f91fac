/*
 * Implements the test block class. Each callback reads the half extents from the first three shape
 * words through Half and answers box geometry about the local origin, adding the rounding radius
 * to the bounding sphere and box. MakeTestBlock allocates an aligned volume, initialises it with
 * TestBlockClass, stores the extents and sets the radius last. Release only counts its calls, so a
 * test can see how often a block is released.
 */
#include "tests/physics/test_block_volume.h"

#include <cmath>

#include "physics/utils/aligned_memory.h"
#include "physics/volume/volume_stubs.h"

namespace qfptest {

// Raised once by each Release call, and never reset here.
int testBlockReleases = 0;

namespace {

QfVector3 Half(const QfpVolume* v) { return {v->shape.words[0], v->shape.words[1], v->shape.words[2]}; }

std::int32_t Release(QfpVolume*) {
    ++testBlockReleases;
    return 1;
}

QfpSphere* BoundingSphere(QfpVolume* v, QfpSphere* sphere) {
    const QfVector3 h = Half(v);
    sphere->centre = {0, 0, 0};
    // The half diagonal plus the rounding radius, e.g. half extents (1, 2, 2) with radius 0.5 give
    // 3 + 0.5 = 3.5.
    sphere->radius = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z) + v->radius;
    return sphere;
}

float MassProperties(QfpVolume* v, QfpMassProps* props, QfVector3* centre) {
    const QfVector3 h = Half(v);
    // Box moments per unit mass about the centre, e.g. x: (h.y² + h.z²) / 3. The return value is
    // the core's volume, so half extents (1, 1, 1) give 8.
    props->moments = {(h.y * h.y + h.z * h.z) / 3, (h.x * h.x + h.z * h.z) / 3, (h.x * h.x + h.y * h.y) / 3};
    props->axes = {0, 0, 0, 1};
    *centre = {0, 0, 0};
    return 8 * h.x * h.y * h.z;
}

QfpBoundingBox* BoundingBox(QfpVolume* v, const QfMatrix* frame, std::int32_t, QfpBoundingBox* box) {
    const QfVector3 h = Half(v);
    QfpBoundingBox core{h, 0, {-h.x, -h.y, -h.z}, 0};
    // The frame moves the core first, and the radius is then added on every world axis, so the
    // margin keeps its width whatever the rotation.
    if (frame != nullptr) QfpMathTransformBox(&core, &core, frame);
    const float r = v->radius;
    box->upper = {core.upper.x + r, core.upper.y + r, core.upper.z + r};
    box->lower = {core.lower.x - r, core.lower.y - r, core.lower.z - r};
    return box;
}

QfVector3* SupportPoint(QfpVolume* v, const QfVector3* d, QfVector3* point) {
    const QfVector3 h = Half(v);
    *point = {d->x >= 0 ? h.x : -h.x, d->y >= 0 ? h.y : -h.y, d->z >= 0 ? h.z : -h.z};
    return point;
}

// Always a face: the one whose normal is closest to the direction.
QfpSupportFeature* SupportFeature(QfpVolume* v, std::int32_t counterClockwise, const QfVector3* d,
                                  QfpSupportFeature* feature) {
    const QfVector3 h = Half(v);
    const float dd[3] = {d->x, d->y, d->z};
    const float hh[3] = {h.x, h.y, h.z};
    const int axis = QfpMathLargestAxis(d);
    const float side = dd[axis] >= 0 ? 1.0f : -1.0f;
    const int u = (axis + 1) % 3, w = (axis + 2) % 3;
    // Corners around the face, counter-clockwise seen from outside for side +1.
    const float su[4] = {1, -1, -1, 1}, sw[4] = {1, 1, -1, -1};
    float n[3] = {0, 0, 0};
    n[axis] = side;
    feature->normal = {n[0], n[1], n[2]};
    feature->points = feature->buffer;
    feature->count = 4;
    feature->mask = 0;
    // Mirroring the face to the negative side flips its winding, so the table order is reversed
    // exactly when one of the two (negative side, clockwise asked) holds but not both.
    const bool reverse = (side < 0) == (counterClockwise != 0);
    for (int k = 0; k < 4; ++k) {
        const int j = reverse ? 3 - k : k;
        float p[3];
        p[axis] = side * hh[axis];
        p[u] = su[j] * hh[u];
        p[w] = sw[j] * hh[w];
        feature->points[k].v = {p[0], p[1], p[2]};
        feature->points[k].w = 0;
    }
    // The normal is ±1 on the axis and the point sits at side·h there, so the product is always
    // the positive half extent.
    feature->offset = hh[axis];  // normal . first point
    return feature;
}

std::int32_t Projection(QfpVolume* v, const QfVector3* d, float* lower, float* upper) {
    const QfVector3 h = Half(v);
    // A support value for a centred box, e.g. d = (0.6, 0.8, 0) with h = (1, 2, 3) gives 2.2; the
    // range is symmetric and the radius is not added.
    const float reach = std::fabs(d->x) * h.x + std::fabs(d->y) * h.y + std::fabs(d->z) * h.z;
    *lower = -reach;
    *upper = reach;
    return 1;
}

float Thickness(QfpVolume* v) {
    const QfVector3 h = Half(v);
    // The full size across the smallest axis.
    return 2 * std::fmin(h.x, std::fmin(h.y, h.z));
}

} // namespace

const QfpVolumeClass TestBlockClass = {
    qfpVOLUMEBOX, 0,
    Release, BoundingSphere, MassProperties, BoundingBox, SupportPoint, SupportFeature,
    QfpVolumeStubSlabsZero, Projection, Thickness, QfpVolumeStubSegmentQueryZero,
    {nullptr, nullptr}, "QfpTestBlock",
    qfpFEATUREFACE, qfpFEATUREFACE, 0, 0, 4, 0,
};

QfpVolume* MakeTestBlock(float a, float b, float c, float radius) {
    auto* volume = static_cast<QfpVolume*>(QfpMemAlignedAlloc(sizeof(QfpVolume), 16, qfpMEMHINTOBJECT));
    // Answers null when the allocation fails, before anything is written.
    if (volume == nullptr) return nullptr;
    QfpVolumeInit(volume, &TestBlockClass);
    volume->shape.words[0] = a;
    volume->shape.words[1] = b;
    volume->shape.words[2] = c;
    QfpVolumeSetRadius(volume, radius);
    return volume;
}

} // namespace qfptest
