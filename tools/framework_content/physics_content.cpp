/*
 * Builds the physics section's crate and ball clumps and the camera path spline as chunk bytes.
 * The clump makers run in three stages: NewGeometry makes a lit geometry with one coloured
 * material, BoxGeometry or BallGeometry fills its vertices, normals and triangles, and Finish
 * computes the bounding sphere, drops the creator's material reference and unlocks.
 * WriteSingleAtomicClump then hangs the geometry on one atomic and frame in a new clump, writes it
 * and destroys what it made. A null from any engine call yields an empty byte vector.
 * CameraPathSpline turns the fixed points into an open spline and writes it the same way.
 */
#include "tools/framework_content/physics_content.h"

#include <cmath>

#include "graphics/core/frames/frame.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/spline/spline.h"
#include "tools/scene_writer/chunk_writer.h"
#include "tools/scene_writer/scene_writers.h"

namespace qfcontent {

namespace {

constexpr QfRGBA kCrateColour{0xA0, 0x78, 0x40, 0xFF};
// Lighting uses the stored normals, and the material colour modulates the result, so the colour
// passed in shows on a lit surface.
constexpr std::uint32_t kLitFlags = qfGEOMETRYNORMALS | qfGEOMETRYLIGHT | qfGEOMETRYMODULATEMATERIALCOLOR;
// With 16 segments and 10 rings the ball has 11 x 17 = 187 vertices and 2 x 10 x 16 = 320
// triangles, well inside the 16-bit indices Triangle writes.
constexpr int kSegments = 16;  // round the equator
constexpr int kRings = 10;     // pole to pole

// A geometry of the counts with one material of the colour; null when the
// engine refuses it. *material is the creator's reference.
QfGeometry* NewGeometry(int vertices, int triangles, const QfRGBA& colour, QfMaterial** material) {
    QfGeometry* g = QfGeometryCreate(vertices, triangles, kLitFlags);
    *material = g != nullptr ? QfMaterialCreate() : nullptr;
    // Either failure leaves *material null and returns null, and a geometry made before a failed
    // material is destroyed, so callers need only check the returned geometry.
    if (*material == nullptr) {
        if (g != nullptr) QfGeometryDestroy(g);
        return nullptr;
    }
    (*material)->color = colour;
    return g;
}

// Drops the creator's material reference and unlocks the geometry.
QfGeometry* Finish(QfGeometry* g, QfMaterial* material) {
    QfMaterialDestroy(material);
    QfMorphTarget& target = g->morphTarget[0];
    // The sphere is computed from the vertices already written, so every vertex must be filled
    // before Finish is called.
    QfMorphTargetCalcBoundingSphere(&target, &target.boundingSphere);
    // A failed unlock destroys the geometry and returns null, which WriteSingleAtomicClump turns
    // into empty bytes.
    if (QfGeometryUnlock(g) == nullptr) {
        QfGeometryDestroy(g);
        return nullptr;
    }
    return g;
}

void Triangle(QfGeometry* g, int t, int a, int b, int c, QfMaterial* material) {
    // Indices are narrowed to 16 bits, so a vertex index must stay below 65536. The box's highest
    // index is 23 and the ball's is 186.
    QfGeometryTriangleSetVertexIndices(g, &g->triangles[t], static_cast<uint16_t>(a), static_cast<uint16_t>(b),
                                       static_cast<uint16_t>(c));
    QfGeometryTriangleSetMaterial(g, &g->triangles[t], material);
}

// Four vertices per face, each face counter-clockwise seen from outside.
QfGeometry* BoxGeometry(const QfVector3& h, const QfRGBA& colour) {
    QfMaterial* material = nullptr;
    // Six faces of four vertices each give 24 vertices, and two triangles per face give 12
    // triangles.
    QfGeometry* g = NewGeometry(24, 12, colour, &material);
    if (g == nullptr) return nullptr;
    QfMorphTarget& target = g->morphTarget[0];
    const float half[3] = {h.x, h.y, h.z};
    int face = 0;
    for (int axis = 0; axis < 3; ++axis) {
        // u and w are the other two axes taken cyclically: axis 0 (x) gives u = y and w = z, so x,
        // y, z keep a right-handed order.
        const int u = (axis + 1) % 3;
        const int w = (axis + 2) % 3;
        for (const float sign : {1.0f, -1.0f}) {
            // Corners walked so that (u edge) x (w edge) points along +sign.
            const float cu[4] = {-1, 1, 1, -1};
            const float cw[4] = {-1, -1, 1, 1};
            for (int k = 0; k < 4; ++k) {
                float p[3] = {};
                float n[3] = {};
                p[axis] = sign * half[axis];
                p[u] = cu[k] * half[u];
                // For the negative face the w corners are mirrored, which reverses the winding so
                // the face still turns outward. With half extents of 1 on axis x, the +x face runs
                // (1,-1,-1), (1,1,-1), (1,1,1), (1,-1,1), and its edges +y then +z cross to +x.
                // The -x face runs (-1,-1,1), (-1,1,1), (-1,1,-1), (-1,-1,-1), and its edges +y
                // then -z cross to -x.
                p[w] = (sign > 0 ? cw[k] : -cw[k]) * half[w];
                n[axis] = sign;
                target.verts[4 * face + k] = QfVector3{p[0], p[1], p[2]};
                target.normals[4 * face + k] = QfVector3{n[0], n[1], n[2]};
            }
            // The quad is split along its 0-2 diagonal. Faces come in the order +x, -x, +y, -y,
            // +z, -z, so face f owns vertices 4f to 4f+3 and triangles 2f and 2f+1.
            Triangle(g, 2 * face, 4 * face, 4 * face + 1, 4 * face + 2, material);
            Triangle(g, 2 * face + 1, 4 * face, 4 * face + 2, 4 * face + 3, material);
            ++face;
        }
    }
    return Finish(g, material);
}

QfGeometry* BallGeometry(float radius, const QfRGBA& colour) {
    QfMaterial* material = nullptr;
    QfGeometry* g = NewGeometry((kRings + 1) * (kSegments + 1), 2 * kRings * kSegments, colour, &material);
    if (g == nullptr) return nullptr;
    QfMorphTarget& target = g->morphTarget[0];
    constexpr float kPi = 3.14159265f;
    for (int r = 0; r <= kRings; ++r) {
        // theta runs from 0 at ring 0 (y = +1, the top) to pi at the last ring (y = -1). phi's
        // last segment repeats the first position, so each ring holds kSegments + 1 vertices along
        // a duplicated seam.
        const float theta = kPi * static_cast<float>(r) / kRings;
        for (int s = 0; s <= kSegments; ++s) {
            const float phi = 2.0f * kPi * static_cast<float>(s) / kSegments;
            const QfVector3 n{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            const int i = r * (kSegments + 1) + s;
            target.normals[i] = n;
            // On a unit sphere the normal equals the direction from the centre, so each vertex is
            // just its normal scaled by the radius.
            target.verts[i] = QfVector3{n.x * radius, n.y * radius, n.z * radius};
        }
    }
    int t = 0;
    for (int r = 0; r < kRings; ++r) {
        for (int s = 0; s < kSegments; ++s) {
            const int a = r * (kSegments + 1) + s;
            // b is the same segment one ring further down. For r = 0 and s = 0, a = 0 and b = 17,
            // giving triangles (0, 1, 17) and (1, 18, 17).
            const int b = a + kSegments + 1;
            Triangle(g, t++, a, a + 1, b, material);
            Triangle(g, t++, a + 1, b + 1, b, material);
        }
    }
    return Finish(g, material);
}

// One atomic on the clump's frame, written as a clump chunk.
std::vector<uint8_t> WriteSingleAtomicClump(QfGeometry* g, bool drawn = true) {
    QfClump* clump = QfClumpCreate();
    QfFrame* frame = QfFrameCreate();
    QfAtomic* atomic = QfAtomicCreate();
    std::vector<uint8_t> bytes;
    // A null geometry, or any object the engine fails to create, skips the writing and leaves
    // bytes empty.
    if (g != nullptr && clump != nullptr && frame != nullptr && atomic != nullptr) {
        QfClumpSetFrame(clump, frame);
        QfAtomicSetGeometry(atomic, g, 0);
        QfAtomicSetFrame(atomic, frame);
        // Clearing only the render flag keeps the atomic, its frame and its bounds, but leaves it
        // out of drawing.
        if (!drawn) atomic->object.object.flags &= static_cast<uint8_t>(~qfATOMICRENDER);
        QfClumpAddAtomic(clump, atomic);
        // The clump holds the frame and atomic from here on, so nulling them stops the cleanup
        // below from destroying them on their own.
        frame = nullptr;
        atomic = nullptr;
        qfscene::ChunkWriter writer;
        // Bytes are kept only when the clump was written and the writer reports itself complete;
        // otherwise the result stays empty.
        if (qfscene::WriteClump(writer, clump) && writer.complete()) bytes = writer.Take();
    }
    if (atomic != nullptr) QfAtomicDestroy(atomic);
    if (frame != nullptr) QfFrameDestroy(frame);
    if (clump != nullptr) QfClumpDestroy(clump);
    // The geometry is destroyed on every path, so each caller hands its only reference to this
    // function.
    if (g != nullptr) QfGeometryDestroy(g);
    return bytes;
}

}  // namespace

// A crate is a box in the fixed plank colour.
std::vector<uint8_t> CrateClump(const QfVector3& halfExtents) { return BoxClump(halfExtents, kCrateColour); }

std::vector<uint8_t> BoxClump(const QfVector3& halfExtents, const QfRGBA& colour) {
    return WriteSingleAtomicClump(BoxGeometry(halfExtents, colour));
}

std::vector<uint8_t> BallClump(float radius, const QfRGBA& colour, bool drawn) {
    return WriteSingleAtomicClump(BallGeometry(radius, colour), drawn);
}

// The path has ten points, and their height falls from 16 to 3 along the list.
std::vector<QfVector3> CameraPathPoints() {
    // From high over the yard's south-west, once round the arena at 14 m,
    // then down to eye height behind the camera's start (7.46, 8.72, -2.64).
    return {{-24.0f, 16.0f, -24.0f}, {0.0f, 14.0f, -26.0f}, {24.0f, 14.0f, -20.0f}, {26.0f, 14.0f, 4.0f},
            {20.0f, 12.0f, 24.0f},   {-4.0f, 12.0f, 26.0f}, {-24.0f, 10.0f, 18.0f}, {-22.0f, 8.0f, -4.0f},
            {-6.0f, 5.0f, -14.0f},   {6.0f, 3.0f, -8.0f}};
}

std::vector<uint8_t> CameraPathSpline() {
    const std::vector<QfVector3> points = CameraPathPoints();
    // The spline is open, so it starts at the first point and ends at the last rather than closing
    // into a loop.
    QfSpline* spline = QfSplineCreate(static_cast<int32_t>(points.size()), qfSPLINEOPEN, points.data());
    std::vector<uint8_t> bytes;
    if (spline == nullptr) return bytes;
    qfscene::ChunkWriter writer;
    if (qfscene::WriteSpline(writer, spline) && writer.complete()) bytes = writer.Take();
    // The spline is destroyed whether or not writing succeeded. Only a null spline returns before
    // this line.
    QfSplineDestroy(spline);
    return bytes;
}

}  // namespace qfcontent
