// The game world's segment queries as the AI's ray services use them (the
// world of the framework global gWorld; nothing is hit without one).
#pragma once

#include "demo/host/world_rays.h"

const CWorldRayQueries& GameWorldQueries();
