// ai/pathfinding/path_finder/ holds the path-finder service and its
// replaceable strategies.
//
// The named strategies of the path finder and their four registries (at
// most 16 records each). Registering a name already present replaces that
// record in its slot; lookup is by exact, case-sensitive name.
#pragma once

#include <cstdint>

#include "ai/pathfinding/path_finder/path_finder_state.h"

namespace Tavo {

template <class Function>
struct CPathFinderStrategy {
    char name[256] = {};
    Function function = nullptr;
};

template <class Function>
class TStrategyRegistry {
public:
    static constexpr int kCapacity = 16;

    // Slot of the record, or -1 when the registry is full.
    int Register(const char* name, Function function);
    // The function of the record of exactly that name; null when absent.
    Function Find(const char* name) const;
    int GetCount() const { return m_count; }
    const CPathFinderStrategy<Function>& At(int index) const { return m_records[index]; }

private:
    CPathFinderStrategy<Function> m_records[kCapacity];
    int m_count = 0;
};

// Each made on first use, whatever the order of static initialisation.
TStrategyRegistry<StopStrategy>& StopStrategies();
TStrategyRegistry<FindVertexStrategy>& FindVertexStrategies();
TStrategyRegistry<GoCheckStrategy>& GoCheckStrategies();
TStrategyRegistry<MoveStrategy>& MoveStrategies();

// True when all sixteen strategies are registered (a check that the
// registrations were linked in).
bool CheckPathFinderStrategiesRegistered();

// Stop and sub-goal strategies.
bool SimpleStopCondition(CPathFinderState& finder);
bool SimpleCheck(CPathFinderState& finder);
bool ComplexCheck(CPathFinderState& finder);
// Find-vertex strategies.
CGraphVertex* NearestVertex(CPathFinderState& finder, const CVec3& point, bool start, bool goal);
CGraphVertex* LocallyVisibleVertex(CPathFinderState& finder, const CVec3& point, bool start, bool goal);
CGraphVertex* NearestVertexOpt(CPathFinderState& finder, const CVec3& point, bool start, bool goal);
// Go-check strategies ("VisibilityCheck" is VisibleGo, "NoCheck" AlwaysGo).
bool VisibleGo(CPathFinderState& finder, const CVec3& point);
bool AlwaysGo(CPathFinderState& finder, const CVec3& point);
bool VisibleWithoutHoleGo(CPathFinderState& finder, const CVec3& point);
bool HoleCheck(CPathFinderState& finder, const CVec3& point);
// True when a hole lies on the way to the point.
bool DetectHole(CPathFinderState& finder, const CVec3& point);
// Move strategies.
bool VisibleMove(CPathFinderState& finder, CPathFinderMove& move, const CVec3& point);
bool InvisibleMove(CPathFinderState& finder, CPathFinderMove& move, const CVec3& point);
bool VisibleAvoidDynMove(CPathFinderState& finder, CPathFinderMove& move, const CVec3& point);
bool StopAndRelaunchPath(CPathFinderState& finder, CPathFinderMove& move, const CVec3& point);

// The parts of the dynamic avoidance.
void DetectDynamicCollisions(CPathFinderState& finder, const CVec3& point);
// Smaller root of a t^2 + b t + c = 0 (for a = 0, of b t + c = 0); false
// when there is none.
bool SolveCollisionTime(float a, float b, float c, float& time);
void ComputeAvoidDirection(CPathFinderState& finder, const CVec3& point);
bool AvoidMove(CPathFinderState& finder, CPathFinderMove& move);

// v / |v| into `out`; false, leaving `out` alone, for a zero or non-finite
// length.
bool NormalizeInto(const CVec3& v, CVec3& out);

}  // namespace Tavo
