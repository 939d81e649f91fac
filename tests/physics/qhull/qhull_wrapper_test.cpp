/*
 * Tests the qhull wrapper that turns a point cloud into the engine's convex hull record. Sound
 * hulls are checked for counts, counter-clockwise faces, Euler's relation, per-vertex half-edge
 * lists, face planes enclosing every input point, and the bounding box and sphere. Every failure
 * must answer null, leave the fixture's block count where it started and leave
 * QfpQHullWrapperLeftLongMemory at 0. Failures include degenerate or non-finite points, refused
 * options, failed allocations and hulls past 16-bit offsets. The last tests send qhull's text,
 * printf and puts to a custom stream.
 */
#include "physics/qhull/qhull_wrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/core/maths/vector_ops.h"
#include "tests/physics/physics_test_engine.h"
#include "tests/physics/qhull/hull_cloud.h"

namespace {

using qfptest::BoxCorners;
using qfptest::BuildHull;
using qfptest::RandomCloud;

class QHullWrapper : public qfptest::PhysicsEngineTest {};

// Every face's corners turn counter-clockwise about its outward normal.
bool FacesWindCounterClockwise(const QfpConvexHull* hull) {
    // Face f owns half-edges faceEdgeStarts[f] up to faceEdgeStarts[f + 1]. Summing the cross
    // products of each edge's ends, taken from the face's first corner, gives twice the face's
    // vector area. Its dot with the stored normal is positive only for counter-clockwise corners,
    // and a zero-area face fails too.
    for (uint32_t f = 0; f < hull->faceCount; ++f) {
        const uint32_t begin = hull->faceEdgeStarts[f], end = hull->faceEdgeStarts[f + 1];
        QfVector3 area{0, 0, 0};
        const QfVector3& o = hull->vertices[hull->halfEdges[begin].from];
        for (uint32_t i = begin; i < end; ++i) {
            const QfVector3 c = QfV3Cross(QfV3Sub(hull->vertices[hull->halfEdges[i].from], o),
                                       QfV3Sub(hull->vertices[hull->halfEdges[i].to], o));
            area = {area.x + c.x, area.y + c.y, area.z + c.z};
        }
        if (QfV3Dot(area, hull->faceNormals[f]) <= 0) return false;
    }
    return true;
}

TEST_F(QHullWrapper, ACubeHasEightVerticesSixFacesAndTwentyFourHalfEdges) {
    std::vector<QfVector3> points = BoxCorners(1, 1, 1);
    // Points inside and on the faces add nothing.
    points.push_back({0, 0, 0});
    points.push_back({0.5f, -0.25f, 0.1f});
    points.push_back({1, 0, 0});
    points.push_back({0.3f, 1, -0.2f});
    QfpConvexHull* hull = BuildHull(points);
    ASSERT_NE(hull, nullptr);
    // Quads stay whole, so 12 edges give 24 half-edges. Three of them leave each corner, and every
    // edge of length 2 stores an inverse length of 0.5.
    EXPECT_EQ(hull->vertexCount, 8);
    EXPECT_EQ(hull->faceCount, 6);
    EXPECT_EQ(hull->halfEdgeCount, 24);
    EXPECT_EQ(hull->referenceCount, 1u);
    EXPECT_EQ(hull->flags, qfpCONVEXHULLBOUNDS);
    EXPECT_EQ(QfpConvexHullCheck(hull), 1);
    EXPECT_TRUE(FacesWindCounterClockwise(hull));
    for (uint32_t f = 0; f < 6; ++f) EXPECT_EQ(hull->faceEdgeStarts[f + 1] - hull->faceEdgeStarts[f], 4);
    for (uint32_t v = 0; v < 8; ++v) {
        EXPECT_EQ(hull->vertexEdgeStarts[v + 1] - hull->vertexEdgeStarts[v], 3);
        EXPECT_FLOAT_EQ(std::fabs(hull->vertices[v].x), 1.0f);
    }
    for (uint32_t i = 0; i < 24; ++i) EXPECT_FLOAT_EQ(hull->halfEdges[i].inverseLength, 0.5f);
    EXPECT_FLOAT_EQ(hull->box.upper.y, 1.0f);
    EXPECT_FLOAT_EQ(hull->box.lower.z, -1.0f);
    EXPECT_NEAR(hull->sphere.centre.x, 0.0f, 1e-6f);
    // The cube's bounding sphere is centred at the origin, with the half diagonal sqrt(1 + 1 + 1)
    // as its radius.
    EXPECT_NEAR(hull->sphere.radius, std::sqrt(3.0f), 1e-5f);
    EXPECT_EQ(QfpConvexHullRelease(hull), 1);
    // QfpQHullWrapperLeftLongMemory must read 0 once the hull is released.
    EXPECT_EQ(QfpQHullWrapperLeftLongMemory(), 0);
}

TEST_F(QHullWrapper, RandomCloudsGiveSoundHulls) {
    struct Case {
        unsigned seed;
        int count;
        int kind;
    };
    // The cases are sphere surfaces, where every point is a vertex, solid balls, a box cloud, and
    // four points in a ball, the fewest a hull can have.
    const Case cases[] = {{1, 20, 0}, {2, 60, 0}, {3, 200, 1}, {4, 500, 1}, {5, 100, 2}, {6, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        const std::vector<QfVector3> points = RandomCloud(c.seed, c.count, c.kind);
        QfpConvexHull* hull = BuildHull(points);
        ASSERT_NE(hull, nullptr);
        EXPECT_EQ(QfpConvexHullCheck(hull), 1);
        EXPECT_TRUE(FacesWindCounterClockwise(hull));
        // Euler: V - E + F = 2, each edge being two half-edges.
        EXPECT_EQ(hull->vertexCount - hull->halfEdgeCount / 2 + hull->faceCount, 2);
        EXPECT_EQ(hull->halfEdgeCount % 2, 0);
        // Each vertex's list holds one half-edge per face meeting there.
        for (uint32_t v = 0; v < hull->vertexCount; ++v) {
            uint32_t faces = 0;
            for (uint32_t f = 0; f < hull->faceCount; ++f) {
                for (uint32_t i = hull->faceEdgeStarts[f]; i < hull->faceEdgeStarts[f + 1]; ++i) {
                    // A convex face passes through a vertex at most once, so counting half-edges
                    // that start at v counts the faces meeting there.
                    faces += hull->halfEdges[i].from == v;
                }
            }
            EXPECT_EQ(hull->vertexEdgeStarts[v + 1] - hull->vertexEdgeStarts[v], faces);
        }
        // Every input point lies inside every face plane.
        for (uint32_t f = 0; f < hull->faceCount; ++f) {
            const QfVector3& n = hull->faceNormals[f];
            // Normals must be unit length so the distance test below is in true units.
            EXPECT_NEAR(QfV3Dot(n, n), 1.0f, 1e-5f);
            // The face plane is n·x = offset through the face's first corner, and points may sit
            // up to 1e-5 outside it for rounding.
            const float offset = QfV3Dot(n, hull->vertices[hull->halfEdges[hull->faceEdgeStarts[f]].from]);
            for (const QfVector3& p : points) EXPECT_LE(QfV3Dot(n, p) - offset, 1e-5f);
        }
        for (uint32_t v = 0; v < hull->vertexCount; ++v) {
            EXPECT_LE(hull->box.lower.x, hull->vertices[v].x);
            EXPECT_GE(hull->box.upper.z, hull->vertices[v].z);
            const QfVector3 d = QfV3Sub(hull->vertices[v], hull->sphere.centre);
            // A relative slack of 1e-5 allows for rounding in the stored radius.
            EXPECT_LE(std::sqrt(QfV3Dot(d, d)), hull->sphere.radius * 1.00001f);
        }
        QfpConvexHullRelease(hull);
        EXPECT_EQ(QfpQHullWrapperLeftLongMemory(), 0);
    }
}

TEST_F(QHullWrapper, FailuresAnswerNullAndLeaveNothingBehind) {
    // Counts the fixture's live blocks before any build; every failing case must leave exactly
    // that many.
    const size_t engineBlocks = QfCountingAllocator::blocks.size();
    const std::vector<QfVector3> coplanar = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.5f, 0.2f, 0}};
    const std::vector<QfVector3> collinear = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    const std::vector<QfVector3> three = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<QfVector3> same(10, QfVector3{1, 2, 3});
    const std::vector<QfVector3> cube = BoxCorners(1, 1, 1);
    std::vector<QfVector3> notANumber = RandomCloud(3, 30, 0), infinite = notANumber;
    notANumber[5].y = std::nanf("");
    infinite[7].z = HUGE_VALF;
    struct Case {
        const char* name;
        const std::vector<QfVector3>* points;
        const char* options;
    };
    // The degenerate sets span no volume, the option strings are ones qhull refuses, and the last
    // two carry one non-finite coordinate among 30 sphere points.
    const Case cases[] = {{"coplanar", &coplanar, nullptr},   {"collinear", &collinear, nullptr},
                          {"three points", &three, nullptr},  {"one point ten times", &same, nullptr},
                          {"bad options", &cube, "convex s"}, {"unknown option", &cube, "qhull s Pp Qz Q0 Tz Qwrong"},
                          {"a NaN coordinate", &notANumber, nullptr}, {"an infinite coordinate", &infinite, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildHull(*c.points, c.options), nullptr);
        EXPECT_EQ(QfpQHullWrapperLeftLongMemory(), 0);
        EXPECT_EQ(QfCountingAllocator::blocks.size(), engineBlocks);
    }
    EXPECT_EQ(QfpQHullWrapperCreateConvexHull(nullptr), nullptr);
    // A NaN anywhere among valid points: inside the hull, on it, first or last.
    const std::vector<QfVector3> cloud = RandomCloud(8, 40, 1);
    for (const size_t at : {size_t{0}, size_t{13}, cloud.size() - 1}) {
        for (int axis = 0; axis < 3; ++axis) {
            // x, y and z are indexed as three consecutive floats when the NaN is written.
            std::vector<QfVector3> points = cloud;
            (&points[at].x)[axis] = std::nanf("");
            EXPECT_EQ(BuildHull(points), nullptr) << "NaN in point " << at << " axis " << axis;
            EXPECT_EQ(QfCountingAllocator::blocks.size(), engineBlocks);
        }
    }
    // A count with no point array is refused, and so is a point array with a count of 0.
    const QfpQHullInput none{8, nullptr, nullptr, qfpQHULLSILENT};
    EXPECT_EQ(QfpQHullWrapperCreateConvexHull(&none), nullptr);
    const QfpQHullInput empty{0, cube.data(), nullptr, qfpQHULLSILENT};
    EXPECT_EQ(QfpQHullWrapperCreateConvexHull(&empty), nullptr);
}

