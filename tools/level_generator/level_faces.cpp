#include "tools/level_generator/level_faces.h"

#include <cmath>
#include <utility>

namespace qflevel {

namespace {

// A rectangle in the plane of a face: [a0, a1] x [b0, b1] on the face's two
// other axes, in increasing axis order.
struct Rect {
    float a0, b0, a1, b1;
};

void Subtract(const Rect& r, const Rect& cut, std::vector<Rect>* out) {
    const float a0 = std::fmax(r.a0, cut.a0), a1 = std::fmin(r.a1, cut.a1);
    const float b0 = std::fmax(r.b0, cut.b0), b1 = std::fmin(r.b1, cut.b1);
    if (!(a0 < a1) || !(b0 < b1)) {
        out->push_back(r);
        return;
    }
    if (r.a0 < a0) out->push_back({r.a0, r.b0, a0, r.b1});
    if (a1 < r.a1) out->push_back({a1, r.b0, r.a1, r.b1});
    if (r.b0 < b0) out->push_back({a0, r.b0, a1, b0});
    if (b1 < r.b1) out->push_back({a0, b1, a1, r.b1});
}

void Axes(int axis, int* first, int* second) {
    *first = axis == 0 ? 1 : 0;
    *second = axis == 2 ? 1 : 2;
}

// Cuts [lo, hi] at the grid lines strictly inside it.
std::vector<float> GridCuts(float lo, float hi, float grid) {
    std::vector<float> at{lo};
    for (long k = static_cast<long>(std::floor(lo / grid)) + 1; GridLine(k, grid) < hi; ++k) {
        if (GridLine(k, grid) > lo) at.push_back(GridLine(k, grid));
    }
    at.push_back(hi);
    return at;
}

struct Builder {
    const LevelDescription& level;
    const std::vector<Piece>& pieces;
    size_t maxFaces;
    std::vector<Face>* faces;

    // Adds the parts of the face (plane, rectangle) that no piece other than
    // skip covers on its front side, cut on the grid. False when too many.
    // A piece with a face of its own in the same place and looking the same
    // way covers it too when it comes earlier (floors come after every
    // piece), so that overlapping solids show their common surface once.
    bool Add(int axis, int sign, float plane, const Rect& whole, int material, const Piece* skip) {
        int p = 0, q = 0;
        Axes(axis, &p, &q);
        const size_t self = skip ? static_cast<size_t>(skip - pieces.data()) : pieces.size();
        std::vector<Rect> parts{whole}, next;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const Piece& piece = pieces[i];
            if (i == self) continue;
            const bool front = sign > 0 ? piece.lo[axis] <= plane && plane < piece.hi[axis]
                                        : piece.lo[axis] < plane && plane <= piece.hi[axis];
            const bool same = i < self && (sign > 0 ? piece.hi[axis] == plane : piece.lo[axis] == plane);
            if (!front && !same) continue;
            next.clear();
            for (const Rect& r : parts) Subtract(r, Rect{piece.lo[p], piece.lo[q], piece.hi[p], piece.hi[q]}, &next);
            parts.swap(next);
        }
        for (const Rect& r : parts) {
            const std::vector<float> as = GridCuts(r.a0, r.a1, level.grid);
            const std::vector<float> bs = GridCuts(r.b0, r.b1, level.grid);
            if (faces->size() + (as.size() - 1) * (bs.size() - 1) > maxFaces) return false;
            for (size_t i = 0; i + 1 < as.size(); ++i) {
                for (size_t j = 0; j + 1 < bs.size(); ++j) {
                    Face f;
                    f.axis = axis;
                    f.sign = sign;
                    f.material = material;
                    f.lo[axis] = f.hi[axis] = plane;
                    f.lo[p] = as[i], f.hi[p] = as[i + 1];
                    f.lo[q] = bs[j], f.hi[q] = bs[j + 1];
                    faces->push_back(f);
                }
            }
        }
        return true;
    }
};

}  // namespace

