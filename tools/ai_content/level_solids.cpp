/*
 * Turns a level description into boxes and tests segments and walking bodies against them.
 * ReadLevelSolids parses the text and cuts the solids into pieces. It appends a slab under each
 * floor, then the cut pieces, then the props turned by their yaw. Each query moves the segment's
 * ends into a box's own frame and runs a slab test there. The floorSlab flag lets the body test
 * skip the slabs while the segment tests still count them.
 */
#include "tools/ai_content/level_solids.h"

#include <algorithm>
#include <cmath>

#include "tools/level_generator/level_faces.h"

namespace qfaicontent {
namespace {

// Degrees-to-radians factor.
constexpr float kDegrees = 3.14159265358979f / 180.0f;

// Built from the low and high corners; for example, x from 0 to 4 gives centre 2 and half size 2.
Solid BoxSolid(float x0, float y0, float z0, float x1, float y1, float z1) {
    Solid s;
    s.centre = {0.5f * (x0 + x1), 0.5f * (y0 + y1), 0.5f * (z0 + z1)};
    s.half = {0.5f * (x1 - x0), 0.5f * (y1 - y0), 0.5f * (z1 - z0)};
    return s;
}

// The point in the solid's own frame (centre at the origin, unturned).
Point Local(const Solid& s, const Point& p) {
    // For a yaw of 90 degrees (cos 0, sin 1), a point 1 unit along x from the centre maps to 1
    // unit along z.
    const float dx = p.x - s.centre.x, dz = p.z - s.centre.z;
    return {dx * s.cosYaw - dz * s.sinYaw, p.y - s.centre.y, dx * s.sinYaw + dz * s.cosYaw};
}

// Slab test of the segment a-b (in the box's frame) against the box of
// half sizes h grown by `grow` across x and z.
bool SegmentMeetsBox(const Point& a, const Point& b, const Point& h, float grow, float* entry = nullptr) {
    const float start[3] = {a.x, a.y, a.z};
    const float delta[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    // Only x and z are grown; y keeps the box's own half size.
    const float half[3] = {h.x + grow, h.y, h.z + grow};
    // t is clipped to the range 0 to 1, so only the segment itself counts, not the line through
    // it.
    float t0 = 0.0f, t1 = 1.0f;
    for (int i = 0; i < 3; ++i) {
        // A segment that is parallel to this axis meets the box only if it starts inside this
        // slab.
        if (std::fabs(delta[i]) < 1e-12f) {
            if (start[i] < -half[i] || start[i] > half[i]) return false;
            continue;
        }
        // For example, start -5, delta 10 and half size 1 give near 0.4 and far 0.6.
        float near = (-half[i] - start[i]) / delta[i];
        float far = (half[i] - start[i]) / delta[i];
        if (near > far) std::swap(near, far);
        t0 = std::max(t0, near);
        t1 = std::min(t1, far);
        if (t0 > t1) return false;
    }
    // The entry is 0 when a starts inside the box.
    if (entry != nullptr) *entry = t0;
    return true;
}

}  // namespace

bool ReadLevelSolids(const std::string& text, LevelSolids* out, std::string* error) {
    qflevel::LevelDescription level;
    if (!qflevel::ParseLevel(text, &level, error)) return false;
    bool complete = true;
    // Refuses the level instead of using a partial set of pieces.
    const std::vector<qflevel::Piece> pieces = qflevel::CutSolids(level, qflevel::kMostPieces, &complete);
    if (!complete) {
        *error = "the cuts split the solids into too many pieces";
        return false;
    }
    // Nothing is written to out until the parse and cuts have succeeded.
    out->solids.clear();
    for (const qflevel::FloorSpec& floor : level.floors) {
        // The slab's top is at y 0, the floor's surface.
        Solid slab = BoxSolid(floor.x0, -kFloorSlabDepth, floor.z0, floor.x1, 0.0f, floor.z1);
        slab.floorSlab = true;
        out->solids.push_back(slab);
    }
    for (const qflevel::Piece& piece : pieces) {
        out->solids.push_back(BoxSolid(piece.lo[0], piece.lo[1], piece.lo[2], piece.hi[0], piece.hi[1], piece.hi[2]));
    }
    for (const qflevel::PropSpec& prop : level.props) {
        // Props stand on y 0; before turning, width runs across x and depth across z.
        Solid s = BoxSolid(prop.x - 0.5f * prop.width, 0.0f, prop.z - 0.5f * prop.depth, prop.x + 0.5f * prop.width,
                           prop.height, prop.z + 0.5f * prop.depth);
        // The yaw is kept as its cosine and sine, so Local needs no trigonometry per test.
        s.cosYaw = std::cos(prop.yaw * kDegrees);
        s.sinYaw = std::sin(prop.yaw * kDegrees);
        out->solids.push_back(s);
    }
    out->floors = level.floors;
    out->marks = level.marks;
    return true;
}

bool SegmentHitsSolid(const LevelSolids& level, const Point& a, const Point& b) {
    // Equal end points would have zero delta on every axis and would count as a hit whenever the
    // point lay inside a box; this early return rules that out.
    if (a.x == b.x && a.y == b.y && a.z == b.z) return false;
    for (const Solid& s : level.solids) {
        if (SegmentMeetsBox(Local(s, a), Local(s, b), s.half, 0.0f)) return true;
    }
    return false;
}

float SegmentHitFraction(const LevelSolids& level, const Point& a, const Point& b) {
    // Starts at 2 as the "none" value and keeps the smallest entry across all solids, floor slabs
    // included. For example, entries of 0.3 and 0.7 give 0.3.
    float nearest = 2.0f;
    if (a.x == b.x && a.y == b.y && a.z == b.z) return nearest;
    for (const Solid& s : level.solids) {
        float entry = 2.0f;
        if (SegmentMeetsBox(Local(s, a), Local(s, b), s.half, 0.0f, &entry)) nearest = std::min(nearest, entry);
    }
    return nearest;
}

bool BodyPathHitsSolid(const LevelSolids& level, float ax, float az, float bx, float bz, float radius, float feetY,
                       float headY) {
    const float midY = 0.5f * (feetY + headY);
    for (const Solid& s : level.solids) {
        if (s.floorSlab) continue;
        // Only solids that reach into the body's height; the test runs in the
        // solid's vertical middle, so only x and z decide.
        if (s.centre.y + s.half.y <= feetY || s.centre.y - s.half.y >= headY) continue;
        const Point a = Local(s, {ax, midY, az});
        const Point b = Local(s, {bx, midY, bz});
        // Zeroing y against a y half size of 1 means the y axis always passes. Growing x and z by
        // the radius gives square corners, which reach a little further than a round body would.
        const Point flat{a.x, 0.0f, a.z}, flatEnd{b.x, 0.0f, b.z};
        if (SegmentMeetsBox(flat, flatEnd, {s.half.x, 1.0f, s.half.z}, radius)) return true;
    }
    return false;
}

// Bounds are inclusive, and any single floor suffices.
bool IsOnFloor(const LevelSolids& level, float x, float z) {
    for (const qflevel::FloorSpec& f : level.floors) {
        if (x >= f.x0 && x <= f.x1 && z >= f.z0 && z <= f.z1) return true;
    }
    return false;
}

}  // namespace qfaicontent
