// Mass properties of a convex hull by exact polyhedral integration (Mirtich's
// method): each face's integrals come from line integrals over its edges
// projected onto the coordinate plane the face is most nearly parallel to,
// and the volume integrals from the face integrals by the divergence
// theorem. Sums run in double precision: the terms cancel heavily.
#include "physics/volume/convex_hull.h"

namespace {

// The line integrals of one face's outline, projected onto the (a, b) plane, that the face
// integrals are built from: p1 is the projected area, the others its moments in a and b up to
// third order.
struct Projection {
    double p1 = 0, pa = 0, pb = 0, paa = 0, pab = 0, pbb = 0, paaa = 0, paab = 0, pabb = 0, pbbb = 0;
};

// Index 0 gives x, 1 gives y, any other value gives z.
double Axis(const QfVector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Line integrals of a face's edges in the (a, b) plane; the face must wind
// counter-clockwise about its normal.
Projection ProjectionIntegrals(const QfpConvexHull* hull, uint32_t face, int a, int b) {
    Projection p;
    // The face's half-edges must chain head to tail so the outline closes; otherwise these sums
    // are not integrals over the projected polygon.
    for (uint32_t i = hull->faceEdgeStarts[face]; i < hull->faceEdgeStarts[face + 1]; ++i) {
        const QfpConvexHullHalfEdge& edge = hull->halfEdges[i];
        const double a0 = Axis(hull->vertices[edge.from], a), b0 = Axis(hull->vertices[edge.from], b);
        const double a1 = Axis(hull->vertices[edge.to], a), b1 = Axis(hull->vertices[edge.to], b);
        const double da = a1 - a0, db = b1 - b0;
        const double a02 = a0 * a0, a03 = a02 * a0, a04 = a03 * a0;
        const double b02 = b0 * b0, b03 = b02 * b0, b04 = b03 * b0;
        const double a12 = a1 * a1, a13 = a12 * a1;
        const double b12 = b1 * b1, b13 = b12 * b1;
        const double c1 = a1 + a0;
        const double ca = a1 * c1 + a02, caa = a1 * ca + a03, caaa = a1 * caa + a04;
        const double cb = b1 * (b1 + b0) + b02, cbb = b1 * cb + b03, cbbb = b1 * cbb + b04;
        const double cab = 3 * a12 + 2 * a1 * a0 + a02, kab = a12 + 2 * a1 * a0 + 3 * a02;
        const double caab = a0 * cab + 4 * a13, kaab = a1 * kab + 4 * a03;
        const double cabb = 4 * b13 + 3 * b12 * b0 + 2 * b1 * b02 + b03;
        const double kabb = b13 + 2 * b12 * b0 + 3 * b1 * b02 + 4 * b03;
        // Sums built with db integrate over a, those with da over b. The b-based sums carry the
        // opposite sign, which the negative divisors below supply.
        p.p1 += db * c1;
        p.pa += db * ca;
        p.paa += db * caa;
        p.paaa += db * caaa;
        p.pb += da * cb;
        p.pbb += da * cbb;
        p.pbbb += da * cbbb;
        p.pab += db * (b1 * cab + b0 * kab);
        p.paab += db * (b1 * caab + b0 * kaab);
        p.pabb += da * (a1 * cabb + a0 * kabb);
    }
    // The divisors are the constants of the closed-form integrals of the polynomial terms along
    // each straight edge.
    p.p1 /= 2.0;
    p.pa /= 6.0;
    p.paa /= 12.0;
    p.paaa /= 20.0;
    p.pb /= -6.0;
    p.pbb /= -12.0;
    p.pbbb /= -20.0;
    p.pab /= 24.0;
    p.paab /= 60.0;
    p.pabb /= -60.0;
    return p;
}

}  // namespace

void QfpConvexHullIntegrals(const QfpConvexHull* hull, double* t0, double t1[3], double t2[3], double tp[3]) {
    *t0 = 0;
    for (int i = 0; i < 3; ++i) t1[i] = t2[i] = tp[i] = 0;
    for (uint32_t face = 0; face < hull->faceCount; ++face) {
        const QfVector3& normal = hull->faceNormals[face];
        const double n[3] = {normal.x, normal.y, normal.z};
        const uint32_t first = hull->faceEdgeStarts[face];
        // A face with no half-edges is skipped; reading halfEdges[first] for it would take a
        // vertex of the next face.
        if (first == hull->faceEdgeStarts[face + 1]) continue;
        const QfVector3& p = hull->vertices[hull->halfEdges[first].from];
        // w is the plane offset, so n · x + w = 0 for every point of the face.
        const double w = -(n[0] * p.x + n[1] * p.y + n[2] * p.z);
        // Project onto the plane the face is most nearly parallel to.
        const double ax = n[0] < 0 ? -n[0] : n[0], ay = n[1] < 0 ? -n[1] : n[1], az = n[2] < 0 ? -n[2] : n[2];
        // c is the axis along which the normal is largest. For example, n = (0, 0, 1) gives c = 2,
        // a = 0 and b = 1: the face is projected onto the xy plane. Ties fall to the later axis.
        const int c = ax > ay && ax > az ? 0 : ay > az ? 1 : 2;
        const int a = (c + 1) % 3, b = (a + 1) % 3;
        // |n[c]| is the largest component, so it is 0 only for a zero normal. Skipping that face
        // avoids dividing by zero in k1.
        if (n[c] == 0) continue;
        const Projection pr = ProjectionIntegrals(hull, face, a, b);

        // On the face, the c coordinate is -(na·a + nb·b + w) / n[c]. The powers of 1/n[c] turn
        // projected integrals into integrals over the face itself.
        const double k1 = 1 / n[c], k2 = k1 * k1, k3 = k2 * k1, k4 = k3 * k1;
        const double na = n[a], nb = n[b];
        const double fa = k1 * pr.pa, fb = k1 * pr.pb;
        const double fc = -k2 * (na * pr.pa + nb * pr.pb + w * pr.p1);
        const double faa = k1 * pr.paa, fbb = k1 * pr.pbb;
        const double fcc = k3 * (na * na * pr.paa + 2 * na * nb * pr.pab + nb * nb * pr.pbb +
                                 w * (2 * (na * pr.pa + nb * pr.pb) + w * pr.p1));
        const double faaa = k1 * pr.paaa, fbbb = k1 * pr.pbbb;
        const double fccc =
            -k4 * (na * na * na * pr.paaa + 3 * na * na * nb * pr.paab + 3 * na * nb * nb * pr.pabb +
                   nb * nb * nb * pr.pbbb + 3 * w * (na * na * pr.paa + 2 * na * nb * pr.pab + nb * nb * pr.pbb) +
                   w * w * (3 * (na * pr.pa + nb * pr.pb) + w * pr.p1));
        const double faab = k1 * pr.paab;
        const double fbbc = -k2 * (na * pr.pabb + nb * pr.pbbb + w * pr.pbb);
        const double fcca = k3 * (na * na * pr.paaa + 2 * na * nb * pr.paab + nb * nb * pr.pabb +
                                  w * (2 * (na * pr.paa + nb * pr.pab) + w * pr.pa));

        *t0 += n[0] * (a == 0 ? fa : b == 0 ? fb : fc);
        // By the divergence theorem, each volume moment is a sum over faces of a face integral
        // times the normal component, with one higher power of the coordinate.
        t1[a] += na * faa;
        t1[b] += nb * fbb;
        t1[c] += n[c] * fcc;
        t2[a] += na * faaa;
        t2[b] += nb * fbbb;
        t2[c] += n[c] * fccc;
        tp[a] += na * faab;
        tp[b] += nb * fbbc;
        tp[c] += n[c] * fcca;
    }
    // These divisions finish the divergence theorem terms: for example, the volume integral of x
    // is half the surface integral of x²·n_x, and that of x² is a third of the surface integral of
    // x³·n_x.
    for (int i = 0; i < 3; ++i) {
        t1[i] /= 2;
        t2[i] /= 3;
        tp[i] /= 2;
    }
}

void QfpConvexHullMassPropsCompute(const QfpConvexHull* hull, QfVector3* centre, float inertia[9],
                                   float* volume) {
    double t0, t1[3], t2[3], tp[3];
    QfpConvexHullIntegrals(hull, &t0, t1, t2, tp);
    *volume = static_cast<float>(t0);
    // Volume 0 or less also covers a hull with no faces, which leaves every sum at 0.
    if (t0 <= 0) {
        // No volume: no centre and no inertia to speak of.
        *centre = {0, 0, 0};
        for (int i = 0; i < 9; ++i) inertia[i] = 0;
        return;
    }
    const double cx = t1[0] / t0, cy = t1[1] / t0, cz = t1[2] / t0;
    *centre = {static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(cz)};
    // Parallel axis theorem per unit mass. For the unit cube [0,1]³: t0 = 1, each t2 is 1/3 and
    // each centre coordinate is 0.5, so xx = 2/3 − 0.5 = 1/6.
    const double xx = (t2[1] + t2[2]) / t0 - (cy * cy + cz * cz);
    const double yy = (t2[0] + t2[2]) / t0 - (cx * cx + cz * cz);
    const double zz = (t2[0] + t2[1]) / t0 - (cx * cx + cy * cy);
    // For the same cube, tp[0] = 1/4 and cx·cy = 1/4, so xy = 0, as symmetry requires.
    const double xy = -tp[0] / t0 + cx * cy;
    const double yz = -tp[1] / t0 + cy * cz;
    const double zx = -tp[2] / t0 + cz * cx;
    // The tensor is symmetric: xy sits at entries 1 and 3, zx at 2 and 6, yz at 5 and 7.
    const double tensor[9] = {xx, xy, zx, xy, yy, yz, zx, yz, zz};
    for (int i = 0; i < 9; ++i) inertia[i] = static_cast<float>(tensor[i]);
}
