#pragma once
// graphics/d3d9/world_renderer/ holds instanced meshes, the all-in-one nodes,
// native geometry and lights.
//
// The world renderer's plug-in: its extensions on geometries and world
// sectors (the instancing flags), the list of geometries whose streams must
// be rewritten after a device reset, and the default atomic and world-sector
// pipelines (one all-in-one node each, all_in_one_nodes.h).
//
// The scene plug-ins install their services (scene_services.h) and then call
// QfD3D9WorldPluginAttach once; their world module opens and closes the
// pipelines with every engine start and stop.
#include <cstdint>

struct QfPipeline;

constexpr int32_t qfD3D9WORLDPLUGINID = 0x50F;

// Instancing flags of a geometry or a sector: which attributes go into the
// first (rewritten) stream of a geometry instanced into two streams, and
// whether tangents are wanted.
using QfD3D9InstanceFlags = uint32_t;
constexpr QfD3D9InstanceFlags qfD3D9INSTANCEPOSITIONS = 0x2;
constexpr QfD3D9InstanceFlags qfD3D9INSTANCENORMALS = 0x4;
constexpr QfD3D9InstanceFlags qfD3D9INSTANCEPRELIT = 0x8;
constexpr QfD3D9InstanceFlags qfD3D9INSTANCETEXCOORDS0 = 0x10;  // << n for set n
constexpr QfD3D9InstanceFlags qfD3D9INSTANCEATTRIBUTES = 0xFFF;
constexpr QfD3D9InstanceFlags qfD3D9INSTANCETANGENTS = 0x10000;

// The lights' extension, then plug-in 0x50F (engine, geometries, sectors);
// the device-restore callback so far is kept and called first by the
// re-instance restore. 1 when every registration succeeded.
int32_t QfD3D9WorldPluginAttach();

void QfD3D9GeometryInstanceFlagsSet(void* geometry, QfD3D9InstanceFlags flags);
QfD3D9InstanceFlags QfD3D9GeometryInstanceFlagsGet(const void* geometry);
void QfD3D9WorldSectorInstanceFlagsSet(void* sector, QfD3D9InstanceFlags flags);
QfD3D9InstanceFlags QfD3D9WorldSectorInstanceFlagsGet(const void* sector);

// Owners of instance data with dynamic streams, newest first, each once: a
// geometry whose atomics share its data, or an atomic with data of its own
// (a morphing geometry gives each atomic its own streams). Add answers 0
// when the list's node cannot be had.
int32_t QfD3D9ReinstanceListAdd(void* owner);
void QfD3D9ReinstanceListRemove(void* owner);
// The device-restore callback: the earlier callback, then every listed
// geometry marked wholly changed and every listed atomic's instance data
// dropped, to be built afresh at its next draw. (A geometry's change flags
// are spent by the first atomic drawn; an atomic with streams of its own
// cannot wait for them.)
void QfD3D9ReinstanceListRestore();
int32_t QfD3D9ReinstanceListCount();

// The world module's open and close on an engine instance. Open answers 1,
// or 0 with nothing left built.
int32_t QfD3D9WorldPipelinesOpen();
void QfD3D9WorldPipelinesClose();

// The current pipelines (the default when none was set); setting null makes
// the default current again.
void QfD3D9AtomicPipelineSet(QfPipeline* pipeline);
QfPipeline* QfD3D9AtomicPipelineGet();
QfPipeline* QfD3D9AtomicPipelineGetDefault();
void QfD3D9WorldSectorPipelineSet(QfPipeline* pipeline);
QfPipeline* QfD3D9WorldSectorPipelineGet();
QfPipeline* QfD3D9WorldSectorPipelineGetDefault();
// A new pipeline of the one all-in-one node, or null.
QfPipeline* QfD3D9AtomicPipelineCreate();
QfPipeline* QfD3D9WorldSectorPipelineCreate();
void QfD3D9AtomicPipelineDestroy(QfPipeline* pipeline);
void QfD3D9WorldSectorPipelineDestroy(QfPipeline* pipeline);
