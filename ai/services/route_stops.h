// Where a route may stop. A stop (a waypoint with a script: a pause, a turn)
// must lie on a point of the graph its patrol walks: a patrol leaving a stop
// between points first goes back to the point behind it and circles the
// stop, giving up its next waypoint. This is the one check of the content
// tool, which refuses such a route when it writes the AI data, and of the
// path-way manager, which refuses it when the data is read.
#pragma once

#include <cstddef>

namespace Tavo {

// How near a graph point a stop must lie, across the floor (x and z, metres).
constexpr float kStopOnPoint = 0.01f;

class CRouteStop {
public:
    // The stop's x and z; the tolerance is kStopOnPoint in the data's units.
    CRouteStop(float x, float z, float tolerance = kStopOnPoint) : m_x(x), m_z(z), m_tolerance(tolerance) {}

    // A graph point (its x and z): the nearest offered is kept, the first
    // on ties; a point whose place is not finite is passed over.
    void Offer(float x, float z);
    bool HasPoints() const { return m_offered; }
    // Whether the nearest point offered lies within the tolerance.
    bool IsOnPoint() const { return m_offered && m_distance <= m_tolerance; }

    // "route '<route>': the stop at (x, z) is not a graph point (the nearest
    // is (x, z)); a patrol leaving it would circle it", the nearest left out
    // when none was offered, cut to the size (at least 1). Answers the text.
    const char* Describe(const char* route, char* text, std::size_t size) const;

private:
    float m_x;
    float m_z;
    float m_tolerance;
    bool m_offered = false;
    float m_nearestX = 0.0f;
    float m_nearestZ = 0.0f;
    float m_distance = 0.0f;
};

}  // namespace Tavo
