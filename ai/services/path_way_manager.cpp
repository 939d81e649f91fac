#include "ai/services/path_way_manager.h"

#include "ai/core/engine/engine.h"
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

// False, with the reason recorded, at the route's first stop off the
// world's graph points.
bool StopsOnGraphPoints(const char* name, const CPathWay& route) {
    const CGraphManager* graphs = GetWorldGraphManager();
    if (graphs == nullptr) return true;
    for (std::int32_t i = 0; i < route.GetCount(); ++i) {
        const CWaypoint& waypoint = *route.GetWaypoint(i);
        if (waypoint.script[0] == '\0') continue;
        CRouteStop stop(waypoint.position.x, waypoint.position.z, kStopOnPoint * GetOneMeter());
        OfferGraphPoints(*graphs, stop);
        if (!stop.HasPoints()) return true;
        if (stop.IsOnPoint()) continue;
        char text[320];
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "%s", stop.Describe(name, text, sizeof text)));
        return false;
    }
    return true;
}

}  // namespace

CPathWayManager::CPathWayManager() : CNamedObjectManager("PathWay", MakeAndRead<CPathWay, &CPathWay::Read>) {}

bool CPathWayManager::ReadParam(CXmlNode* node) {
    if (!CNamedObjectManager::ReadParam(node)) return false;
    // The route just read is the list's last.
    const CNamedEntry* entry = GetList().GetEntry(GetList().GetCount() - 1);
    return StopsOnGraphPoints(entry->GetName(), *static_cast<const CPathWay*>(entry->GetObject()));
}

const CGlobalServiceDescriptor* CPathWayManager::GetClass() const { return &gDescriptor; }

const CGlobalServiceDescriptor& CPathWayManager::Descriptor() { return gDescriptor; }

}  // namespace Tavo
