#pragma once
// graphics/plugins/collision/ holds collision trees and queries against
// geometries and worlds.
//
// The collision plug-in (id 0x11D): an engine-instance word, an atomic word,
// and the collision tree of geometries and world sectors, read and written
// with their owners' extension chunks. Attach after QfWorldPluginAttach and
// before QfEngineOpen.
#include <cstdint>

struct QfCollisionTree;
struct QfGeometry;
struct QfWorldSector;

// 1 when the engine data, the atomic, world-sector and geometry extensions
// (in that order) all registered; 0 at the first that failed.
int32_t QfCollisionPluginAttach();

// The owner's tree, or null (also when the plug-in is not attached).
QfCollisionTree* QfCollisionGeometryGetTree(const QfGeometry* geometry);
QfCollisionTree* QfCollisionWorldSectorGetTree(const QfWorldSector* sector);
// Hands tree (may be null) to the owner, which frees it when destroyed;
// a tree the owner had is freed. False (tree not taken) when the plug-in is
// not attached.
bool QfCollisionGeometrySetTree(QfGeometry* geometry, QfCollisionTree* tree);
bool QfCollisionWorldSectorSetTree(QfWorldSector* sector, QfCollisionTree* tree);

// Builds the owner's tree from its triangles (a geometry's from morph target
// 0) and attaches it. False, with the old tree kept, when the plug-in is not
// attached, the geometry keeps no positions, or the build failed (its error
// recorded).
bool QfCollisionGeometryBuildTree(QfGeometry* geometry);
bool QfCollisionWorldSectorBuildTree(QfWorldSector* sector);
