// Index utilities of the instanced mesh headers: ranges, the triangle order
// that lets neighbouring triangles reuse vertices, and strips as lists.
#include <algorithm>
#include <array>
#include <vector>

#include "graphics/d3d9/world_renderer/instanced_mesh.h"

void QfD3D9IndexRange(const uint16_t* indices, uint32_t count, uint32_t* span, uint32_t* lowest) {
    if (count == 0) {
        *span = 0;
        *lowest = 0;
        return;
    }
    const auto [low, high] = std::minmax_element(indices, indices + count);
    *lowest = *low;
    *span = uint32_t{*high} - *low + 1;
}

namespace {

using Triangle = std::array<uint16_t, 3>;

Triangle SortedCorners(const Triangle& t) {
    Triangle s = t;
    std::sort(s.begin(), s.end());
    return s;
}

}  // namespace

void QfD3D9TriangleListSort(uint16_t* indices, uint32_t count) {
    const uint32_t n = count / 3;
    if (n < 2) return;
    // The sorted corners are only the key: writing them back would reverse
    // every triangle whose corners are an odd permutation, and culling would
    // drop it.
    std::vector<Triangle> triangles(n);
    for (uint32_t i = 0; i < n; ++i) triangles[i] = {indices[3 * i], indices[3 * i + 1], indices[3 * i + 2]};
    std::stable_sort(triangles.begin(), triangles.end(),
                     [](const Triangle& a, const Triangle& b) { return SortedCorners(a) < SortedCorners(b); });
    for (uint32_t i = 0; i < n; ++i) std::copy(triangles[i].begin(), triangles[i].end(), indices + 3 * i);
}

uint32_t QfD3D9StripToList(const uint16_t* strip, uint32_t count, uint16_t lowest, uint16_t* out,
                           uint32_t capacity) {
    uint32_t written = 0;
    for (uint32_t w = 0; w + 2 < count; ++w) {
        const uint16_t a = strip[w], b = strip[w + 1], c = strip[w + 2];
        if (a == b || b == c || a == c) continue;
        if (out != nullptr) {
            if (written + 3 > capacity) break;
            const bool odd = (w & 1) != 0;
            out[written] = static_cast<uint16_t>((odd ? c : a) - lowest);
            out[written + 1] = static_cast<uint16_t>(b - lowest);
            out[written + 2] = static_cast<uint16_t>((odd ? a : c) - lowest);
        }
        written += 3;
    }
    return written;
}