TEST_F(QHullWrapper, AFailedAllocationAnswersNullAndFreesTheRest) {
    const size_t engineBlocks = QfCountingAllocator::blocks.size();
    const std::vector<QfVector3> points = RandomCloud(9, 40, 0);
    // For k = 1 to 3 the build fails midway and must free whatever it had taken; with
    // FailAllocation(4) the build completes.
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        FailAllocation(k);
        EXPECT_EQ(BuildHull(points), nullptr);
        EXPECT_EQ(QfCountingAllocator::blocks.size(), engineBlocks);
        EXPECT_EQ(QfpQHullWrapperLeftLongMemory(), 0);
    }
    FailAllocation(4);
    QfpConvexHull* hull = BuildHull(points);
    ASSERT_NE(hull, nullptr);
    QfpConvexHullRelease(hull);
}

TEST_F(QHullWrapper, AHullPastSixteenBitOffsetsIsRefusedNotTruncated) {
    const size_t engineBlocks = QfCountingAllocator::blocks.size();
    // Every point of a sphere cloud is a vertex: about 126 bytes each.
    const std::vector<QfVector3> big = RandomCloud(11, 1500, 0);
    // At about 126 bytes per vertex, 1500 vertices need some 189000 bytes, far past 65535. The
    // build is refused rather than written with wrapped offsets.
    EXPECT_EQ(BuildHull(big), nullptr);
    EXPECT_EQ(QfCountingAllocator::blocks.size(), engineBlocks);
    EXPECT_EQ(QfpQHullWrapperLeftLongMemory(), 0);
    // Direct allocations whose counts alone pass the limit are refused as well.
    EXPECT_EQ(QfpConvexHullAlloc(8, 70000, 6), nullptr);
    EXPECT_EQ(QfpConvexHullAlloc(3000, 18000, 6000), nullptr);

    // Just below the limit still builds.
    const std::vector<QfVector3> fits = RandomCloud(12, 400, 0);
    QfpConvexHull* hull = BuildHull(fits);
    ASSERT_NE(hull, nullptr);
    // About 400 × 126 = 50400 bytes, under the 65535 limit.
    EXPECT_LE(hull->size, 65535u);
    EXPECT_EQ(QfpConvexHullCheck(hull), 1);
    QfpConvexHullRelease(hull);
}

