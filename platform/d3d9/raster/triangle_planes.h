// Triangle set-up's plane equations: for z, 1/w and every attribute the
// span reads, the value at the screen origin and the steps per pixel, from
// the triangle's three screen vertices. Attributes go four at a time, two
// planes per pair of double lanes, with the operations of one plane alone
// in its order, so both ways give the same bits.
#pragma once

#include <cstdint>

#include "platform/d3d9/raster/pixel_pipeline.h"

namespace qfd3d9 {

constexpr int kAttributeGroups = (kMaxAttributes + 3) / 4;

// A vertex on screen; attributes are multiplied by 1/w, and every group of
// four the set-up takes holds no stale value (zero past the last attribute).
struct SetupVertex {
    float x, y, z, invW;
    float a[4 * kAttributeGroups];
};

struct PlaneRequest {
    int attributeCount = 0;
    std::uint64_t wanted = 0;      // bit a: attribute a is set up (others may be too)
    const float* flat = nullptr;  // flat shading: the 8 colour values, else null
};

// `wanted` widened to whole groups of four: the attributes a vertex must hold.
std::uint64_t PlaneGroups(std::uint64_t wanted);

// Fills `g`; false (nothing set) when the triangle has no area.
bool TrianglePlanes(const SetupVertex* const v[3], const PlaneRequest& request, Gradients* g);
// The same one plane at a time: the reference the grouped set-up keeps to.
bool TrianglePlanesOneByOne(const SetupVertex* const v[3], const PlaneRequest& request, Gradients* g);

}  // namespace qfd3d9
