/*
 * Sets a waypoint's texts through CopyBounded, taking null as empty; a new waypoint moves by
 * "walk".
 */
#include "ai/services/waypoint.h"

#include "ai/core/config/ascii.h"

namespace Tavo {

CWaypoint::CWaypoint() { SetMove("walk"); }

void CWaypoint::SetMove(const char* text) { CopyBounded(move, kMoveSize, text != nullptr ? text : ""); }

void CWaypoint::SetScript(const char* text) { CopyBounded(script, kScriptSize, text != nullptr ? text : ""); }

}  // namespace Tavo
