/*
 * Lists the descriptors of the graph and path-search classes in one static array and checks
 * through AreAllRegistered that every one of them got a registry slot.
 */
#include "ai/core/brains/constraint.h"
#include "ai/graph/access_ways_data.h"
#include "ai/graph/find_nearest_data.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/graph_wrapper.h"
#include "ai/pathfinding/search/astar_data.h"
#include "ai/pathfinding/constraints/constraint_cone_vision_stealth_path.h"
#include "ai/pathfinding/constraints/constraint_point_to_flee_path.h"
#include "ai/pathfinding/constraints/constraint_shortest_path.h"
#include "ai/pathfinding/constraints/constraint_stealth_path.h"
#include "ai/pathfinding/constraints/heuristic_euclidian_distance.h"
#include "ai/pathfinding/search/path_cost_data.h"
#include "ai/pathfinding/constraints/path_cost_heuristic.h"
#include "ai/pathfinding/path_objects/path_object.h"
#include "ai/pathfinding/path_objects/path_object_manager.h"
#include "ai/pathfinding/constraints/zero_heuristic.h"
#include "ai/services/module_check.h"

namespace Tavo {

// Each class of the graph and path-search module joins the list as it is
// built. The point mapper is a world data service: the services check has it.
std::span<const CClassDescriptor* const> GraphModuleClasses() {
    // The array is built on the first call and lives for the rest of the program, so the returned
    // span never dangles; it holds sixteen entries, the count the manager's header gives, and
    // adding a class here changes that count.
    static const CClassDescriptor* const classes[] = {
        &CGraphManager::Descriptor(), &CGraphWrapper::Descriptor(), &CAccessWaysData::Descriptor(),
        &CFindNearestData::Descriptor(), &CAstarData::Descriptor(), &CPathCostData::Descriptor(),
        &CPathObjectManager::Descriptor(), &CPathObject::Descriptor(), &CConstraint::Descriptor(),
        &CConstraintShortestPath::Descriptor(), &CConstraintStealthPath::Descriptor(),
        &CConstraintConeVisionStealthPath::Descriptor(), &CConstraintPointToFleePath::Descriptor(),
        &CHeuristicEuclidianDistance::Descriptor(), &CZeroHeuristic::Descriptor(),
        &CPathCostHeuristic::Descriptor()};
    return classes;
}

// True only when all sixteen are registered; one missing class fails the whole check.
bool CheckGraphModuleRegistered() { return AreAllRegistered(GraphModuleClasses()); }

}  // namespace Tavo