// A stream sink that appends every write to text and reports success; the custom stream hands this
// object back as data.
struct Collected {
    std::string text;
    static int32_t Write(void* data, const void* buffer, size_t length) {
        static_cast<Collected*>(data)->text.append(static_cast<const char*>(buffer), length);
        return 1;
    }
};

TEST_F(QHullWrapper, QHullsOutputGoesToTheChosenStream) {
    Collected collected;
    // The last field is the data pointer passed to Write.
    QfStreamCustom custom{nullptr, nullptr, Collected::Write, nullptr, &collected};
    QfStream* stream = QfStreamOpen(qfSTREAMCUSTOM, qfSTREAMWRITE, &custom);
    ASSERT_NE(stream, nullptr);
    QfpConvexHull* hull = BuildHull(BoxCorners(1, 1, 1), nullptr, stream);
    ASSERT_NE(hull, nullptr);
    QfpConvexHullRelease(hull);
    // "s" prints qhull's summary.
    EXPECT_NE(collected.text.find("Convex hull of 8 points in 3-d"), std::string::npos) << collected.text;

    // Errors too: an option text that is not qhull's.
    collected.text.clear();
    EXPECT_EQ(BuildHull(BoxCorners(1, 1, 1), "convex", stream), nullptr);
    EXPECT_FALSE(collected.text.empty());
    QfStreamClose(stream, nullptr);
}

