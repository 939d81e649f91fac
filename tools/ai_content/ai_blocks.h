// The AI's precomputed data for the game's configuration, computed by the
// AI engine's own code with the caller's segment test: the spatial graph block of
// the floor graph, its find-nearest and access-ways blocks, and one path-way
// block per route.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ai/core/engine/host_interface.h"
#include "tools/ai_content/navigation.h"

namespace qfaicontent {

using Block = std::vector<std::uint8_t>;

// The segment test the AI engine is given (the host's "segmentClear").
using SegmentClearTest = int (*)(const Tavo::CHostPoint* from, const Tavo::CHostPoint* to, Tavo::CEntity* entity,
                                 int kind);

struct AiBlocks {
    Block graph;    // "Halvern Spatial graph"
    Block nearest;  // "Halvern FindNearest Data"
    Block access;   // "Halvern AccessWays Data"
    std::map<std::string, Block> routes;  // "Halvern Path Way", by route name
};

// Starts the AI engine (and shuts it down again) to compute the blocks; the
// engine's segment tests are `segmentClear` (the content step gives the
// game's own over the generated world). False with *error.
bool ComputeAiBlocks(SegmentClearTest segmentClear, const Navigation& navigation, const FloorGraph& graph,
                     AiBlocks* out, std::string* error);

// The path-way block of a route, waypoints at graph height.
Block RouteBlock(const Route& route, float height);

}  // namespace qfaicontent
