/*
 * Builds the walled-grid world into an AIS configuration tree. It sets task capacities and time
 * budgets for the path finder plus any extra tasks, and adds the Graphs service holding the grid's
 * graph block, optionally its A* first-edge block, and the extra services' definitions.
 * AddGridWall adds the grid's wall to the host world as a box.
 */
#include "tests/ai/pathfinding/grid_world.h"

#include <string>

#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/search/astar_data.h"
#include "ai/pathfinding/search/path_search.h"
#include "tests/ai/graph/graph_builders.h"
#include "tests/support/aihost/memory_block.h"

namespace gridworld {

bool AddGridWorld(qfais::AisNode& root, bool withTable, const Extras& extras) {
    Tavo::CSpatialGraph source;
    graphtest::BuildWalledGrid(source);
    // The capacities are 4 plus one per extra task of each kind.
    root.Attribute("MaxAperiodicTask", std::to_string(4 + extras.aperiodic.size()))
        .Attribute("MaxPeriodicTask", std::to_string(4 + extras.periodic.size()));
    qfais::AisNode& timing = root.Element("TimeMgt");
    timing.Element("Aperiodic", "CPathFinder::FindNextMove::ASTAR").Attribute("Tpf", "5").Attribute("Priority", "1").Attribute("MaxCall", "8");
    for (const char* name : {"CPathFinder::FindNextMove::CheckAccident", "CPathFinder::FindNextMove::NewSubGoal",
                             "CPathFinder::FindNextMove::Goto"}) {
        // Only CheckAccident runs on a 500 ms period; NewSubGoal and Goto get period 0.
        timing.Element("Periodic", name).Attribute("Period", std::string(name).find("Accident") != std::string::npos ? "500" : "0");
    }
    for (const Extras::Task& task : extras.aperiodic) {
        // Extra aperiodic tasks get a time budget of 1000 and their value as calls per frame.
        timing.Element("Aperiodic", task.name).Attribute("Tpf", "1000").Attribute("Priority", "1")
            .Attribute("MaxCall", std::to_string(task.value));
    }
    for (const Extras::Task& task : extras.periodic) {
        timing.Element("Periodic", task.name).Attribute("Period", std::to_string(task.value));
    }
    qfais::AisNode& global = root.Element("GlobalServices");
    global.Attribute("Service", "Graphs");
    for (const Extras::Service& service : extras.services) global.Attribute("Service", service.name);
    qfais::AisNode& definitions = root.Element("Services");
    // The stream is read once, front to back: the services' blocks follow
    // the graph's, in the order the services are made.
    const auto addServices = [&] {
        for (const Extras::Service& service : extras.services) {
            qfais::AisNode& definition = definitions.Element("Service", service.name);
            definition.Attribute("Class", service.serviceClass);
            if (service.fill) service.fill(definition);
        }
    };
    qfais::AisNode& graphs = definitions.Element("Service", "Graphs");
    graphs.Attribute("Class", "CGraphManager").Attribute("AstarMemory", "25");
    qfais::AisNode& graph = graphs.Element("Graph", "Grid");
    graph.RawData(graphtest::BlockOf(source));
    // Without the table, the services' definitions follow the graph directly.
    if (!withTable) {
        addServices();
        return true;
    }
    // The search memory must be set up before the A* table can be computed; a failure here returns
    // false with the graph already added.
    if (!Tavo::InitPathSearch(25)) return false;
    Tavo::CAstarData astar(&source);
    aihost::MemoryOutput block;
    if (!astar.Compute() || !astar.WriteBlock(block)) return false;
    // The table goes under the graph as AdditionalData before addServices runs, which keeps the
    // stream order graph, table, services.
    graph.Element("AdditionalData").Attribute("Class", "CAstarData").RawData(block.bytes);
    addServices();
    return true;
}

aihost::Box AddGridWall() {
    const graphtest::WallBox w = graphtest::WalledGridWall();
    // Converts the builder's min and max corners into a host box.
    const aihost::Box wall{{w.minX, w.minY, w.minZ}, {w.maxX, w.maxY, w.maxZ}};
    aihost::World().boxes.push_back(wall);
    return wall;
}

}  // namespace gridworld
