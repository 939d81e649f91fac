// Tangents from positions and texture coordinates: each triangle adds its
// direction of increasing u to its three corners; the sums are normalised.
#include <cmath>
#include <utility>

#include "graphics/core/maths/vector.h"
#include "graphics/core/memory/memory.h"
#include "graphics/d3d9/world_renderer/instanced_mesh.h"
#include "graphics/d3d9/buffers/vertex_elements.h"

namespace {

constexpr uint32_t kTangentHint = 0x1050D;

struct Accumulator {
    const QfVector3* positions;
    const float* uv;
    QfVector3* tangents;
    int32_t count;

    void Add(uint32_t i0, uint32_t i1, uint32_t i2) {
        // Triangles with any corner at or past the vertex count are skipped, so stray indices
        // never reach positions, uv or tangents.
        if (i0 >= uint32_t(count) || i1 >= uint32_t(count) || i2 >= uint32_t(count)) return;
        const QfVector3 &p0 = positions[i0], &p1 = positions[i1], &p2 = positions[i2];
        const QfVector3 e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
        const QfVector3 e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        const float du1 = uv[2 * i1] - uv[2 * i0], dv1 = uv[2 * i1 + 1] - uv[2 * i0 + 1];
        const float du2 = uv[2 * i2] - uv[2 * i0], dv2 = uv[2 * i2 + 1] - uv[2 * i0 + 1];
        // The determinant of the triangle's texture-space edges; for du1=1, dv1=0, du2=0, dv2=1 it
        // is 1, and t below comes out as e1.
        const float det = du1 * dv2 - dv1 * du2;
        // Written as a negated comparison so that a NaN determinant is rejected as well as a zero
        // one.
        if (!(std::fabs(det) > 1e-12f)) return;
        const QfVector3 t{(dv2 * e1.x - dv1 * e2.x) / det, (dv2 * e1.y - dv1 * e2.y) / det,
                          (dv2 * e1.z - dv1 * e2.z) / det};
        // The same t goes unweighted to all three corners; normalising waits until every mesh is
        // summed.
        for (uint32_t i : {i0, i1, i2}) {
            tangents[i].x += t.x, tangents[i].y += t.y, tangents[i].z += t.z;
        }
    }
};

}  // namespace

uint32_t QfD3D9VertexElementWriteTangents(int32_t type, void* destination, const QfVector3* positions,
                                          const float* texCoords, int32_t count, uint32_t stride,
                                          QfD3D9InstancedMeshHeader* header) {
    // A zero or negative count writes nothing but still answers the element size.
    if (count <= 0) return QfD3D9VertexElementGetSize(type);
    auto* tangents = static_cast<QfVector3*>(QfCalloc(size_t(count), sizeof(QfVector3), kTangentHint));
    if (tangents == nullptr) return 0;
    const uint16_t* indices = nullptr;
    void* locked = nullptr;
    // Without an index buffer, corners are consecutive vertices counted from each mesh's
    // lowestVertex.
    if (header->indexBuffer != nullptr) {
        if (FAILED(header->indexBuffer->Lock(0, 0, &locked, D3DLOCK_READONLY))) {
            QfFree(tangents);
            return 0;
        }
        indices = static_cast<const uint16_t*>(locked);
    }
    Accumulator acc{positions, texCoords, tangents, count};
    const bool strip = header->primitiveType == D3DPT_TRIANGLESTRIP;
    QfD3D9InstancedMesh* meshes = QfD3D9InstancedMeshes(header);
    for (uint32_t m = 0; m < header->meshCount; ++m) {
        const QfD3D9InstancedMesh& mesh = meshes[m];
        const uint32_t n = indices != nullptr ? mesh.indexCount : mesh.vertexSpan;
        // Meshes whose index range runs past totalIndices are skipped; the 64-bit sum keeps
        // startIndex plus n from wrapping.
        if (indices != nullptr && uint64_t{mesh.startIndex} + n > header->totalIndices) continue;
        auto corner = [&](uint32_t k) -> uint32_t {
            return mesh.lowestVertex + (indices != nullptr ? indices[mesh.startIndex + k] : k);
        };
        if (strip) {
            for (uint32_t w = 0; w + 2 < n; ++w) {
                uint32_t a = corner(w), b = corner(w + 1), c = corner(w + 2);
                // Strip triangles with a repeated corner are the joins between strips and add
                // nothing.
                if (a == b || b == c || a == c) continue;
                // Odd triangles of a strip have reversed winding; swapping the first and last
                // corner puts them in the order of even ones.
                if (w & 1) std::swap(a, c);
                acc.Add(a, b, c);
            }
        } else {
            for (uint32_t k = 0; k + 2 < n; k += 3) acc.Add(corner(k), corner(k + 1), corner(k + 2));
        }
    }
    // Unlocked only when locked, which happens only with an index buffer.
    if (locked != nullptr) header->indexBuffer->Unlock();
    for (int32_t i = 0; i < count; ++i) {
        QfVector3& t = tangents[i];
        const float lengthSquared = t.x * t.x + t.y * t.y + t.z * t.z;
        // Vertices that no triangle touched keep a zero tangent, which is written as zero.
        if (lengthSquared > 0.0f) {
            const float r = QfFastInvSqrt(lengthSquared);
            t.x *= r, t.y *= r, t.z *= r;
        }
    }
    QfD3D9VertexElementWriteVector3(type, destination, tangents, count, stride);
    QfFree(tangents);
    return QfD3D9VertexElementGetSize(type);
}
