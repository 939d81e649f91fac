// The record of host services the game hands to the AI engine.
#pragma once

#include "ai/core/engine/host_interface.h"

// The AI engine's entity limit and the size of its allocator table.
constexpr int kAiHostMaxEntities = 200;
constexpr int kAiHostAllocatorTable = 10;

// Fills every slot the game serves: memory, the clock, the ray services,
// debug drawing and files; the tracking hooks and unused slots are null.
void FillAIHostInterface(Tavo::CHostInterface* host);
