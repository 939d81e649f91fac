// The world's store of designer-made routes, read from its "PathWay"
// elements; agents look a route up by its element's name.
//
// A route the reader refuses (cut short, a name over 255 characters, not a
// route's block) fails the manager's Init, and the reason, naming the route,
// is left in the graphics engine's error record for the host to say.
//
// A route that stops (a waypoint with a script) off every point of the
// world's graphs is refused once every service of the world is made, so
// whatever order the world's list gives the graph manager
// (ai/services/route_stops.h): the world leaves the manager out, and the
// reason, naming the route, the stop and the nearest point, is recorded
// (qfERRBADARGUMENT). Without graph points (no graph manager, or no vertex)
// the stops cannot be checked: the routes are kept and a warning says so.
#pragma once

#include "ai/services/named_object_manager.h"

namespace Tavo {

class CPathWayManager : public CNamedObjectManager {
public:
    CPathWayManager();
    // The route as every named object; a refused one is named in the record.
    bool ReadParam(CXmlNode* node) override;
    // Every route's stops against the graphs.
    bool OnServicesMade() override;
    const CGlobalServiceDescriptor* GetClass() const override;
    static const CGlobalServiceDescriptor& Descriptor();
};

}  // namespace Tavo
