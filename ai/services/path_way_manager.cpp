#include "ai/services/path_way_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/core/engine/engine.h"
#include "ai/core/memory/ai_memory.h"
#include "ai/graph/graph_entry.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/graph_vertex.h"
#include "ai/graph/spatial_graph.h"
#include "ai/services/path_way.h"
#include "ai/services/route_stops.h"
#include "graphics/core/engine/error.h"

namespace Tavo {
namespace {

CGlobalService* CreatePathWayManager() { return new CPathWayManager(); }

const CGlobalServiceDescriptor gDescriptor("CPathWayManager", CreatePathWayManager);

// Every vertex of every graph of the manager offered to the stop.
void OfferGraphPoints(const CGraphManager& graphs, CRouteStop& stop) {
    const CNamedObjectList& list = graphs.GetList();
    for (std::uint32_t g = 0; g < list.GetCount(); ++g) {
        const CSpatialGraph* graph = static_cast<const CGraphEntry*>(list.GetEntry(g))->GetGraph();
        if (graph == nullptr) continue;
        for (std::int32_t v = 0; v <= graph->GetLastVertexIndex(); ++v) {
            if (const CGraphVertex* vertex = graph->GetVertex(v)) {
                stop.Offer(vertex->GetPosition().x, vertex->GetPosition().z);
            }
        }
    }
}

// A route's name as its messages give it: cut, with "..." after a cut
// one, so that the reason after it fits the error record.
constexpr std::size_t kShownName = 48;
const char* ShownName(const char* name, char (&shown)[kShownName + 4]) {
    const std::size_t length = strnlen(name, kShownName + 1);
    std::snprintf(shown, sizeof shown, "%.*s%s", static_cast<int>(kShownName), name,
                  length > kShownName ? "..." : "");
    return shown;
}

bool HasStops(const CPathWay& route) {
    for (std::int32_t i = 0; i < route.GetCount(); ++i) {
        if (route.GetWaypoint(i)->script[0] != '\0') return true;
    }
    return false;
}

// The graphs' points sorted across x, so that whether a stop lies on one is
// found among the few near its x, not among all of them: a route of many
// stops against a graph of many points. A point whose place is not finite
// is left out, as CRouteStop passes it over.
class CGraphPoints {
public:
    ~CGraphPoints() { AiFree(m_points); }
    CGraphPoints() = default;
    CGraphPoints(const CGraphPoints&) = delete;
    CGraphPoints& operator=(const CGraphPoints&) = delete;

    // False without memory for them.
    bool Gather(const CGraphManager& graphs) {
        std::size_t count = 0;
        ForEachPoint(graphs, [&count](float, float) { ++count; });
        if (count == 0) return true;
        m_points = AiAllocArray<Point>(count);
        if (m_points == nullptr) return false;
        ForEachPoint(graphs, [this](float x, float z) { m_points[m_count++] = Point{x, z}; });
        std::sort(m_points, m_points + m_count, [](const Point& a, const Point& b) { return a.x < b.x; });
        return true;
    }
    bool IsEmpty() const { return m_count == 0; }

    // Whether a point lies within the tolerance of (x, z), measured as
    // CRouteStop measures: a point farther across x alone is farther.
    bool HasPointNear(float x, float z, float tolerance) const {
        const Point* first = std::partition_point(m_points, m_points + m_count,
                                                  [&](const Point& p) { return p.x - x < -tolerance; });
        for (const Point* p = first; p < m_points + m_count && p->x - x <= tolerance; ++p) {
            if (std::hypot(p->x - x, p->z - z) <= tolerance) return true;
        }
        return false;
    }

private:
    struct Point {
        float x;
        float z;
    };

    template <class Visit>
    static void ForEachPoint(const CGraphManager& graphs, Visit visit) {
        const CNamedObjectList& list = graphs.GetList();
        for (std::uint32_t g = 0; g < list.GetCount(); ++g) {
            const CSpatialGraph* graph = static_cast<const CGraphEntry*>(list.GetEntry(g))->GetGraph();
            if (graph == nullptr) continue;
            for (std::int32_t v = 0; v <= graph->GetLastVertexIndex(); ++v) {
                const CGraphVertex* vertex = graph->GetVertex(v);
                if (vertex == nullptr) continue;
                const float x = vertex->GetPosition().x;
                const float z = vertex->GetPosition().z;
                if (std::isfinite(x) && std::isfinite(z)) visit(x, z);
            }
        }
    }

    Point* m_points = nullptr;
    std::size_t m_count = 0;
};

// False, with the reason recorded, at the route's first stop off the
// graph points; the nearest point is then looked for among all of them.
bool StopsOnGraphPoints(const CGraphManager& graphs, const CGraphPoints& points, const char* name,
                        const CPathWay& route) {
    const float tolerance = kStopOnPoint * GetOneMeter();
    for (std::int32_t i = 0; i < route.GetCount(); ++i) {
        const CWaypoint& waypoint = *route.GetWaypoint(i);
        if (waypoint.script[0] == '\0') continue;
        if (points.HasPointNear(waypoint.position.x, waypoint.position.z, tolerance)) continue;
        CRouteStop stop(waypoint.position.x, waypoint.position.z, tolerance);
        OfferGraphPoints(graphs, stop);
        char shown[kShownName + 4];
        char text[320];
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "%s",
                                         stop.Describe(ShownName(name, shown), text, sizeof text)));
        return false;
    }
    return true;
}

}  // namespace

CPathWayManager::CPathWayManager() : CNamedObjectManager("PathWay", MakeAndRead<CPathWay, &CPathWay::Read>) {}

bool CPathWayManager::ReadParam(CXmlNode* node) {
    // An error pending before the route is read (a graph refused earlier)
    // is not the route's to name.
    const bool earlier = QfErrorPending();
    if (CNamedObjectManager::ReadParam(node)) return true;
    // A route its reader refused left the reason in the error record; the
    // route is named before it.
    if (const char* name = ObjectNameOf(node); name != nullptr && !earlier) {
        char shown[kShownName + 4];
        QfErrorAddContext("route '%s'", ShownName(name, shown));
    }
    return false;
}

bool CPathWayManager::OnServicesMade() {
    const CNamedObjectList& list = GetList();
    bool stops = false;
    for (std::uint32_t i = 0; i < list.GetCount() && !stops; ++i) {
        stops = HasStops(*static_cast<const CPathWay*>(list.GetEntry(i)->GetObject()));
    }
    if (!stops) return true;
    const CGraphManager* graphs = GetWorldGraphManager();
    CGraphPoints points;
    if (graphs != nullptr && !points.Gather(*graphs)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "no memory to check the routes' stops against the graph"));
        return false;
    }
    if (points.IsEmpty()) {
        // The routes are kept: a world without a graph may still be played.
        QfErrorWarn(0, QfErrorMakeCode(qfERRBADARGUMENT,
                                       "the routes' stops are not checked: the AI world has no graph to check them "
                                       "against"));
        return true;
    }
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        const CNamedEntry& entry = *list.GetEntry(i);
        if (!StopsOnGraphPoints(*graphs, points, entry.GetName(), *static_cast<const CPathWay*>(entry.GetObject()))) {
            return false;
        }
    }
    return true;
}

const CGlobalServiceDescriptor* CPathWayManager::GetClass() const { return &gDescriptor; }

const CGlobalServiceDescriptor& CPathWayManager::Descriptor() { return gDescriptor; }

}  // namespace Tavo
