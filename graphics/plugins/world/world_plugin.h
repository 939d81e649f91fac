#pragma once
// graphics/plugins/world/ holds the world and its sectors, world plug-ins and
// modules, and object membership.
//
// Attaching the world plug-in family: its engine-instance modules, the
// world-membership plug-in, the clump links and the Direct3D 9 world
// plug-in. Call once, after QfEngineInit and before QfEngineOpen, before any
// plug-in that extends the family's objects.
#include <cstdint>

// 1 when everything registered, else 0 (always 0 once an engine is open).
int32_t QfWorldPluginAttach();
