#pragma once
// What the world plug-in family needs of the Direct3D 9 world plug-in: its
// attach (called last by QfWorldPluginAttach) and the default pipelines the
// world module opens and closes. Until the world renderer lands in
// graphics/d3d9/, d3d9_world_stand_in.cpp answers these with a stand-in that
// registers the plug-in's ids and builds no pipelines; delete that file (and
// this comment) when the real ones arrive.
#include <cstdint>

struct QfPipeline;

// Engine-instance data of plug-in 0x50F: the default pipelines.
struct QfD3D9WorldModule {
    QfPipeline* defaultAtomicPipeline;
    QfPipeline* defaultWorldSectorPipeline;
};

// Registers the world plug-in 0x50F (engine module and geometry and
// world-sector extensions). Non-zero on success.
int32_t QfD3D9WorldPluginAttach();
// Creates the default atomic and world-sector pipelines; non-zero on success.
int32_t QfD3D9WorldPipelinesOpen();
void QfD3D9WorldPipelinesClose();
// The default pipelines of atomics and world sectors (null in the stand-in).
QfPipeline* QfD3D9WorldGetDefaultAtomicPipeline();
QfPipeline* QfD3D9WorldGetDefaultSectorPipeline();
