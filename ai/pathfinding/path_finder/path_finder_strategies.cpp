// The sixteen strategy registrations, in one file so that their order is
// fixed; the AI library is linked whole, so none is dropped.
#include "ai/pathfinding/path_finder/path_finder_strategy.h"

namespace Tavo {
namespace {

// The object stores nothing. Its constructor calls Register during static initialization, and the
// result of that call, an index or -1 when the registry is full, is dropped.
template <class Function>
struct TRegistration {
    TRegistration(TStrategyRegistry<Function>& registry, const char* name, Function function) {
        registry.Register(name, function);
    }
};

// In one translation unit, these globals are constructed in the order they are written. Within
// each registry, the records therefore get indices in this order. Each registry is a
// function-local static, so it is built on the first call that passes it here.
TRegistration<StopStrategy> gSimpleStopCondition(StopStrategies(), "SimpleStopCondition", SimpleStopCondition);
TRegistration<FindVertexStrategy> gNearestVertex(FindVertexStrategies(), "NearestVertex", NearestVertex);
TRegistration<FindVertexStrategy> gLocallyVisibleVertex(FindVertexStrategies(), "LocallyVisibleVertex",
                                                        LocallyVisibleVertex);
TRegistration<FindVertexStrategy> gNearestVertexOpt(FindVertexStrategies(), "NearestVertexOpt", NearestVertexOpt);
TRegistration<GoCheckStrategy> gVisibleGo(GoCheckStrategies(), "VisibleGo", VisibleGo);
TRegistration<GoCheckStrategy> gAlwaysGo(GoCheckStrategies(), "AlwaysGo", AlwaysGo);
TRegistration<GoCheckStrategy> gVisibleWithoutHoleGo(GoCheckStrategies(), "VisibleWithoutHoleGo", VisibleWithoutHoleGo);
TRegistration<StopStrategy> gSimpleCheck(StopStrategies(), "SimpleCheck", SimpleCheck);
TRegistration<StopStrategy> gComplexCheck(StopStrategies(), "ComplexCheck", ComplexCheck);
// "VisibilityCheck" points to the same function as "VisibleGo", and "NoCheck" below reuses
// AlwaysGo. GoCheckStrategies therefore holds six names but only four distinct functions.
TRegistration<GoCheckStrategy> gVisibilityCheck(GoCheckStrategies(), "VisibilityCheck", VisibleGo);
TRegistration<GoCheckStrategy> gHoleCheck(GoCheckStrategies(), "HoleCheck", HoleCheck);
TRegistration<GoCheckStrategy> gNoCheck(GoCheckStrategies(), "NoCheck", AlwaysGo);
TRegistration<MoveStrategy> gVisibleMove(MoveStrategies(), "VisibleMove", VisibleMove);
TRegistration<MoveStrategy> gInvisibleMove(MoveStrategies(), "InvisibleMove", InvisibleMove);
TRegistration<MoveStrategy> gVisibleAvoidDynMove(MoveStrategies(), "VisibleAvoidDynMove", VisibleAvoidDynMove);
TRegistration<MoveStrategy> gStopAndRelaunchPath(MoveStrategies(), "StopAndRelaunchPath", StopAndRelaunchPath);

}  // namespace

// The thresholds equal the registrations above: three stop, three find-vertex, six go-check and
// four move. Because the test is ">=", extra records still pass. The two lookups also confirm that
// specific names made it into their registries.
bool CheckPathFinderStrategiesRegistered() {
    return StopStrategies().GetCount() >= 3 && FindVertexStrategies().GetCount() >= 3 &&
           GoCheckStrategies().GetCount() >= 6 && MoveStrategies().GetCount() >= 4 &&
           StopStrategies().Find("ComplexCheck") != nullptr && MoveStrategies().Find("StopAndRelaunchPath") != nullptr;
}

}  // namespace Tavo
