#pragma once
// graphics/plugins/particles/ holds particle containers, their layouts and
// Direct3D 9 drawing.
//
// Internal to the particle container plug-in: flag resolution and the
// default property storage (separate arrays or interleaved records in one
// 16-aligned block).
#include <cstdint>

struct QfParticleContainerData;

// The creation flags as the container keeps them (see QfParticleContainerCreate).
uint32_t QfParticleContainerResolveFlags(uint32_t flags);
// Allocates the block for data->flags' properties and places the arrays;
// rebuilds the flags' low nine bits and the property count. 1, or 0 with
// 0x80000013 recorded.
int32_t QfParticleLayoutAllocate(QfParticleContainerData* data, int32_t maxCount);