TEST_F(QHullWrapper, PrintfCutsLongTextsAtItsBufferAndPutsPrintsPercentSignsAsTheyAre) {
    Collected collected;
    QfStreamCustom custom{nullptr, nullptr, Collected::Write, nullptr, &collected};
    QfStream* stream = QfStreamOpen(qfSTREAMCUSTOM, qfSTREAMWRITE, &custom);
    ASSERT_NE(stream, nullptr);
    // Printf answers the number of characters written: "f6 v8" is 5.
    EXPECT_EQ(QfpQHullWrapperPrintf(stream, "f%d v%d", 6, 8), 5);
    EXPECT_EQ(collected.text, "f6 v8");
    collected.text.clear();
    const std::string longText(2500, 'x');
    // The 2501 characters do not fit. Only qfpQHULLPRINTBUFFER - 1 of them come out, so the x's
    // are cut and the '!' never arrives.
    EXPECT_EQ(QfpQHullWrapperPrintf(stream, "%s!", longText.c_str()), qfpQHULLPRINTBUFFER - 1);
    EXPECT_EQ(collected.text, std::string(qfpQHULLPRINTBUFFER - 1, 'x'));
    collected.text.clear();
    // Puts writes its text as given, with no format expansion, and answers its 10 characters.
    EXPECT_EQ(QfpQHullWrapperPuts("100% %s %n", stream), 10);
    EXPECT_EQ(collected.text, "100% %s %n");
    // The silent stream writes nothing, and both calls answer 0.
    EXPECT_EQ(QfpQHullWrapperPrintf(qfpQHULLSILENT, "quiet %d", 1), 0);
    EXPECT_EQ(QfpQHullWrapperPuts("quiet", qfpQHULLSILENT), 0);
    QfStreamClose(stream, nullptr);
}

}  // namespace

// Options the caller passes may change what qhull builds (a Delaunay or
// Voronoi run lifts the cloud to four dimensions, a projection drops one,
// triangulation splits faces). Whatever qhull makes of them, the answer is a
// sound three-dimensional hull or null, and qhull's memory is freed.
TEST_F(QHullWrapper, OptionsThatChangeTheHullsDimensionOrFacesGiveASoundHullOrNull) {
    // Counts blocks before the loop; every hull is released inside it, so the count must match at
    // the end.
    const size_t engineBlocks = QfCountingAllocator::blocks.size();
    const std::vector<QfVector3> cloud = RandomCloud(12, 40, 1);
    for (const char* options : {"qhull d", "qhull d Qbb Qz", "qhull v Qbb", "qhull Qt", "qhull QJ", "qhull Q0",
                                "qhull Qb0:0B0:0", "qhull Qb2:0B2:0", "qhull Qg Pp", "qhull d Qt Qz"}) {
        SCOPED_TRACE(options);
        QfpConvexHull* hull = BuildHull(cloud, options);
        EXPECT_EQ(QfpQHullWrapperLeftLongMemory(), 0);
        // Null is a valid answer here, and for it only qhull's memory is checked.
        if (!hull) continue;
        EXPECT_TRUE(QfpConvexHullCheck(hull));
        EXPECT_TRUE(FacesWindCounterClockwise(hull));
        // Signed arithmetic keeps a wrong count from wrapping around, as unsigned values would.
        EXPECT_EQ(static_cast<int>(hull->vertexCount) - static_cast<int>(hull->halfEdgeCount / 2) +
                      static_cast<int>(hull->faceCount),
                  2);
        for (const QfVector3& p : cloud) {
            for (uint32_t f = 0; f < hull->faceCount; ++f) {
                const QfVector3& v = hull->vertices[hull->halfEdges[hull->faceEdgeStarts[f]].from];
                // The looser 1e-3 tolerance leaves room for options such as QJ, which builds from
                // jittered points.
                EXPECT_LE(QfV3Dot(hull->faceNormals[f], QfV3Sub(p, v)), 1e-3f);
            }
        }
        QfpConvexHullRelease(hull);
    }
    EXPECT_EQ(QfCountingAllocator::blocks.size(), engineBlocks);
}
