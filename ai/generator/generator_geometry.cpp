// The geometric tests of the graph generator, all through the host's ray
// casts and clear-segment tests with the generator's entity and flags 2.
#include <algorithm>
#include <cmath>

#include "ai/core/engine/engine.h"
#include "ai/generator/generator_state.h"
#include "ai/generator/graph_generator_agent.h"
#include "ai/graph/spatial_graph.h"

namespace Tavo {
namespace {

// Flags value passed to every ray cast and clear-segment test in this file.
constexpr int kRayFlags = 2;
// Returned by DistanceToNearestReachableVertex when there is no graph or no vertex passes its
// tests.
constexpr float kNoReachableVertex = 1.0e9f;

// The point straight below `from` by `depth` along y, used as the far end of each downward ray.
CVec3 Down(const CVec3& from, float depth) { return CVec3(from.x, from.y - depth, from.z); }

}  // namespace

// A box whose corners coincide has a zero diagonal and means no limit, so the point is left as is.
// Each axis is clamped between the smaller and the larger corner value, so swapped corners still
// work: with boxMin y 0 and boxMax y -5, a y of 3 becomes 0.
void CGraphGeneratorAgent::ClampToBox(CVec3& point) const {
    const CVec3& lo = m_config.boxMin;
    const CVec3& hi = m_config.boxMax;
    if (Vec3LengthSquared(Vec3Subtract(hi, lo)) == 0.0f) return;
    point.x = std::clamp(point.x, std::min(lo.x, hi.x), std::max(lo.x, hi.x));
    point.y = std::clamp(point.y, std::min(lo.y, hi.y), std::max(lo.y, hi.y));
    point.z = std::clamp(point.z, std::min(lo.z, hi.z), std::max(lo.z, hi.z));
}

bool CGraphGeneratorAgent::IsOverEmptiness(const CVec3& point) {
    const float depth = m_emptinessDepth, offset = m_emptinessOffset;
    // Five downward rays of m_emptinessDepth: one from the point and four from points moved by
    // m_emptinessOffset along -z, +z, -x and +x.
    const CVec3 starts[5] = {point,
                             CVec3(point.x, point.y, point.z - offset),
                             CVec3(point.x, point.y, point.z + offset),
                             CVec3(point.x - offset, point.y, point.z),
                             CVec3(point.x + offset, point.y, point.z)};
    for (const CVec3& start : starts) {
        const CRayHit hit = RayCast(start, Down(start, depth), Entity(), kRayFlags);
        // A ray whose hit fraction times depth is not below depth travelled its full length
        // without meeting ground. One such ray is enough to make the point count as over
        // emptiness. The result is false only when all five stop short.
        if (!(hit.fraction * depth < depth)) return true;
    }
    return false;
}

// Walks from a to b in n equal steps and casts a ray of m_holeDepth down from each checkpoint,
// comparing each ground height with the one before it.
bool CGraphGeneratorAgent::HasHole(const CVec3& a, const CVec3& b) {
    const std::int32_t n = m_config.holeCheckpoints;
    if (n <= 0) return false;
    const CVec3 step = Vec3Scale(Vec3Subtract(b, a), 1.0f / static_cast<float>(n));
    // Reference height below a. It is not itself tested for a miss.
    float h = RayCast(a, Down(a, m_holeDepth), Entity(), kRayFlags).fraction * m_holeDepth;
    // With n = 4 the points a quarter and half way along are tested. An n of 1 or 2 tests no
    // checkpoint, and the result is no hole.
    for (std::int32_t i = 1; i <= n - 2; ++i) {
        const CVec3 p = Vec3Add(a, Vec3Scale(step, static_cast<float>(i)));
        const CRayHit hit = RayCast(p, Down(p, m_holeDepth), Entity(), kRayFlags);
        // Nothing hit within m_holeDepth below this checkpoint counts as a hole.
        if (hit.fraction >= 1.0f) return true;
        const float hi = hit.fraction * m_holeDepth;
        // A rise or drop larger than m_stepHeight from the previous height also counts as a hole.
        if (std::fabs(hi - h) > m_stepHeight) return true;
        h = hi;
    }
    return false;
}

// thin selects the plain segment test, with no width.
bool CGraphGeneratorAgent::IsSegmentClear(const CVec3& a, const CVec3& b, bool thin) {
    if (thin) return Tavo::IsSegmentClear(a, b, Entity(), kRayFlags);
    // The thick test takes a width and uses half of it as the radius.
    return IsThickSegmentClear(a, b, Entity(), kRayFlags, Width() * 0.5f);
}

// The body must pass three tests, cheapest first: the segment itself, the same segment lowered by
// m_kneeHeight, and a thick segment. Its width of 2 * m_bodyWidthDistance gives a radius of
// m_bodyWidthDistance.
bool CGraphGeneratorAgent::IsBodyClear(const CVec3& a, const CVec3& b) {
    if (!Tavo::IsSegmentClear(a, b, Entity(), kRayFlags)) return false;
    if (!Tavo::IsSegmentClear(Down(a, m_kneeHeight), Down(b, m_kneeHeight), Entity(), kRayFlags)) return false;
    return IsThickSegmentClear(a, b, Entity(), kRayFlags, 2.0f * m_bodyWidthDistance);
}

// Keeps the smallest squared distance among vertices joined to the point by a clear thin segment
// with no hole, and returns its square root. best stays -1 until some vertex passes.
float CGraphGeneratorAgent::DistanceToNearestReachableVertex(const CVec3& point) {
    CSpatialGraph* graph = GeneratorState().graph;
    if (graph == nullptr) return kNoReachableVertex;
    // The early-stop distance is a third of the average radius. With m_averageRadius 3, any
    // reachable vertex within 1 unit ends the search.
    const float near = m_averageRadius / 3.0f;
    float best = -1.0f;
    for (std::int32_t i = 0; i <= graph->GetLastVertexIndex(); ++i) {
        const CGraphVertex* v = graph->GetVertex(i);
        // Indices up to the last one may be empty.
        if (v == nullptr) continue;
        const float d2 = Vec3LengthSquared(Vec3Subtract(v->GetPosition(), point));
        // A vertex farther than the best found so far is skipped before the costly ray tests.
        if (best >= 0.0f && d2 > best) continue;
        if (!IsSegmentClear(point, v->GetPosition(), true) || HasHole(point, v->GetPosition())) continue;
        best = d2;
        if (d2 <= near * near) break;
    }
    return best < 0.0f ? kNoReachableVertex : std::sqrt(best);
}

}  // namespace Tavo
