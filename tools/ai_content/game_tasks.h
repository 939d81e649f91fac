// The time-manager tasks the game's AI classes look up by name, checked in
// the configuration's description before anything is written: a task that
// is missing there is never granted, and the behaviour it paces silently
// never happens (no path search, no perception, no hiding place, no attack
// position).
#pragma once

#include <string>

namespace qfaicontent {

// False with *error ("line N: ..." is not possible for a missing line, so
// the error names the task, its kind and what fails without it) when the
// description lacks one of the tasks, or an aperiodic one has no MaxCall
// above 0.
bool CheckGameTasks(const std::string& treeText, std::string* error);

}  // namespace qfaicontent
