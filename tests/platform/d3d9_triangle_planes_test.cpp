// Triangle set-up four attributes at a time against one plane at a time:
// the same bits for every plane the span reads, over a table of awkward
// triangles (slivers, huge, sub-pixel, extreme 1/w, non-finite and
// negative-zero values, flat colours, the last attribute there is) and
// many random ones.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d9/raster/triangle_planes.h"

namespace {

using qfd3d9::Gradients;
using qfd3d9::PlaneRequest;
using qfd3d9::SetupVertex;

// Two NaNs match whatever their sign and payload; every other value must match bit for bit, so 0
// and -0 count as different.
bool SamePlaneBits(float a, float b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Both set-ups of one triangle agree on every plane `request` wants.
void ExpectSamePlanes(const SetupVertex (&tri)[3], const PlaneRequest& request, const char* what) {
    const SetupVertex* v[3] = {&tri[0], &tri[1], &tri[2]};
    Gradients grouped, single;
    // Both results start from the same filler bytes, so a field that only one set-up writes shows
    // up as a difference.
    std::memset(&grouped, 0x55, sizeof grouped);
    std::memset(&single, 0x55, sizeof single);
    const bool made = qfd3d9::TrianglePlanes(v, request, &grouped);
    // Both set-ups must agree on whether the triangle is accepted; a rejected triangle has no
    // planes to compare.
    ASSERT_EQ(made, qfd3d9::TrianglePlanesOneByOne(v, request, &single)) << what;
    if (!made) return;
    const float pairs[][2] = {{grouped.z, single.z},       {grouped.dzdx, single.dzdx},
                              {grouped.dzdy, single.dzdy}, {grouped.invW, single.invW},
                              {grouped.dInvWdx, single.dInvWdx}, {grouped.dInvWdy, single.dInvWdy}};
    for (const auto& p : pairs) EXPECT_TRUE(SamePlaneBits(p[0], p[1])) << what << ": z or 1/w " << p[0] << " " << p[1];
    // Only attributes below attributeCount whose bit is set in wanted are compared.
    for (int a = 0; a < request.attributeCount; ++a) {
        if (!((request.wanted >> a) & 1)) continue;
        EXPECT_TRUE(SamePlaneBits(grouped.a[a], single.a[a])) << what << ": attribute " << a;
        EXPECT_TRUE(SamePlaneBits(grouped.dadx[a], single.dadx[a])) << what << ": d/dx of attribute " << a;
        EXPECT_TRUE(SamePlaneBits(grouped.dady[a], single.dady[a])) << what << ": d/dy of attribute " << a;
    }
}

SetupVertex PlaneVertex(float x, float y, float z, float invW, float attributeBase) {
    SetupVertex v{};
    v.x = x, v.y = y, v.z = z, v.invW = invW;
    // Every attribute slot is filled, with a value that differs per slot by 0.37, so a plane taken
    // from the wrong slot shows up.
    for (int a = 0; a < 4 * qfd3d9::kAttributeGroups; ++a) v.a[a] = attributeBase + 0.37f * static_cast<float>(a);
    return v;
}

TEST(D3D9TrianglePlanes, AwkwardTrianglesGiveTheBitsOfOnePlaneAtATime) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float big = 4.0e6f, tiny = std::numeric_limits<float>::denorm_min();
    struct Case {
        const char* what;
        SetupVertex v[3];
    };
    std::vector<Case> cases = {
        {"ordinary", {PlaneVertex(1.5f, 2.25f, 0.5f, 1, 0.1f), PlaneVertex(60, 7, 0.25f, 0.5f, 3),
                      PlaneVertex(9, 55, 0.75f, 0.25f, -2)}},
        {"sliver", {PlaneVertex(0, 0, 0.1f, 1, 1), PlaneVertex(640, 1.0f / 16, 0.9f, 0.01f, 2),
                    PlaneVertex(320, 1.0f / 32 + 1e-5f, 0.5f, 0.5f, 3)}},
        {"huge", {PlaneVertex(-big, -big, 0, 1, 1e20f), PlaneVertex(big, -big + 3, 1, 1e-3f, -1e20f),
                  PlaneVertex(-big + 1, big, 0.5f, 7, 4)}},
        {"sub-pixel", {PlaneVertex(10.01f, 10.02f, 0.5f, 1, 0), PlaneVertex(10.03f, 10.02f, 0.5f, 1, 1e-3f),
                       PlaneVertex(10.01f, 10.05f, 0.5f, 1, 2e-3f)}},
        {"extreme w", {PlaneVertex(0, 0, 0, 1e-30f, 1e-30f), PlaneVertex(100, 0, 1, 1e30f, 1e30f),
                       PlaneVertex(0, 100, 0.5f, 1e-38f, tiny)}},
        {"zero area", {PlaneVertex(0, 0, 0, 1, 0), PlaneVertex(10, 10, 0, 1, 0), PlaneVertex(20, 20, 0, 1, 0)}},
        {"one point", {PlaneVertex(5, 5, 0, 1, 0), PlaneVertex(5, 5, 0, 1, 1), PlaneVertex(5, 5, 0, 1, 2)}},
    };
    Case special{"non-finite and signed zeros", {PlaneVertex(0, 0, 0, 1, 0), PlaneVertex(30, 2, 1, 1, 0),
                                                 PlaneVertex(4, 40, 0.5f, 1, 0)}};
    // With index (a + 4i) % 9, the three vertices get different values for one attribute: for
    // attribute 0 they get inf, 0 and -3.5.
    const float values[] = {inf, -inf, nan, -0.0f, 0.0f, tiny, -tiny, 1.0f, -3.5f};
    for (int a = 0; a < 4 * qfd3d9::kAttributeGroups; ++a) {
        for (int i = 0; i < 3; ++i) special.v[i].a[a] = values[(a + 4 * i) % 9];
    }
    // A negative-zero depth and an infinite 1/w are set on top of the attribute values.
    special.v[1].z = -0.0f;
    special.v[2].invW = inf;
    cases.push_back(special);
    for (const Case& c : cases) {
        // None of these counts is a multiple of four, so the last group is always partly used; 9
        // leaves a single attribute in the third group.
        for (const int count : {9, 13, 41}) {
            // The masks are: all bits, attributes 0-3 and 9-12, attribute 40 alone (past the count
            // except for 41), and attribute 8 alone.
            for (const std::uint64_t wanted : {~std::uint64_t{0}, std::uint64_t{0x1E0F}, std::uint64_t{1} << 40,
                                               std::uint64_t{0x100}}) {
                const float flat[8] = {0.25f, 0.5f, 0.75f, 1, 0, 0.125f, -0.0f, 2};
                ExpectSamePlanes(c.v, PlaneRequest{count, wanted, nullptr}, c.what);
                // Each request is tried without and with the eight-value table.
                ExpectSamePlanes(c.v, PlaneRequest{count, wanted, flat}, c.what);
            }
        }
    }
}

TEST(D3D9TrianglePlanes, RandomTrianglesGiveTheBitsOfOnePlaneAtATime) {
    // The fixed seed makes every run draw the same triangles.
    unsigned seed = 2024;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits of the state, divided by 2^24, give a value in [0, 1).
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int n = 0; n < 3000; ++n) {
        SetupVertex tri[3];
        // The scale cycles through 1, 700 and 50000 to cover tiny, screen-sized and very large
        // triangles.
        const float scale = n % 3 == 0 ? 1.0f : n % 3 == 1 ? 700.0f : 50000.0f;
        for (SetupVertex& v : tri) {
            v.x = (next() - 0.25f) * scale;
            v.y = (next() - 0.25f) * scale;
            v.z = next();
            // Odd triangles spread 1/w up to about 100, and even ones up to about 1.
            v.invW = 0.001f + next() * (n % 2 == 0 ? 1.0f : 100.0f);
            for (float& a : v.a) a = (next() - 0.5f) * 4.0f * v.invW;
        }
        // A draw below 8.99 gives a multiplier from 0 to 8, so the count runs from 9 to 41 in
        // steps of four.
        const int count = 9 + 4 * static_cast<int>(next() * 8.99f);
        std::uint64_t wanted = 0;
        // Each attribute is wanted with probability 0.6.
        for (int a = 0; a < count; ++a) wanted |= next() < 0.6f ? std::uint64_t{1} << a : 0;
        const float flat[8] = {next(), next(), next(), next(), next(), next(), next(), next()};
        // Every fifth triangle passes the table.
        ExpectSamePlanes(tri, PlaneRequest{count, wanted, n % 5 == 0 ? flat : nullptr}, "random");
        // The run stops at the first failing triangle and names it, instead of reporting up to
        // 3000 failures.
        if (HasFailure()) {
            ADD_FAILURE() << "triangle " << n;
            return;
        }
    }
}

TEST(D3D9TrianglePlanes, GroupsAreWholeFoursOfTheWantedAttributes) {
    // Each wanted bit widens to its whole group of four. For 0x1080, bit 7 fills bits 4-7 and bit
    // 12 fills bits 12-15, giving 0xF0F0.
    EXPECT_EQ(qfd3d9::PlaneGroups(0), 0u);
    EXPECT_EQ(qfd3d9::PlaneGroups(0x1), 0xFu);
    EXPECT_EQ(qfd3d9::PlaneGroups(0x600), 0xF00u);
    EXPECT_EQ(qfd3d9::PlaneGroups(0x1080), 0xF0F0u);
    EXPECT_EQ(qfd3d9::PlaneGroups(std::uint64_t{1} << 40), std::uint64_t{0xF} << 40);
}

}  // namespace
