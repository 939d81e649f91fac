#pragma once
// The visible surface of a level: its solids with the cuts taken out, each
// solid's faces less the parts another solid covers, the floors less the
// footprints of what stands on them, every face cut on the level's grid.
// Every face is an axis-aligned rectangle, so a split on a grid line never
// has to cut one.
#include <string>
#include <vector>

#include "graphics/core/maths/vector.h"
#include "graphics/plugins/geometry/geometry.h"
#include "tools/level_generator/level_description.h"

namespace qflevel {

// An axis-aligned rectangle facing along +axis (sign 1) or -axis (sign -1);
// lo[axis] == hi[axis] is its plane.
struct Face {
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    int axis = 1, sign = 1;
    int material = 0;
};

// A solid box of the level after cuts: what covers faces.
struct Piece {
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    int material = 0;
};

// Pieces a level may be cut into at most: every face is tested against
// every piece.
constexpr size_t kMostPieces = 20000;

// The solids of the level with every cut removed (a solid split by a cut
// becomes up to six pieces). Stops cutting once there are more than most
// pieces, with *complete (when given) false.
std::vector<Piece> CutSolids(const LevelDescription& level, size_t most = kMostPieces, bool* complete = nullptr);

// The faces of the level, cut on its grid. False with *error when there
// would be more than maxFaces of them, or more than kMostPieces pieces.
bool BuildFaces(const LevelDescription& level, size_t maxFaces, std::vector<Face>* faces, std::string* error);

// The four corners of a face, counter-clockwise seen from its front, so
// that (b - a) x (c - a) points where the face looks: the triangles are
// (0, 1, 2) and (0, 2, 3).
void FaceCorners(const Face& face, QfVector3 out[4]);

// Texture coordinates of a point of the face: planar, one picture every
// repeat metres, pictures upright on walls.
QfTexCoords FaceMapping(const Face& face, const QfVector3& point, float repeat);

// Component axis (0 x, 1 y, 2 z) of v.
inline float& Coordinate(QfVector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The grid line k (k x grid): faces and splits compute it the same way.
inline float GridLine(long k, float grid) { return static_cast<float>(k) * grid; }

}  // namespace qflevel
