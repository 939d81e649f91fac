/*
 * The volume class table for convex hull volumes. Each callback reads the hull shared through
 * volume->shape.hull and adds the volume's rounding radius where bounds need it. Mass properties
 * and thickness come from the hull and are computed the first time either is asked for. The
 * support feature starts at the hull's support vertex and picks a face, an edge or the vertex
 * itself by comparing cosines with the search direction.
 */
#include "physics/volume/convex.h"

#include "graphics/core/maths/vector_ops.h"

#include "physics/volume/volume_segment_utils.h"
#include "physics/volume/volume_stubs.h"

namespace {


QfpConvexHull* Hull(const QfpVolume* volume) { return volume->shape.hull; }

// Mass properties and thickness are computed on first use.
bool EnsureMassProps(QfpConvexHull* hull) {
    // Short-circuit: the computation runs only while the flag is clear. It sets the flag only on
    // success, so a hull that fails is tried again on each call.
    return (hull->flags & qfpCONVEXHULLMASSPROPS) || QfpConvexHullComputeMassProperties(hull);
}

int32_t SupportVertex(const QfpConvexHull* hull, const QfVector3* direction) {
    int32_t vertex = 0;
    // The climb starts at vertex 0 with threshold qfpMATHHUGE, which no finite dot product
    // exceeds, so the walk stops only when no neighbour improves or the step limit is hit.
    QfpConvexHullSupport(hull, direction, 0, qfpMATHHUGE, &vertex);
    return vertex;
}

// After a first release the pointer is null, and QfpConvexHullRelease returns 0 without touching
// anything.
int32_t ConvexRelease(QfpVolume* volume) {
    QfpConvexHullRelease(Hull(volume));
    // The reference is gone: a second release must not drop another.
    volume->shape.hull = nullptr;
    return 1;
}

QfpSphere* ConvexBoundingSphere(QfpVolume* volume, QfpSphere* sphere) {
    *sphere = Hull(volume)->sphere;
    // The hull sphere is in hull space; only the radius grows, by the rounding radius, and the
    // centre stays put.
    sphere->radius += volume->radius;
    return sphere;
}

float ConvexMassProperties(QfpVolume* volume, QfpMassProps* massProps, QfVector3* centre) {
    QfpConvexHull* hull = Hull(volume);
    if (!EnsureMassProps(hull)) {
        // A hull whose principal axes cannot be found has no usable mass.
        *massProps = QfpMassProps{{0, 0, 0}, {0, 0, 0, 1}};
        *centre = {0, 0, 0};
        return 0.0f;
    }
    *massProps = hull->massProps;
    *centre = hull->centre;
    return hull->volume;
}

QfpBoundingBox* ConvexBoundingBox(QfpVolume* volume, const QfMatrix* frame, int32_t /*tight*/,
                                  QfpBoundingBox* box) {
    const QfpConvexHull* hull = Hull(volume);
    // A null frame gives the hull-space box. The tight flag is ignored, so a transformed frame
    // always gets the box around the turned hull box.
    if (frame) {
        QfpMathTransformBox(box, &hull->box, frame);
    } else {
        *box = hull->box;
    }
    const float r = volume->radius;
    // The rounding radius is added after the transform because it is the same in every direction.
    box->upper = QfV3Add(box->upper, {r, r, r});
    box->lower = QfV3Sub(box->lower, {r, r, r});
    return box;
}

QfVector3* ConvexSupportPoint(QfpVolume* volume, const QfVector3* direction, QfVector3* point) {
    const QfpConvexHull* hull = Hull(volume);
    *point = hull->vertices[SupportVertex(hull, direction)];
    return point;
}

QfpSupportFeature* ConvexSupportFeature(QfpVolume* volume, int32_t counterClockwise, const QfVector3* direction,
                                        QfpSupportFeature* feature) {
    const QfpConvexHull* hull = Hull(volume);
    const int32_t v = SupportVertex(hull, direction);
    const QfVector3& at = hull->vertices[v];

    // The edge leaving v closest to perpendicular to d (all leave downwards)
    // and the face at v closest to facing d.
    float edgeCosine = -1.0f, faceCosine = -1.0f;
    int32_t bestEdge = -1, bestFace = -1;
    // The range vertexEdgeStarts[v] to vertexEdgeStarts[v+1] indexes adjacency, which lists the
    // half-edges leaving v. Each half-edge also names its face, so one loop scores both the edges
    // and the faces around v.
    for (uint32_t k = hull->vertexEdgeStarts[v]; k < hull->vertexEdgeStarts[v + 1]; ++k) {
        const QfpConvexHullHalfEdge& edge = hull->halfEdges[hull->adjacency[k]];
        // Multiplying by inverseLength turns the dot product into |d| times the cosine. For a unit
        // d, an edge perpendicular to d scores 0 and one pointing straight against d scores -1.
        const float e = QfV3Dot(*direction, QfV3Sub(hull->vertices[edge.to], at)) * edge.inverseLength;
        // The bestEdge < 0 test makes the first edge count even when its score is NaN or below -1.
        if (e > edgeCosine || bestEdge < 0) {
            edgeCosine = e;
            bestEdge = hull->adjacency[k];
        }
        const float f = QfV3Dot(*direction, hull->faceNormals[edge.face]);
        if (f > faceCosine || bestFace < 0) {
            faceCosine = f;
            bestFace = edge.face;
        }
    }

    // Example: a face normal 30 degrees from a unit d scores about 0.866, which reaches 0.7071, so
    // the face wins. Otherwise an edge within 120 degrees (cosine -0.5) is taken, and failing
    // both, the vertex alone.
    if (bestFace >= 0 && faceCosine >= qfpCONVEXFACECOSINE) {
        const uint32_t begin = hull->faceEdgeStarts[bestFace];
        const uint32_t n = hull->faceEdgeStarts[bestFace + 1] - begin;
        // Small faces use the record's own room; larger ones the caller's
        // buffer (room for eight), or the record's when none was given.
        if (n < 5 || !feature->points) feature->points = feature->buffer;
        uint32_t taken = 0;
        // Corners are the start vertices of the face's half-edges, copied in stored order when
        // counterClockwise is non-zero and in reverse order otherwise.
        for (uint32_t k = 0; k < n && taken < qfpSUPPORTFEATUREPOINTS; ++k) {
            // A face of more than eight corners is thinned evenly to eight.
            if (n > qfpSUPPORTFEATUREPOINTS && n * taken > qfpSUPPORTFEATUREPOINTS * k) continue;
            const uint32_t index = counterClockwise ? begin + k : begin + (n - 1 - k);
            feature->points[taken++].v = hull->vertices[hull->halfEdges[index].from];
        }
        feature->count = static_cast<uint16_t>(taken);
        feature->normal = hull->faceNormals[bestFace];
    } else if (bestEdge >= 0 && edgeCosine >= qfpCONVEXEDGECOSINE) {
        const QfVector3& to = hull->vertices[hull->halfEdges[bestEdge].to];
        feature->points = feature->buffer;
        feature->points[0].v = at;
        feature->points[1].v = to;
        feature->count = 2;
        // The part of d perpendicular to the edge.
        const QfVector3 e = QfV3Sub(to, at);
        // (e x d) x e equals d with its part along e removed, scaled by |e|^2. A d parallel to the
        // edge gives a zero vector, which QfpMathNormalize turns into (0, 0, 1).
        QfVector3 normal = QfV3Cross(QfV3Cross(e, *direction), e);
        QfpMathNormalize(&feature->normal, &normal);
    } else {
        feature->points = feature->buffer;
        feature->points[0].v = at;
        feature->count = 1;
        // In the vertex case the caller's direction becomes the normal as given, without
        // normalising.
        feature->normal = *direction;
    }
    // offset is the plane constant n . p through the first point, in hull space and without the
    // rounding radius.
    feature->offset = QfV3Dot(feature->normal, feature->points[0].v);
    return feature;
}

float ConvexThickness(QfpVolume* volume) {
    QfpConvexHull* hull = Hull(volume);
    // Thickness answers 0 while the mass properties cannot be computed.
    return EnsureMassProps(hull) ? hull->thickness : 0.0f;
}

}  // namespace

// Positional initialiser: its entries must follow the field order of QfpVolumeClass.
const QfpVolumeClass QfpConvexClass = {
    qfpVOLUMECONVEX,
    0,
    ConvexRelease,
    ConvexBoundingSphere,
    ConvexMassProperties,
    ConvexBoundingBox,
    ConvexSupportPoint,
    ConvexSupportFeature,
    QfpVolumeStubSlabsZero,
    QfpVolumeProjectBySupport,
    ConvexThickness,
    QfpConvexSegmentQuery,
    {nullptr, nullptr},
    "QfpConvex",
    qfpFEATUREVERTEX,
    qfpFEATUREFACE,
    qfpVOLUMEFEATURESBYSUPPORT,
    qfpVOLUMEFEATURESBYSUPPORT,
    qfpVOLUMEFEATURESBYSUPPORT,
    qfpVOLUMECLASSGENERALCONVEX,
};
