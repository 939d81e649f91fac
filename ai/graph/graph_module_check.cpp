#include "ai/core/constraint.h"
#include "ai/graph/access_ways_data.h"
#include "ai/graph/find_nearest_data.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/graph_wrapper.h"
#include "ai/services/module_check.h"

namespace Tavo {

// Each class of the graph and path-search module joins the list as it is
// built.
bool CheckGraphModuleRegistered() {
    return AreAllRegistered({&CGraphManager::Descriptor(), &CGraphWrapper::Descriptor(),
                             &CFindNearestData::Descriptor(), &CConstraint::Descriptor(),
                             &CAccessWaysData::Descriptor()});
}

}  // namespace Tavo
