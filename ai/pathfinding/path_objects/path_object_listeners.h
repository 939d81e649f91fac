// ai/pathfinding/path_objects/ holds entities that take over graph edges,
// their listeners and manager.
//
// The program-wide table of path-object listeners: a path finder registers
// a callback with itself as listener and its entity as filter, and hears of
// every path object that reports a change for that entity or for everyone.
// The table starts at the world's MaxEntity slots and doubles when full.
#pragma once

#include <cstdint>

namespace Tavo {

class CEntity;
class CPathObject;

using PathObjectListener = void (*)(CPathObject* object, void* listener);

// The first empty slot takes the registration; its index, or -1 for a null
// callback or when the table cannot grow.
std::int32_t RegisterPathObjectListener(PathObjectListener callback, void* listener, CEntity* filter);
// Empties the slot holding exactly these three.
void UnregisterPathObjectListener(PathObjectListener callback, void* listener, CEntity* filter);
// Calls every slot whose filter is null, when the filter is null, or when
// both are the same entity.
void NotifyPathObjectListeners(CPathObject* object, CEntity* filter);
// Frees the table; the next registration makes a new one.
void ReleasePathObjectListeners();
std::int32_t GetPathObjectListenerCapacity();

}  // namespace Tavo
