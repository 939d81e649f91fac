// The descriptors of the path constraints and heuristics, in one file so
// that they register in their families' order whatever the link order:
// "CConstraintShortestPath", "CConstraintStealthPath",
// "CConstraintConeVisionStealthPath", "CConstraintPointToFleePath" (after
// "CConstraint", their parent), then "CHeuristicEuclidianDistance",
// "CZeroHeuristic", "CPathCostHeuristic".
#include "ai/pathfinding/constraints/constraint_cone_vision_stealth_path.h"
#include "ai/pathfinding/constraints/constraint_point_to_flee_path.h"
#include "ai/pathfinding/constraints/constraint_shortest_path.h"
#include "ai/pathfinding/constraints/constraint_stealth_path.h"
#include "ai/pathfinding/constraints/heuristic_euclidian_distance.h"
#include "ai/pathfinding/constraints/path_cost_heuristic.h"
#include "ai/pathfinding/constraints/zero_heuristic.h"

namespace Tavo {
namespace {

// Factory stored in each descriptor: it builds a T with new and returns it as its family's base
// type, so one template serves both the constraint and the heuristic descriptors.
template <class T, class Base>
Base* Create() {
    return new T();
}

// Each constraint descriptor names CConstraint's descriptor as its parent, which is what lets
// CPathFinder::SetConstraint accept it through its IsKindOf check.
const CConstraintDescriptor gShortestPath("CConstraintShortestPath", Create<CConstraintShortestPath, CConstraint>,
                                          &CConstraint::Descriptor());
const CConstraintDescriptor gStealthPath("CConstraintStealthPath", Create<CConstraintStealthPath, CConstraint>,
                                         &CConstraint::Descriptor());
const CConstraintDescriptor gConeVisionStealthPath("CConstraintConeVisionStealthPath",
                                                   Create<CConstraintConeVisionStealthPath, CConstraint>,
                                                   &CConstraint::Descriptor());
const CConstraintDescriptor gPointToFleePath("CConstraintPointToFleePath",
                                             Create<CConstraintPointToFleePath, CConstraint>,
                                             &CConstraint::Descriptor());
// Heuristic descriptors take no parent; CPathFinder::SetHeuristic calls the Create function given
// here the first time a heuristic is selected, and keeps one object per descriptor index.
const CHeuristicDescriptor gEuclidianDistance("CHeuristicEuclidianDistance",
                                              Create<CHeuristicEuclidianDistance, CHeuristic>);
const CHeuristicDescriptor gZeroHeuristic("CZeroHeuristic", Create<CZeroHeuristic, CHeuristic>);
const CHeuristicDescriptor gPathCostHeuristic("CPathCostHeuristic", Create<CPathCostHeuristic, CHeuristic>);

}  // namespace

// Descriptor() and GetClass() return the same object, so a live object's class can be compared by
// address, as CPathFinder::ComputePath does to recognise the shortest-path constraint.
const CConstraintDescriptor& CConstraintShortestPath::Descriptor() { return gShortestPath; }
const CConstraintDescriptor* CConstraintShortestPath::GetClass() const { return &gShortestPath; }
const CConstraintDescriptor& CConstraintStealthPath::Descriptor() { return gStealthPath; }
const CConstraintDescriptor* CConstraintStealthPath::GetClass() const { return &gStealthPath; }
const CConstraintDescriptor& CConstraintConeVisionStealthPath::Descriptor() { return gConeVisionStealthPath; }
const CConstraintDescriptor* CConstraintConeVisionStealthPath::GetClass() const { return &gConeVisionStealthPath; }
const CConstraintDescriptor& CConstraintPointToFleePath::Descriptor() { return gPointToFleePath; }
const CConstraintDescriptor* CConstraintPointToFleePath::GetClass() const { return &gPointToFleePath; }
// The heuristics pair Descriptor() and GetClass() the same way, each on its own file-local
// descriptor.
const CHeuristicDescriptor& CHeuristicEuclidianDistance::Descriptor() { return gEuclidianDistance; }
const CHeuristicDescriptor* CHeuristicEuclidianDistance::GetClass() const { return &gEuclidianDistance; }
const CHeuristicDescriptor& CZeroHeuristic::Descriptor() { return gZeroHeuristic; }
const CHeuristicDescriptor* CZeroHeuristic::GetClass() const { return &gZeroHeuristic; }
const CHeuristicDescriptor& CPathCostHeuristic::Descriptor() { return gPathCostHeuristic; }
const CHeuristicDescriptor* CPathCostHeuristic::GetClass() const { return &gPathCostHeuristic; }

}  // namespace Tavo
