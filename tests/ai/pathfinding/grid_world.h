// The walled grid as a world for path-finder and agent tests: graph "Grid"
// (with its first-edge table when asked), the path finder's four tasks, and
// the wall as a host box.
#pragma once

#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_world.h"
#include "tools/ais_writer/ais_writer.h"

namespace gridworld {

// Adds the tasks and the graph service to a root made by BasicConfig; false
// when the table could not be made.
bool AddGridWorld(qfais::AisNode& root, bool withTable);
// The wall, also pushed among the host's boxes.
aihost::Box AddGridWall();

}  // namespace gridworld
