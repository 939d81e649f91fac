// The agents module's registration check, run by the host before it creates
// the AI world.
#pragma once

namespace Tavo {

// True when every agent class of the engine got a registry slot: the hide,
// path-way, wander, shooter, go-to, follower, flee and neural-net attack
// agents.
bool CheckAgentsRegistered();

}  // namespace Tavo
