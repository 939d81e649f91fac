// Triangle strips (placeholder until the strip builder lands): lists.
#include "graphics/plugins/mesh.h"
#include "graphics/plugins/mesh_module.h"

QfMeshHeader* QfMeshBuildStrips(QfMeshBuilder* builder, void*) { return QfMeshBuildStripsWith(builder, false, true); }
QfMeshHeader* QfMeshBuildStripsWith(QfMeshBuilder* builder, bool, bool) { return QfMeshBuildLists(builder); }
