// The order in which triangles become meshes. The sort has a total key (the
// original position last), so the result never depends on the sort routine.
#include <algorithm>

#include "graphics/plugins/material.h"
#include "graphics/plugins/mesh.h"

namespace {

// Negative, 0 or positive as a sorts before, with or after b. Triangles of
// one material entry compare equal. One material under two list indices
// compares by index like two materials would: treating it as equal whatever
// the index would make the order intransitive.
int CompareKeys(const QfBuilderTriangle& a, const QfBuilderTriangle& b) {
    if (a.material == b.material && a.matIndex == b.matIndex) return 0;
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
