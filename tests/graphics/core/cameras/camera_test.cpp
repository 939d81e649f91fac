/*
 * Tests for the camera module, run against the engine the StartedEngine fixture brings up. They
 * cover creation defaults, the depth mapping derived from the clip planes, setter validation,
 * frustum classification, corner and plane layout, the view matrix, driver hooks, cloning and
 * reading a camera from a stream. CameraTest owns one camera and one frame and frees both in
 * TearDown. MakePlacedCamera puts the camera on a rotated and translated frame, and World pushes
 * camera-space points through the same reference matrix so expected values come from an
 * independent computation. Tests that change settings call QfFrameSyncDirty before reading frustum
 * data derived from the frame.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/cameras/camera_module.h"
#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/memory/freelist.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/streams/stream.h"
#include "tests/graphics/core/reference_maths.h"
#include "tests/graphics/core/chunk_bytes.h"
#include "tests/graphics/core/started_engine.h"

namespace {

// Fixture for camera tests; camera_ and frame_ stay null unless a test creates them, and any left
// set are destroyed before the engine shuts down.
class CameraTest : public qftest::StartedEngine {
protected:
    // Tests that make extra cameras (such as a clone) destroy those themselves; only the fixture's
    // own two pointers are released here.
    void TearDown() override {
        if (camera_) QfCameraDestroy(camera_);
        if (frame_) QfFrameDestroy(frame_);
        StartedEngine::TearDown();
    }

    // A camera on a frame rotated and moved away from the origin.
    void MakePlacedCamera() {
        camera_ = QfCameraCreate();
        frame_ = QfFrameCreate();
        ASSERT_NE(camera_, nullptr);
        // The reference placement is a rotation followed by a translation of (3, -2, 7), so the
        // frame is neither axis-aligned nor at the origin and frustum maths cannot pass by
        // accident.
        placement_ = qftest::Mul(qftest::Rotation(1, 2, 0.5, 40), qftest::Translation(3, -2, 7));
        const QfMatrix m = qftest::FromRef(placement_, 0);
        // qfCOMBINEREPLACE overwrites the frame's matrix instead of combining with the identity it
        // starts with.
        QfFrameTransform(frame_, &m, qfCOMBINEREPLACE);
        QfMatrixOptimize(&frame_->modelling, nullptr);
        QfObjectSetFrame(&camera_->object, frame_);
        // Synchronising here makes the camera's frustum corners, planes and view matrix reflect
        // the new frame before any test reads them.
        QfFrameSyncDirty();
    }

    // A point given in the camera frame's own space, in world space.
    QfVector3 World(double x, double y, double z) const {
        // Points are treated as rows: translating by (x, y, z) and then applying the placement
        // puts the world position in the last row of the product.
        const qftest::Ref p = qftest::Mul(qftest::Translation(x, y, z), placement_);
        return {float(p[3][0]), float(p[3][1]), float(p[3][2])};
    }

    // Counts cameras still allocated in the module's free list, so tests can show that destroy and
    // failed reads return every camera they took.
    static int LiveCameras() {
        int used = 0;
        // The callback ignores the entry and increments the int passed as user data once per used
        // slot.
        QfFreeListForEachUsed(QfCameraModuleData()->freeList, [](void*, void* n) { ++*static_cast<int*>(n); }, &used);
        return used;
    }

    QfCamera* camera_ = nullptr;
    QfFrame* frame_ = nullptr;
    // Reference form of the frame placement, kept so World can repeat it in double precision.
    qftest::Ref placement_{};
};

TEST_F(CameraTest, NewCameraDefaults) {
    camera_ = QfCameraCreate();
    ASSERT_NE(camera_, nullptr);
    // 4 is the object type value the camera module assigns.
    EXPECT_EQ(camera_->object.object.type, 4);
    EXPECT_EQ(camera_->projection, qfPERSPECTIVE);
    EXPECT_EQ(camera_->viewWindow.x, 1.0f);
    EXPECT_EQ(camera_->recipViewWindow.y, 1.0f);
    EXPECT_FLOAT_EQ(camera_->nearPlane, 0.05f);
    EXPECT_EQ(camera_->farPlane, 10.0f);
    EXPECT_EQ(camera_->fogPlane, 5.0f);
    EXPECT_EQ(QfObjectGetFrame(&camera_->object), nullptr);
    // Device range [0, 1]: 1/near maps to the low end, 1/far to the high end.
    const double lo = 1e-4, hi = 1 - 1e-4, p = 1 / 0.05, q = 1 / 10.0;
    EXPECT_NEAR(camera_->zScale * p + camera_->zShift, lo, 1e-4);
    EXPECT_NEAR(camera_->zScale * q + camera_->zShift, hi, 1e-4);
}

// Near 1 and far 2 in perspective give 1/z values of 1 and 0.5, so zScale = 0.9998 / (0.5 - 1) =
// -1.9996 and zShift = 1e-4 + 1.9996 = 1.9997.
TEST_F(CameraTest, DepthScaleForNearOneFarTwo) {
    camera_ = QfCameraCreate();
    // Near is set before far so that each setter sees a valid pair: near 1 against the default far
    // of 10, then far 2 against near 1.
    ASSERT_NE(QfCameraSetNearClipPlane(camera_, 1), nullptr);
    ASSERT_NE(QfCameraSetFarClipPlane(camera_, 2), nullptr);
    EXPECT_NEAR(camera_->zScale, -1.9996f, 1e-5);
    EXPECT_NEAR(camera_->zShift, 1.9997f, 1e-5);
    // A parallel projection maps z itself, not 1/z, so the same planes give a positive scale.
    ASSERT_NE(QfCameraSetProjection(camera_, qfPARALLEL), nullptr);
    EXPECT_NEAR(camera_->zScale, 0.9998f, 1e-5); // (hi - lo) / (far - near)
}

TEST_F(CameraTest, SettersRefuseWhatWouldDivideByZero) {
    camera_ = QfCameraCreate();
    // A byte copy of the camera, compared at the end to prove every refused call left the camera
    // completely unchanged.
    const QfCamera before = *camera_;
    // 3 is not one of the projection values, so the setter rejects it as a bad enum.
    EXPECT_EQ(QfCameraSetProjection(camera_, 3), nullptr);
    EXPECT_EQ(TakeError(), qfERRBADENUM);
    // A zero width or height would make the reciprocal view window divide by zero.
    const QfVector2 zeroWide{0, 1}, zeroHigh{1, 0};
    EXPECT_EQ(QfCameraSetViewWindow(camera_, &zeroWide), nullptr);
    EXPECT_EQ(TakeError(), qfERRBADARGUMENT);
    EXPECT_EQ(QfCameraSetViewWindow(camera_, &zeroHigh), nullptr);
    // A perspective near plane of 0 would make 1/near divide by zero, and near equal to far would
    // make the depth range zero wide.
    EXPECT_EQ(QfCameraSetNearClipPlane(camera_, 0), nullptr);
    EXPECT_EQ(QfCameraSetNearClipPlane(camera_, 10), nullptr); // == far
    EXPECT_EQ(QfCameraSetFarClipPlane(camera_, 0.05f), nullptr); // == near
    EXPECT_EQ(TakeError(), qfERRBADARGUMENT);
    EXPECT_EQ(std::memcmp(camera_, &before, sizeof before), 0);
    // A valid window is stored together with its reciprocals: 2 and 0.5 give 0.5 and 2.
    const QfVector2 window{2, 0.5f};
    ASSERT_EQ(QfCameraSetViewWindow(camera_, &window), camera_);
    EXPECT_EQ(camera_->recipViewWindow.x, 0.5f);
    EXPECT_EQ(camera_->recipViewWindow.y, 2.0f);
}

// Points on a grid in the camera's own space, classified by an independent
// description of the frustum and by the sphere test with a tiny radius.
void CheckClassification(CameraTest* test, QfCamera* camera, bool perspective,
                         const std::function<QfVector3(double, double, double)>& world) {
    const double w = camera->viewWindow.x, h = camera->viewWindow.y;
    const double ox = camera->viewOffset.x, oy = camera->viewOffset.y;
    const double n = camera->nearPlane, f = camera->farPlane;
    int inside = 0, outside = 0;
    // Depths run 0.3 beyond each clip plane, so the grid also samples points in front of near and
    // behind far.
    for (double z = n - 0.3; z <= f + 0.3; z += 0.37) {
        double xlo, xhi, ylo, yhi;
        // Perspective bounds widen with depth: at z = 1 the x range is exactly [-w, w], and at z =
        // 0 both ends collapse to -ox (x) and oy (y).
        if (perspective) {
            xlo = -ox + (-w + ox) * z;
            xhi = -ox + (w + ox) * z;
            ylo = oy + (-h - oy) * z;
            yhi = oy + (h - oy) * z;
        } else {
            xlo = -w - (1 - z) * ox;
            xhi = w - (1 - z) * ox;
            ylo = -h + (1 - z) * oy;
            yhi = h + (1 - z) * oy;
        }
        for (double x = -25; x <= 25; x += 0.61) {
            for (double y = -25; y <= 25; y += 0.53) {
                // Points within 0.02 of any face count as neither in nor out and are skipped, so
                // rounding at the faces cannot fail the test.
                const double margin = 0.02;
                const bool in = z > n + margin && z < f - margin && x > xlo + margin &&
                                x < xhi - margin && y > ylo + margin && y < yhi - margin;
                const bool out = z < n - margin || z > f + margin || x < xlo - margin ||
                                 x > xhi + margin || y < ylo - margin || y > yhi + margin;
                if (!in && !out) continue;
                // A radius of 1e-4, far under the margin, makes the sphere test act as a point
                // test.
                const QfSphere s{world(x, y, z), 1e-4f};
                const std::int32_t got = QfCameraFrustumTestSphere(camera, &s);
                if (in) {
                    ++inside;
                    ASSERT_EQ(got, qfSPHEREINSIDE) << x << " " << y << " " << z;
                } else {
                    ++outside;
                    ASSERT_EQ(got, qfSPHEREOUTSIDE) << x << " " << y << " " << z;
                }
            }
        }
    }
    // Both counts must be large, so a frustum that swallowed or rejected everything would still
    // fail.
    EXPECT_GT(inside, 100);
    EXPECT_GT(outside, 100);
    (void)test;
}

TEST_F(CameraTest, FrustumClassifiesPointsForEveryProjectionAndOffset) {
    MakePlacedCamera();
    auto world = [this](double x, double y, double z) { return World(x, y, z); };
    struct Case {
        std::int32_t projection;
        QfVector2 window, offset;
    };
    const Case cases[] = {
        {qfPERSPECTIVE, {1, 1}, {0, 0}},
        {qfPERSPECTIVE, {1.5f, 0.75f}, {0.3f, -0.2f}},
        {qfPARALLEL, {4, 3}, {0, 0}},
        {qfPARALLEL, {4, 3}, {0.5f, 0.25f}},
    };
    for (const Case& c : cases) {
        // Combines the projection and the x offset so a failure message says which case ran.
        SCOPED_TRACE(c.projection * 100 + c.offset.x * 10);
        QfCameraSetProjection(camera_, c.projection);
        QfCameraSetViewWindow(camera_, &c.window);
        QfCameraSetViewOffset(camera_, &c.offset);
        QfCameraSetNearClipPlane(camera_, 0.5f);
        QfCameraSetFarClipPlane(camera_, 12);
        // The setters only mark the frame; the frustum is recomputed at this sync.
        QfFrameSyncDirty();
        CheckClassification(this, camera_, c.projection == qfPERSPECTIVE, world);
        for (const QfFrustumPlane& p : camera_->frustumPlanes) {
            // sign[0] must be 1 for a non-negative normal x and 0 for a negative one, and each
            // normal must be of unit length.
            EXPECT_EQ(p.sign[0], std::signbit(p.normal.x) ? 0 : 1);
            EXPECT_NEAR(p.normal.x * p.normal.x + p.normal.y * p.normal.y + p.normal.z * p.normal.z, 1.0, 1e-3);
        }
        // Each frustum corner must lie within the bounding box on the two axes checked here.
        for (const QfVector3& c8 : camera_->frustumCorners) {
            EXPECT_LE(c8.x, camera_->frustumBoundBox.maximum.x);
            EXPECT_GE(c8.y, camera_->frustumBoundBox.minimum.y);
        }
    }
}

TEST_F(CameraTest, SphereTable) {
    MakePlacedCamera();
    // The eye is the frame origin; with the default near plane of 0.05 it lies 0.05 in front of
    // the near plane.
    const QfVector3 eye = World(0, 0, 0);
    struct Case {
        QfVector3 center;
        float radius;
        std::int32_t want;
    };
    const Case cases[] = {
        {eye, 0.01f, qfSPHEREOUTSIDE},  // 0.05 behind the near plane
        {eye, 0.1f, qfSPHEREBOUNDARY},  // reaches through the near plane
        {World(0, 0, 5), 0.5f, qfSPHEREINSIDE},
        {World(0, 0, 5), 6.0f, qfSPHEREBOUNDARY},
        {World(0, 0, 30), 1.0f, qfSPHEREOUTSIDE}, // far beyond the far plane
        {World(0, 0, 10.5f), 1.0f, qfSPHEREBOUNDARY},
        {World(8, 0, 5), 1.0f, qfSPHEREOUTSIDE},
    };
    for (const Case& c : cases) {
        const QfSphere s{c.center, c.radius};
        EXPECT_EQ(QfCameraFrustumTestSphere(camera_, &s), c.want);
    }
}

TEST_F(CameraTest, ViewMatrixMapsTheViewWindowOntoTheUnitSquare) {
    MakePlacedCamera();
    // Perspective: a point on the frustum's +right +up edge lands on (0, 0)
    // after the divide by depth, the view's centre on (0.5, 0.5).
    QfVector3 v;
    // With the default window of 1, depth 4 gives v = (2, 2, 4) for the centre, so x/z and y/z are
    // 0.5.
    const QfVector3 centre = World(0, 0, 4);
    QfVector3TransformPoint(&v, &centre, &camera_->viewMatrix);
    EXPECT_NEAR(v.x / v.z, 0.5, 1e-4);
    EXPECT_NEAR(v.y / v.z, 0.5, 1e-4);
    EXPECT_NEAR(v.z, 4, 1e-4);
    // (4, 4, 4) sits where x = w * z and y = h * z, the +right +up edge, which maps to 0.
    const QfVector3 corner = World(4, 4, 4);
    QfVector3TransformPoint(&v, &corner, &camera_->viewMatrix);
    EXPECT_NEAR(v.x / v.z, 0.0, 1e-4);
    EXPECT_NEAR(v.y / v.z, 0.0, 1e-4);
}

TEST_F(CameraTest, UpdateHooksCallTheDriverInOrder) {
    MakePlacedCamera();
    const QfVector3 move{1, 0, 0};
    // Moving the frame leaves it dirty, so BeginUpdate must synchronise it.
    QfFrameTranslate(frame_, &move, qfCOMBINEPOSTCONCAT);
    // Clears the recorded calls so only this update sequence is examined.
    QfTestDriverClearCalls();
    ASSERT_EQ(QfCameraBeginUpdate(camera_), camera_);
    EXPECT_EQ(QfEngine->currentCamera, camera_);
    EXPECT_EQ(QfFrameIsDirty(frame_), 0); // dirty frames synchronised first
    std::uint32_t colour = 0xFF00FF00;
    ASSERT_EQ(QfCameraClear(camera_, &colour, 3), camera_);
    ASSERT_EQ(QfCameraEndUpdate(camera_), camera_);
    EXPECT_EQ(QfEngine->currentCamera, nullptr);
    std::vector<std::int32_t> order;
    for (const QfTestDriverCall& c : QfTestDriverCalls())
        if (c.kind == QfTestDriverCallKind::standard) order.push_back(c.code);
    EXPECT_EQ(order, (std::vector<std::int32_t>{qfSTDFNCAMERABEGINUPDATE, qfSTDFNCAMERACLEAR, qfSTDFNCAMERAENDUPDATE}));
    // The first recorded call of any kind must carry the camera as its input.
    EXPECT_EQ(QfTestDriverCalls().front().in, camera_);

    QfTestDriverRefuseStandardFunction(qfSTDFNCAMERABEGINUPDATE, true);
    EXPECT_EQ(QfCameraBeginUpdate(camera_), nullptr);
    QfTestDriverRefuseStandardFunction(qfSTDFNCAMERAENDUPDATE, true);
    EXPECT_EQ(QfCameraEndUpdate(camera_), nullptr);
    // The refused BeginUpdate still left the camera current, and the refused EndUpdate did not
    // clear it.
    EXPECT_EQ(QfEngine->currentCamera, camera_);
    // Reset by hand so a stale current camera does not leak into teardown or later tests.
    QfEngine->currentCamera = nullptr;
}

TEST_F(CameraTest, CloneCopiesSettingsAndFrame) {
    MakePlacedCamera();
    const QfVector2 window{2, 3}, offset{0.1f, 0.2f};
    QfCameraSetViewWindow(camera_, &window);
    QfCameraSetViewOffset(camera_, &offset);
    QfCameraSetNearClipPlane(camera_, 1);
    QfCameraSetProjection(camera_, qfPARALLEL);
    // The clone must share the frame and copy settings, reciprocals and depth mapping.
    QfCamera* copy = QfCameraClone(camera_);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(QfObjectGetFrame(&copy->object), frame_);
    EXPECT_EQ(copy->projection, qfPARALLEL);
    EXPECT_EQ(copy->viewWindow.y, 3);
    EXPECT_EQ(copy->recipViewWindow.x, 0.5f);
    EXPECT_EQ(copy->viewOffset.y, 0.2f);
    EXPECT_EQ(copy->nearPlane, 1);
    EXPECT_EQ(copy->zScale, camera_->zScale);
    EXPECT_EQ(copy->zShift, camera_->zShift);
    QfCameraDestroy(copy);
    // Destroying the clone gives its slot back, so only camera_ remains in the free list.
    EXPECT_EQ(LiveCameras(), 1);
}

// A points kernel of the kind a driver installs: it writes its output
// before it has read all of its input, so it cannot transform in place.
QfVector3* NotInPlacePoints(QfVector3* out, const QfVector3* in, std::int32_t count, const QfMatrix* m) {
    // Writing NaN into out first means that, if out aliases in, the input is destroyed and every
    // result becomes NaN, so in-place use shows up as wrong corners.
    for (std::int32_t i = 0; i < count; ++i) out[i] = {NAN, NAN, NAN};
    return QfTransformPointsDefault(out, in, count, m);
}

// Frustum x and y bounds at depth z in the camera frame's own space.
struct Bounds {
    // x and y limits of the frustum at one depth in the camera's own space.
    double xlo, xhi, ylo, yhi;
};
// Uses the same bound formulas as CheckClassification, so corner and plane checks share one
// independent description.
Bounds FrustumBounds(const QfCamera* c, double z) {
    const double w = c->viewWindow.x, h = c->viewWindow.y, ox = c->viewOffset.x, oy = c->viewOffset.y;
    if (c->projection == qfPERSPECTIVE) {
        return {-ox + (-w + ox) * z, -ox + (w + ox) * z, oy + (-h - oy) * z, oy + (h - oy) * z};
    }
    return {-w - (1 - z) * ox, w - (1 - z) * ox, -h + (1 - z) * oy, h + (1 - z) * oy};
}

// The view window alone marks the camera's frame: the far corners follow it
// at the next sync.
TEST_F(CameraTest, ViewWindowAloneMarksTheFrameAndMovesTheCorners) {
    MakePlacedCamera();
    ASSERT_EQ(QfFrameIsDirty(frame_), 0);
    // Corner 4 is the first far corner, at +right +up.
    const QfVector3 before = camera_->frustumCorners[4];
    const QfVector2 window{2.0f, 0.5f};
    ASSERT_EQ(QfCameraSetViewWindow(camera_, &window), camera_);
    EXPECT_NE(QfFrameIsDirty(frame_), 0);
    QfFrameSyncDirty();
    const double f = camera_->farPlane;
    const Bounds b = FrustumBounds(camera_, f);
    const QfVector3 want = World(b.xhi, b.yhi, f);
    const QfVector3& got = camera_->frustumCorners[4];
    // The corner must move by more than 0.1 in total, so an unchanged corner cannot pass by
    // chance.
    EXPECT_GT(std::fabs(got.x - before.x) + std::fabs(got.y - before.y) + std::fabs(got.z - before.z), 0.1f);
    EXPECT_NEAR(got.x, want.x, 1e-3);
    EXPECT_NEAR(got.y, want.y, 1e-3);
    EXPECT_NEAR(got.z, want.z, 1e-3);
}

// Corners in the documented order (+right +up, -right +up, -right -up,
// +right -up; near then far) and planes in the documented order (far, near,
// left, top, right, bottom): each plane is the only one a point just outside
// its face lies in front of. Parallel corners go through the points kernel,
// here one that cannot work in place.
TEST_F(CameraTest, CornerAndPlaneOrder) {
    MakePlacedCamera();
    // Installs the non-in-place kernel in the points slot and leaves the other transform slots at
    // null.
    QfVectorSetTransformFunctions(nullptr, NotInPlacePoints, nullptr, nullptr);
    // Signs of the right and up ends for corner index mod 4.
    const double sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
    for (std::int32_t projection : {qfPERSPECTIVE, qfPARALLEL}) {
        SCOPED_TRACE(projection);
        const QfVector2 window{1.5f, 0.75f}, offset{0.3f, -0.2f};
        ASSERT_NE(QfCameraSetProjection(camera_, projection), nullptr);
        QfCameraSetViewWindow(camera_, &window);
        QfCameraSetViewOffset(camera_, &offset);
        QfCameraSetNearClipPlane(camera_, 0.5f);
        QfCameraSetFarClipPlane(camera_, 12);
        QfFrameSyncDirty();
        const double n = 0.5, f = 12;
        for (int i = 0; i < 8; ++i) {
            // Indices 0 to 3 are near corners and 4 to 7 are far corners.
            const double z = i < 4 ? n : f;
            const Bounds b = FrustumBounds(camera_, z);
            const QfVector3 want = World(sx[i % 4] > 0 ? b.xhi : b.xlo, sy[i % 4] > 0 ? b.yhi : b.ylo, z);
            const QfVector3& got = camera_->frustumCorners[i];
            EXPECT_NEAR(got.x, want.x, 1e-3) << "corner " << i;
            EXPECT_NEAR(got.y, want.y, 1e-3) << "corner " << i;
            EXPECT_NEAR(got.z, want.z, 1e-3) << "corner " << i;
        }
        // Side points are taken at mid depth, 0.3 beyond each side face; far and near points lie
        // 0.5 beyond far and at half the near depth.
        const double zm = (n + f) / 2;
        const Bounds m = FrustumBounds(camera_, zm);
        const double cx = (m.xlo + m.xhi) / 2, cy = (m.ylo + m.yhi) / 2;
        auto mid = [&](double z) {
            const Bounds b = FrustumBounds(camera_, z);
            return World((b.xlo + b.xhi) / 2, (b.ylo + b.yhi) / 2, z);
        };
        const QfVector3 outside[6] = {
            mid(f + 0.5),                 // far
            mid(n / 2),                   // near
            World(m.xlo - 0.3, cy, zm),   // left: the -right side
            World(cx, m.yhi + 0.3, zm),   // top: the +up side
            World(m.xhi + 0.3, cy, zm),   // right
            World(cx, m.ylo - 0.3, zm),   // bottom
        };
        for (int k = 0; k < 6; ++k) {
            for (int j = 0; j < 6; ++j) {
                const QfFrustumPlane& p = camera_->frustumPlanes[j];
                // Signed distance normal · point - distance; positive means the point is in front
                // of the plane, so the normals must face out of the frustum.
                const float sd = p.normal.x * outside[k].x + p.normal.y * outside[k].y +
                                 p.normal.z * outside[k].z - p.distance;
                if (j == k) EXPECT_GT(sd, 0.05f) << "point " << k << " plane " << j;
                else EXPECT_LT(sd, 0.0f) << "point " << k << " plane " << j;
            }
        }
    }
    // Restores the default transform functions so later tests do not use the NaN-writing kernel.
    QfVectorSetTransformFunctions(nullptr, nullptr, nullptr, nullptr);
}

// Clearing passes (camera, colour, flags) to the driver; showing presents the
// frame-buffer raster with the device parameter and flags.
TEST_F(CameraTest, ClearAndShowPassTheDriverTheirArguments) {
    camera_ = QfCameraCreate();
    // A camera-type raster with no pixels is enough here, since the driver only needs to receive
    // the raster pointer.
    camera_->frameBuffer = QfRasterCreate(0, 0, 0, qfRASTERTYPECAMERA | qfRASTERDONTALLOCATE);
    ASSERT_NE(camera_->frameBuffer, nullptr);
    std::uint32_t colour = 0x80402010;
    int window = 3;
    QfTestDriverClearCalls();
    ASSERT_EQ(QfCameraClear(camera_, &colour, 5), camera_);
    ASSERT_EQ(QfCameraShowRaster(camera_, &window, 1), camera_);
    std::vector<QfTestDriverCall> calls;
    for (const QfTestDriverCall& c : QfTestDriverCalls())
        if (c.kind == QfTestDriverCallKind::standard) calls.push_back(c);
    // Exactly one standard call each for clear and show, with out, in and number passed through
    // unchanged.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].code, qfSTDFNCAMERACLEAR);
    EXPECT_EQ(calls[0].out, camera_);
    EXPECT_EQ(calls[0].in, &colour);
    EXPECT_EQ(calls[0].number, 5);
    EXPECT_EQ(calls[1].code, qfSTDFNRASTERSHOWRASTER);
    EXPECT_EQ(calls[1].out, camera_->frameBuffer);
    EXPECT_EQ(calls[1].in, &window);
    EXPECT_EQ(calls[1].number, 1);
    QfTestDriverRefuseStandardFunction(qfSTDFNCAMERACLEAR, true);
    QfTestDriverRefuseStandardFunction(qfSTDFNRASTERSHOWRASTER, true);
    // With the driver refusing both functions, both calls return null.
    EXPECT_EQ(QfCameraClear(camera_, &colour, 1), nullptr);
    EXPECT_EQ(QfCameraShowRaster(camera_, &window, 0), nullptr);
    QfRasterDestroy(camera_->frameBuffer);
}

// Set by the sync callback to whatever camera was current when the frame was synchronised.
QfCamera* g_currentSeenBySync;
// Sync callback that only records the current camera and hands the object back unchanged.
QfFramedObject* RecordCurrentCamera(QfFramedObject* object) {
    g_currentSeenBySync = QfEngine->currentCamera;
    return object;
}

// The default begin-update makes the camera current before it brings the
// dirty frames up to date, so sync callbacks see it.
TEST_F(CameraTest, BeginUpdateMakesTheCameraCurrentBeforeSyncingFrames) {
    MakePlacedCamera();
    // A stack framed object attached to frame_, so the frame's synchronisation invokes its sync
    // callback.
    QfFramedObject watcher{};
    QfObjectInitialise(&watcher.object, 200, 0);
    QfLinkInitialise(&watcher.inFrameList);
    watcher.sync = RecordCurrentCamera;
    QfObjectSetFrame(&watcher, frame_);
    g_currentSeenBySync = nullptr;
    ASSERT_EQ(QfCameraBeginUpdate(camera_), camera_);
    // The callback must have run while the camera was already current.
    EXPECT_EQ(g_currentSeenBySync, camera_);
    ASSERT_EQ(QfCameraEndUpdate(camera_), camera_);
    // Detached before the stack object goes out of scope, so the frame's list holds no link into
    // it.
    QfObjectSetFrame(&watcher, nullptr);
}

using qftest::Put32;
using qftest::PutF;
using qftest::PutHeader;

// Builds camera structure chunks in memory and reads them back through the stream reader.
class CameraStreamTest : public CameraTest {
protected:
    // Structure of bodyBytes bytes (prefix of the full 32, or padded), then
    // an empty extension chunk unless told otherwise.
    static std::vector<std::uint8_t> Chunk(std::uint32_t bodyBytes, std::int32_t projection,
                                           bool extension = true) {
        std::vector<std::uint8_t> body;
        // The seven floats are window x and y, offset x and y, near, far and fog; together with
        // the projection they make the full 32 bytes.
        for (float v : {2.0f, 1.5f, 0.25f, -0.5f, 0.5f, 50.0f, 20.0f}) PutF(body, v);
        Put32(body, static_cast<std::uint32_t>(projection));
        // Truncates to bodyBytes or pads with 0xEE; the header declares bodyBytes, so short chunks
        // drop trailing fields and long ones carry bytes the reader must skip.
        body.resize(bodyBytes, 0xEE);
        std::vector<std::uint8_t> out;
        PutHeader(out, qfCHUNKSTRUCT, bodyBytes);
        out.insert(out.end(), body.begin(), body.end());
        // A zero-length extension chunk ends the camera's data.
        if (extension) PutHeader(out, qfCHUNKEXTENSION, 0);
        return out;
    }
    // Wraps the vector in a memory block, reads one camera, closes the stream and returns the
    // camera, which the caller must destroy; null means the read failed.
    static QfCamera* Read(std::vector<std::uint8_t>& bytes) {
        QfMemoryBlock block{bytes.data(), bytes.size()};
        QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
        QfCamera* camera = QfCameraStreamRead(stream);
        QfStreamClose(stream, nullptr);
        return camera;
    }
};

TEST_F(CameraStreamTest, FullStructureAppliesEverything) {
    // 40 bytes adds eight bytes of padding that must be skipped to reach the extension chunk.
    for (std::uint32_t bytes : {32u, 40u}) {
        auto chunk = Chunk(bytes, qfPARALLEL);
        QfCamera* camera = Read(chunk);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->viewWindow.x, 2);
        EXPECT_EQ(camera->recipViewWindow.y, 1 / 1.5f);
        EXPECT_EQ(camera->viewOffset.y, -0.5f);
        EXPECT_EQ(camera->nearPlane, 0.5f);
        EXPECT_EQ(camera->farPlane, 50);
        EXPECT_EQ(camera->fogPlane, 20);
        EXPECT_EQ(camera->projection, qfPARALLEL);
        QfCameraDestroy(camera);
    }
}

// Near 10 equals the default far plane: the new far plane goes in first.
TEST_F(CameraStreamTest, NearPlaneEqualToTheOldFarPlaneIsApplied) {
    std::vector<std::uint8_t> body;
    for (float v : {1.0f, 1.0f, 0.0f, 0.0f, 10.0f, 100.0f, 50.0f}) PutF(body, v);
    Put32(body, qfPERSPECTIVE);
    std::vector<std::uint8_t> chunk;
    PutHeader(chunk, qfCHUNKSTRUCT, 32);
    chunk.insert(chunk.end(), body.begin(), body.end());
    PutHeader(chunk, qfCHUNKEXTENSION, 0);
    QfCamera* camera = Read(chunk);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(TakeError(), 0u);
    EXPECT_EQ(camera->nearPlane, 10);
    EXPECT_EQ(camera->farPlane, 100);
    QfCameraDestroy(camera);
}

TEST_F(CameraStreamTest, ShortStructureLeavesProjectionZeroWhichIsRefused) {
    // 28 bytes stop before the projection field, so it is read as 0.
    auto chunk = Chunk(28, qfPARALLEL);
    QfCamera* camera = Read(chunk);
    ASSERT_NE(camera, nullptr);
    // Projection 0 is refused as a bad enum, yet the camera is still returned with the default
    // perspective projection and the other fields applied.
    EXPECT_EQ(TakeError(), qfERRBADENUM);
    EXPECT_EQ(camera->projection, qfPERSPECTIVE);
    EXPECT_EQ(camera->farPlane, 50);
    EXPECT_EQ(camera->fogPlane, 20);
    QfCameraDestroy(camera);
}

TEST_F(CameraStreamTest, BrokenChunksFailWithoutLeaks) {
    auto noExtension = Chunk(32, qfPERSPECTIVE, false);
    auto truncated = Chunk(32, qfPERSPECTIVE);
    // Keeps the 12-byte header and only 20 of the 32 body bytes.
    truncated.resize(12 + 20);
    for (auto* bytes : {&noExtension, &truncated}) {
        EXPECT_EQ(Read(*bytes), nullptr);
        EXPECT_NE(TakeError(), 0u);
        // A failed read must give its camera back, leaving no live cameras.
        EXPECT_EQ(LiveCameras(), 0);
    }
}

// Near and far are checked against the projection the chunk holds: a
// parallel camera keeps a near plane of 0, a perspective one refuses it.
TEST_F(CameraStreamTest, ClipPlanesAreCheckedAgainstTheChunksProjection) {
    struct Case {
        std::int32_t projection;
        float wantNear;
        std::uint32_t wantError;
    };
    // Parallel accepts a near plane of 0; perspective refuses it and keeps the default 0.05.
    const Case cases[] = {{qfPARALLEL, 0.0f, 0u}, {qfPERSPECTIVE, 0.05f, qfERRBADARGUMENT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.projection);
        std::vector<std::uint8_t> body;
        for (float v : {3.0f, 2.0f, 0.0f, 0.0f, 0.0f, 40.0f, 30.0f}) PutF(body, v);
        Put32(body, static_cast<std::uint32_t>(c.projection));
        std::vector<std::uint8_t> chunk;
        PutHeader(chunk, qfCHUNKSTRUCT, 32);
        chunk.insert(chunk.end(), body.begin(), body.end());
        PutHeader(chunk, qfCHUNKEXTENSION, 0);
        QfCamera* camera = Read(chunk);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(TakeError(), c.wantError);
        EXPECT_EQ(camera->projection, c.projection);
        EXPECT_EQ(camera->nearPlane, c.wantNear);
        EXPECT_EQ(camera->farPlane, 40);
        EXPECT_EQ(camera->fogPlane, 30);
        // The depth mapping belongs to the final projection and planes.
        const double p = c.projection == qfPARALLEL ? c.wantNear : 1.0 / c.wantNear;
        const double q = c.projection == qfPARALLEL ? 40.0 : 1.0 / 40.0;
        EXPECT_NEAR(camera->zScale * p + camera->zShift, 1e-4, 1e-4);
        EXPECT_NEAR(camera->zScale * q + camera->zShift, 1 - 1e-4, 1e-4);
        QfCameraDestroy(camera);
    }
}

} // namespace