void FaceCorners(const Face& f, QfVector3 out[4]) {
    int p = 0, q = 0;
    Axes(f.axis, &p, &q);
    for (int k = 0; k < 4; ++k) {
        // (lo, lo), (hi, lo), (hi, hi), (lo, hi) on the axes (p, q), which
        // follow the face's axis cyclically for x and z faces and
        // anticyclically for y faces.
        const bool hiP = k == 1 || k == 2, hiQ = k >= 2;
        QfVector3 v{};
        Coordinate(v, f.axis) = f.lo[f.axis];
        Coordinate(v, p) = hiP ? f.hi[p] : f.lo[p];
        Coordinate(v, q) = hiQ ? f.hi[q] : f.lo[q];
        out[k] = v;
    }
    const bool cyclic = f.axis != 1;
    if (cyclic != (f.sign > 0)) std::swap(out[1], out[3]);
}

QfTexCoords FaceMapping(const Face& f, const QfVector3& v, float r) {
    if (f.axis == 1) return {v.x / r, v.z / r};
    return {(f.axis == 0 ? v.z : v.x) / r, -v.y / r};
}

std::vector<Piece> CutSolids(const LevelDescription& level, size_t most, bool* complete) {
    if (complete) *complete = true;
    std::vector<Piece> pieces;
    for (const SolidSpec& s : level.solids) {
        Piece piece;
        piece.material = s.material;
        const float lo[3] = {s.box.x0, s.box.y0, s.box.z0}, hi[3] = {s.box.x1, s.box.y1, s.box.z1};
        for (int a = 0; a < 3; ++a) piece.lo[a] = lo[a], piece.hi[a] = hi[a];
        pieces.push_back(piece);
    }
    for (const CutSpec& cut : level.cuts) {
        if (pieces.size() > most) {
            if (complete) *complete = false;
            break;
        }
        const float lo[3] = {cut.box.x0, cut.box.y0, cut.box.z0}, hi[3] = {cut.box.x1, cut.box.y1, cut.box.z1};
        std::vector<Piece> kept;
        for (Piece rest : pieces) {
            bool overlaps = true;
            for (int a = 0; a < 3; ++a) overlaps = overlaps && rest.lo[a] < hi[a] && lo[a] < rest.hi[a];
            if (!overlaps) {
                kept.push_back(rest);
                continue;
            }
            // Slice off what lies outside the cut, axis by axis; what is
            // left at the end lies inside it and goes.
            for (int a = 0; a < 3; ++a) {
                if (rest.lo[a] < lo[a]) {
                    Piece below = rest;
                    below.hi[a] = lo[a];
                    kept.push_back(below);
                    rest.lo[a] = lo[a];
                }
                if (hi[a] < rest.hi[a]) {
                    Piece above = rest;
                    above.lo[a] = hi[a];
                    kept.push_back(above);
                    rest.hi[a] = hi[a];
                }
            }
        }
        pieces.swap(kept);
    }
    return pieces;
}

bool BuildFaces(const LevelDescription& level, size_t maxFaces, std::vector<Face>* faces, std::string* error) {
    faces->clear();
    bool complete = true;
    const std::vector<Piece> pieces = CutSolids(level, kMostPieces, &complete);
    if (!complete || pieces.size() > kMostPieces) {
        *error = "the cuts split the solids into more than " + std::to_string(kMostPieces) + " pieces";
        return false;
    }
    Builder builder{level, pieces, maxFaces, faces};
    bool ok = true;
    for (const FloorSpec& f : level.floors) {
        ok = ok && builder.Add(1, 1, 0.0f, Rect{f.x0, f.z0, f.x1, f.z1}, f.material, nullptr);
    }
    for (const Piece& piece : pieces) {
        for (int axis = 0; axis < 3 && ok; ++axis) {
            int p = 0, q = 0;
            Axes(axis, &p, &q);
            const Rect r{piece.lo[p], piece.lo[q], piece.hi[p], piece.hi[q]};
            // Undersides on or below the floor are never seen.
            if (!(axis == 1 && piece.lo[1] <= 0.0f)) {
                ok = builder.Add(axis, -1, piece.lo[axis], r, piece.material, &piece);
            }
            ok = ok && builder.Add(axis, 1, piece.hi[axis], r, piece.material, &piece);
        }
    }
    if (!ok) *error = "the level needs more than " + std::to_string(maxFaces) + " faces: use a coarser grid";
    return ok;
}

}  // namespace qflevel
