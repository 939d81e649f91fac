// The walled grid as a world for path-finder and agent tests: graph "Grid"
// (with its first-edge table when asked), the path finder's four tasks, and
// the wall as a host box.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_world.h"
#include "tools/ais_writer/ais_writer.h"

namespace gridworld {

// What a test adds to the grid world: further aperiodic tasks (name and
// calls granted per frame) and periodic ones (name and period in ms), and
// further world services, each listed under "GlobalServices" and defined by
// the function (it gets the service's definition, class set).
struct Extras {
    struct Task {
        std::string name;
        int value;
    };
    struct Service {
        std::string name;
        std::string serviceClass;
        std::function<void(qfais::AisNode&)> fill;
    };
    std::vector<Task> aperiodic;
    std::vector<Task> periodic;
    std::vector<Service> services;
};

// Adds the tasks and the graph service to a root made by BasicConfig; false
// when the table could not be made.
bool AddGridWorld(qfais::AisNode& root, bool withTable, const Extras& extras = {});
// The wall, also pushed among the host's boxes.
aihost::Box AddGridWall();

}  // namespace gridworld
