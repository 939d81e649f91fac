#include "ai/services/route_stops.h"

#include <cmath>
#include <cstdio>

namespace Tavo {

void CRouteStop::Offer(float x, float z) {
    // A point with no place is none a patrol could stand on, and its
    // distance would beat no other's.
    if (!std::isfinite(x) || !std::isfinite(z)) return;
    const float d = std::hypot(x - m_x, z - m_z);
    if (m_offered && !(d < m_distance)) return;
    m_offered = true;
    m_nearestX = x;
    m_nearestZ = z;
    m_distance = d;
}

const char* CRouteStop::Describe(const char* route, char* text, std::size_t size) const {
    char nearest[96] = "";
    if (m_offered) {
        std::snprintf(nearest, sizeof nearest, " (the nearest is (%g, %g))", static_cast<double>(m_nearestX),
                      static_cast<double>(m_nearestZ));
    }
    std::snprintf(text, size,
                  "route '%s': the stop at (%g, %g) is not a graph point%s; a patrol leaving it would circle it",
                  route != nullptr ? route : "", static_cast<double>(m_x), static_cast<double>(m_z), nearest);
    return text;
}

}  // namespace Tavo
