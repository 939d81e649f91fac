// The order in which triangles become meshes. The sort has a total key (the
// original position last), so the result never depends on the sort routine.
#include <algorithm>

#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/geometry/mesh.h"

namespace {

// Negative, 0 or positive as a sorts before, with or after b: a
// lexicographic order on (transparency, raster, pipeline, texture key,
// material index). Triangles of one material entry carry equal keys, so they
// compare equal; comparing the keys even then keeps the order transitive
// whatever keys a caller hands the builder.
int CompareKeys(const QfBuilderTriangle& a, const QfBuilderTriangle& b) {
    const bool ta = a.material && QfMaterialIsTransparent(a.material);
    const bool tb = b.material && QfMaterialIsTransparent(b.material);
    if (ta != tb) return ta ? 1 : -1;
    if (a.rasterKey != b.rasterKey) return a.rasterKey < b.rasterKey ? -1 : 1;
    if (a.pipelineKey != b.pipelineKey) return a.pipelineKey < b.pipelineKey ? -1 : 1;
    if (a.textureKey != b.textureKey) return a.textureKey < b.textureKey ? -1 : 1;
    if (a.matIndex != b.matIndex) return a.matIndex < b.matIndex ? -1 : 1;
    return 0;
}

}  // namespace

void QfMeshSortTriangles(const QfBuilderTriangle* triangles, int32_t count, int32_t* order) {
    for (int32_t i = 0; i < count; ++i) order[i] = i;
    std::sort(order, order + count, [triangles](int32_t a, int32_t b) {
        const int c = CompareKeys(triangles[a], triangles[b]);
        return c != 0 ? c < 0 : a < b;
    });
}
