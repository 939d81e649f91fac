// Distance and penetration between two volumes known only through their
// support functions (convex hulls, cylinders): the Gilbert-Johnson-Keerthi
// iteration with Johnson's sub-algorithm on the Minkowski difference of the
// two core shapes. Overlap is measured by moving end A away from end B along
// the direction between their box centres until GJK sees them apart, and
// subtracting the move. A plane on either side short-cuts the whole test.
//
// Normals point from end B towards end A; a separation is the gap between
// the rounded surfaces (radii included), negative when they overlap. Runs
// are bounded (50 iterations, 5 repeated supports); each run that gives up
// and each pair that gets no answer is counted in QfpGjkStats.
#pragma once

#include <cstdint>

#include "graphics/core/maths/matrix.h"
#include "physics/volume/volume.h"

struct QfpPrimitiveItemPair;
struct QfpPrimitivePair;

// The two ends as GJK sees them: each volume and its world frame.
struct QfpGjkEnds {
    QfpVolume* volume[2];
    const QfMatrix* frame[2];
};

// The simplex of one GJK run: up to four Minkowski points w = s_A - s_B with
// end B's support point beside each, the dot products of every vertex pair
// and Johnson's sub-determinants per subset mask and vertex.
struct QfpGjkSimplex {
    QfpVector4 points[4];    // w
    QfpVector4 supportB[4];  // s_B
    std::uint32_t mask;      // vertices in use
    std::int32_t newIndex;   // vertex being added
    std::uint32_t newBit;
    float dots[4][4];
    float determinants[16][4];
    QfVector3 recent[2];  // the two most recent support points
    std::int32_t recentNext;
};

// Results of QfpGjkDistance.
enum : std::int32_t {
    qfpGJKFAILED = 0,  // no convergence within 50 iterations or 5 repeats
    qfpGJKDONE = 1,    // distance, or -1 when the shapes intersect
    qfpGJKAPART = 2,   // apart by more than the bound
};

// What went wrong since the last reset: runs that failed and pairs that got
// no contact after every retry (nothing else reports these).
struct QfpGjkStats {
    std::uint32_t failedRuns;
    std::uint32_t failedPairs;
};
QfpGjkStats* QfpGjkGetStats();
void QfpGjkResetStats();

// The separation test of one item pair: QfpGjkSeparation into the
// candidate's normal, plane offset and separation; when that succeeds with a
// separation below margin and both ends give their support features (end
// A's points at candidate->a.feature.points, which the caller points at the
// pool), 1, else 0.
std::int32_t QfpGjkTestPair(const QfpPrimitiveItemPair* itemPair, float margin, QfpPrimitivePair* candidate,
                            float worldScale);
// Normal (B towards A), offset of the contact plane midway between the two
// rounded surfaces, and separation. 1, or 0 when every run failed.
std::int32_t QfpGjkSeparation(const QfpGjkEnds* ends, float margin, QfVector3* normal, float* planeOffset,
                              float* separation, float worldScale);
// One run with end A moved by offset (null: not moved) and the bound x:
// qfpGJK* result; distance -1 when the cores intersect.
std::int32_t QfpGjkDistance(const QfpGjkEnds* ends, const QfVector3* offset, float bound, QfpGjkSimplex* simplex,
                            QfVector3* normal, float* planeOffset, float* distance, float worldScale);
// Writes vertex `vertex`: w = support of A along -v minus support of B along
// v (plus the offset), and s_B. Answers v . w.
float QfpGjkSupport(QfpGjkSimplex* simplex, std::int32_t vertex, const QfVector3* v, const QfpGjkEnds* ends,
                    const QfVector3* offset);
// The unit vector from the centre of B's world box to A's; answers the
// overlap of the two supports along it (positive when they overlap).
float QfpGjkInitialDirection(const QfpGjkEnds* ends, QfVector3* direction);
// The sub-determinant weighted mean of the subset's Minkowski points (or,
// with witness set, of their end-B support points). 1 when every weight is
// valid (none below -1e-5 of the largest), else 0.
std::int32_t QfpGjkSubsetPoint(QfVector3* out, std::uint32_t subset, std::int32_t witness,
                               const QfpGjkSimplex* simplex);
void QfpGjkUpdateDots(QfpGjkSimplex* simplex);
void QfpGjkUpdateDeterminants(QfpGjkSimplex* simplex);
// The ends of an item pair, or of two volumes with their world frames, as
// the functions above take them.
QfpGjkEnds* QfpGjkEndsOfItems(QfpGjkEnds* ends, const QfpPrimitiveItemPair* itemPair);
QfpGjkEnds* QfpGjkEndsOfVolumes(QfpGjkEnds* ends, QfpVolume* a, const QfMatrix* frameA, QfpVolume* b,
                                const QfMatrix* frameB);
