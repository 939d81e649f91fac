#include "tests/ai/pathfinding/grid_world.h"

#include <string>

#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/astar_data.h"
#include "ai/pathfinding/path_search.h"
#include "tests/ai/graph/graph_builders.h"
#include "tests/support/aihost/memory_block.h"

namespace gridworld {

bool AddGridWorld(qfais::AisNode& root, bool withTable) {
    Tavo::CSpatialGraph source;
    graphtest::BuildWalledGrid(source);
    root.Attribute("MaxAperiodicTask", "4").Attribute("MaxPeriodicTask", "4");
    qfais::AisNode& timing = root.Element("TimeMgt");
    timing.Element("Aperiodic", "CPathFinder::FindNextMove::ASTAR").Attribute("Tpf", "5").Attribute("Priority", "1").Attribute("MaxCall", "8");
    for (const char* name : {"CPathFinder::FindNextMove::CheckAccident", "CPathFinder::FindNextMove::NewSubGoal",
                             "CPathFinder::FindNextMove::Goto"}) {
        timing.Element("Periodic", name).Attribute("Period", std::string(name).find("Accident") != std::string::npos ? "500" : "0");
    }
    root.Element("GlobalServices").Attribute("Service", "Graphs");
    qfais::AisNode& graphs = root.Element("Services").Element("Service", "Graphs");
    graphs.Attribute("Class", "CGraphManager").Attribute("AstarMemory", "25");
    qfais::AisNode& graph = graphs.Element("Graph", "Grid");
    graph.RawData(graphtest::BlockOf(source));
    if (!withTable) return true;
    if (!Tavo::InitPathSearch(25)) return false;
    Tavo::CAstarData astar(&source);
    aihost::MemoryOutput block;
    if (!astar.Compute() || !astar.WriteBlock(block)) return false;
    graph.Element("AdditionalData").Attribute("Class", "CAstarData").RawData(block.bytes);
    return true;
}

aihost::Box AddGridWall() {
    const graphtest::WallBox w = graphtest::WalledGridWall();
    const aihost::Box wall{{w.minX, w.minY, w.minZ}, {w.maxX, w.maxY, w.maxZ}};
    aihost::World().boxes.push_back(wall);
    return wall;
}

}  // namespace gridworld
