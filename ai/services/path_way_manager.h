// The world's store of designer-made routes, read from its "PathWay"
// elements; agents look a route up by its element's name.
//
// A route that stops (a waypoint with a script) off every point of the
// world's graphs is refused where it is read (ai/services/route_stops.h):
// the manager's Init fails, the world leaves the manager out, and the reason,
// naming the route, the stop and the nearest point, is recorded in the
// graphics engine's error record (qfERRBADARGUMENT) for the host to say. The
// graphs are the graph manager's, made before this one; without graph
// points (no graph manager yet, or no vertex) the stops are not checked.
#pragma once

#include "ai/services/named_object_manager.h"

namespace Tavo {

class CPathWayManager : public CNamedObjectManager {
public:
    CPathWayManager();
    // The route as every named object, then its stops against the graphs.
    bool ReadParam(CXmlNode* node) override;
    const CGlobalServiceDescriptor* GetClass() const override;
    static const CGlobalServiceDescriptor& Descriptor();
};

}  // namespace Tavo
