// The camera on the engine: its start, the marker quad on resizes, each
// mode's clamps and hand-overs, the fixed viewpoints of the section, and
// picking on the generated level against a brute-force segment test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/maths/vector_ops.h"
#include "graphics/plugins/scene/camera_pixel_ray.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "tests/framework/camera/camera_engine.h"
#include "tools/framework_content/physics_content.h"

namespace camera_engine_test {

using frameworktest::CameraEngineTest;
using M = CCamera::EMode;

// This is the Euclidean length, taken as the square root of the dot product of v with itself.
float Length(const QfVector3& v) { return std::sqrt(QfV3Dot(v, v)); }

void ExpectNear(const QfVector3& a, const QfVector3& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The fixture's camera starts at a fixed pose with right along -x and at along -z. Its two-pixel
// marker sits around the raster centre (160, 120).
TEST_F(CameraEngineTest, StartsAboveTheLevelTurnedHalfRoundWithItsMarkerAtTheCentre) {
    ExpectNear(Frame().pos, {7.46f, 8.72f, -2.64f}, 1e-5f);
    ExpectNear(Frame().right, {-1, 0, 0}, 1e-5f);
    ExpectNear(Frame().at, {0, 0, -1}, 1e-5f);
    EXPECT_EQ(gCamera->RasterWidth(), 320);
    EXPECT_EQ(gCamera->RasterHeight(), 240);
    // The marker corners are half the raster less 1 and plus 1: 320 / 2 - 1 = 159 and 240 / 2 + 1
    // = 121.
    EXPECT_EQ(gCamera->m_MarkerVertices[0].x, 159.0f);
    EXPECT_EQ(gCamera->m_MarkerVertices[0].y, 119.0f);
    EXPECT_EQ(gCamera->m_MarkerVertices[1].x, 161.0f);
    EXPECT_EQ(gCamera->m_MarkerVertices[1].y, 121.0f);
    EXPECT_NEAR(gCamera->m_MarkerVertices[0].rhw, 0.0f, 1e-6);  // near plane 0.1 less 0.1
    EXPECT_EQ(gCamera->m_MarkerIndices[0], 2);
    EXPECT_EQ(gCamera->m_MarkerIndices[5], 0);
    EXPECT_NE(gCamera->m_MarkerTexture, nullptr);
    EXPECT_FALSE(gCamera->m_Path->IsEmpty());
}

// When width is at least height, the view window is 1 by height / width (640 x 480 gives 0.75).
// When taller, it is width / height by 1 (300 x 600 gives 0.5).
TEST_F(CameraEngineTest, ResizeSetsTheViewWindowByAspectAndMovesTheMarker) {
    struct Case {
        int width, height;
        float windowX, windowY;
    };
    const Case cases[] = {{640, 480, 1.0f, 0.75f}, {400, 400, 0.0f, 1.0f}, {300, 600, 0.5f, 1.0f},
                          {1280, 480, 1.0f, 0.375f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        SkelRectangle rect{0, 0, c.width, c.height};
        gCamera->Resize(&rect);
        const QfCamera* camera = gCamera->GetCamera();
        // A windowX of 0 marks a case whose x is not checked: the square 400 x 400.
        if (c.windowX > 0.0f) {
            EXPECT_NEAR(camera->viewWindow.x, c.windowX, 1e-6);
        }
        EXPECT_NEAR(camera->viewWindow.y, c.windowY, 1e-6);
        EXPECT_EQ(gCamera->RasterWidth(), c.width);
        // Integer halves again: 300 x 600 puts the marker corners at 149 and 301.
        EXPECT_EQ(gCamera->m_MarkerVertices[0].x, static_cast<float>(c.width / 2 - 1));
        EXPECT_EQ(gCamera->m_MarkerVertices[1].y, static_cast<float>(c.height / 2 + 1));
    }
}

// The fixture's camera is destroyed and gCamera nulled, so TearDown skips it and the local camera
// is the only one created after the file is gone.
TEST_F(CameraEngineTest, MissingMarkerPictureFailsCreationWithItsMessage) {
    gCamera->Destroy();
    delete gCamera;
    gCamera = nullptr;
    std::filesystem::remove("models/textures/target.bmp");
    CCamera camera(1.0f);
    EXPECT_EQ(camera.Create(320, 240, 1), 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "Texture not found : 'TARGET.BMP'");
    // Destroy is still called on the camera whose Create returned 0.
    camera.Destroy();
}

// At 0.2 degrees a unit: 300 gives 60. Another 300 would give 120 and stops at 89. -1000 stops at
// -89, twice. Then +50 gives -89 + 10 = -79.
TEST_F(CameraEngineTest, FreePitchStopsAtEightyNineDegreesEachWay) {
    gCamera->SetMode(M::kFree);
    const QfVector3 start = Frame().pos;
    struct Pitch {
        float dy, pitch;
    };
    // 0.2 degrees a mouse unit, stopping exactly at 89 each way.
    for (const Pitch p : {Pitch{300, 60}, Pitch{300, 89}, Pitch{-1000, -89}, Pitch{-1000, -89}, Pitch{50, -79}}) {
        Mouse(true, false, 0.0f, p.dy);
        gCamera->Update(0.02f);
        EXPECT_EQ(input_->m_DeltaY, 0.0f);  // consumed
        EXPECT_EQ(gCamera->m_FreePitch, p.pitch);
        // The vertical part of the unit at axis is the sine of the pitch, about 0.866 at 60
        // degrees.
        EXPECT_NEAR(std::fabs(Frame().at.y), std::sin(std::fabs(p.pitch) * 3.14159265f / 180.0f), 1e-3);
        ExpectNear(Frame().pos, start, 1e-4f);  // turns about its own position
    }
    // The mouse moved down (positive dy) raises the view; this last pitch
    // of -79 degrees looks down.
    EXPECT_LT(Frame().at.y, 0.0f);
    // A yaw of 90 degrees (450 mouse units) turns the at axis about +y.
    gCamera->m_FreePitch = 0.0f;
    // The camera is reset to look level along +z from its start. After 450 units at 0.2 degrees
    // each, at must point along +x.
    const QfVector3 ahead{start.x, start.y, start.z + 1.0f};
    gCamera->LookAt(&start, &ahead);
    Mouse(true, false, 450.0f, 0.0f);
    gCamera->Update(0.02f);
    ExpectNear(Frame().at, {1, 0, 0}, 1e-4f);
    // Dolly: the right button moves along at.
    Mouse(false, true, 0.0f, -10.0f);
    // A dy of -10 moved the camera 1 unit forward along at (+x). That is 0.1 units a mouse unit,
    // with negative dy moving forward.
    gCamera->Update(0.02f);
    ExpectNear(Frame().pos, {start.x + 1.0f, start.y, start.z}, 1e-4f);
    // No button: the motion is left for others.
    Mouse(false, false, 5.0f, 5.0f);
    gCamera->Update(0.02f);
    // With no button held, the camera leaves the X motion unconsumed.
    EXPECT_EQ(input_->m_DeltaX, 5.0f);
}

TEST_F(CameraEngineTest, FollowClampsPitchAndDistanceAndSitsBehindTheTarget) {
    CModel* target = Target({1.0f, 0.0f, -2.0f});
    gCamera->SetTarget(target);
    const char* limits[] = {"minVAngle", "10", "maxVAngle", "60", "minDistance", "2", "maxDistance", "8", nullptr};
    ASSERT_TRUE(gCamera->StartElement("Follow", limits));
    gCamera->SetMode(M::kFollow);
    struct Step {
        bool left, right;
        float dx, dy;
        float pitch, distance;
    };
    const Step steps[] = {
        {false, false, 0, 0, 40, 6},    {true, false, 0, 100, 60, 6},  {true, false, 0, -200, 10, 6},
        {true, false, 0, 15, 25, 6},    {false, true, 0, 100, 25, 8},  {false, true, 0, -1000, 25, 2},
        {false, true, 0, 25, 25, 3},
    };
    for (const Step& s : steps) {
        Mouse(s.left, s.right, s.dx, s.dy);
        gCamera->Update(0.02f);
        EXPECT_EQ(gCamera->m_FollowPitch, s.pitch);
        EXPECT_NEAR(gCamera->m_FollowDistance, s.distance, 1e-5);
        // Behind the target along its at axis (+z) pitched down, then one
        // unit of scale along the pitched up axis.
        const float radians = s.pitch * 3.14159265f / 180.0f;
        const float c = std::cos(radians);
        const float n = std::sin(radians);
        // For example, at 60 degrees and 6 units, c is 0.5 and n is 0.866. The expected position
        // is then (1, 5.70, -4.13).
        const QfVector3 expected{1.0f, n * s.distance + c, -2.0f - c * s.distance + n};
        ExpectNear(Frame().pos, expected, 1e-3f);
        EXPECT_NEAR(Length(Frame().at), 1.0f, 1e-4);
    }
    // After updates in Follow mode, the previous mode reads kFollow as well.
    EXPECT_EQ(gCamera->GetPreviousMode(), M::kFollow);
}

TEST_F(CameraEngineTest, FpsEntersWithFixedAxesThenTurnsTheTargetAndClampsItsPitch) {
    CModel* target = Target({0.0f, 0.0f, 0.0f});
    gCamera->SetTarget(target);
    gCamera->SetMode(M::kFps);
    Mouse(false, false, 40.0f, 40.0f);
    // The first update in FPS takes the fixed axes and places the eye 1.6 units above the target's
    // position.
    gCamera->Update(0.02f);
    // First frame: the fixed axes, the motion dropped, the soldier hidden
    // and not turned.
    ExpectNear(Frame().right, {-1, 0, 0}, 1e-5f);
    ExpectNear(Frame().at, {0, 0, -1}, 1e-5f);
    ExpectNear(Frame().pos, {0.0f, 1.6f, 0.0f}, 1e-5f);
    EXPECT_EQ(gCamera->m_FpsPitch, 0.0f);
    EXPECT_FALSE(target->IsVisible());
    ExpectNear(QfFrameGetMatrix(target->GetFrame())->at, {0, 0, 0.002f}, 1e-7f);

    // Then the soldier's heading; a turn of 180 mouse units turns it -90.
    Mouse(false, false, 180.0f, 0.0f);
    gCamera->Update(0.02f);
    // 180 units give a yaw of -90, so each unit turns -0.5 degrees. The at axis goes from -z to
    // -x.
    EXPECT_EQ(gCamera->m_FollowYaw, -90.0f);
    ExpectNear(Frame().at, {-1, 0, 0}, 1e-4f);
    struct Pitch {
        float dy, pitch;
    };
    // Pitch moves 1 degree a unit here: 50, then 100 stopped at 80, then -120 stopped at -80, then
    // -80 + 79.995 = -0.005.
    for (const Pitch p : {Pitch{50, 50}, Pitch{50, 80}, Pitch{-200, -80}, Pitch{79.995f, -0.005f}}) {
        Mouse(false, false, 0.0f, p.dy);
        gCamera->Update(0.02f);
        EXPECT_NEAR(gCamera->m_FpsPitch, p.pitch, 1e-4);
    }
    // Within the dead zone the view is level.
    EXPECT_NEAR(Frame().at.y, 0.0f, 1e-6);
    // Leaving FPS shows the soldier again.
    gCamera->SetMode(M::kFree);
    // Switching to Free alone does not show the target; it is visible again after the next Update.
    gCamera->Update(0.02f);
    EXPECT_TRUE(target->IsVisible());
}

// Without a target, each mode is kept, but the frame is left exactly as it was (tolerance 0).
TEST_F(CameraEngineTest, FollowAndFpsWithoutATargetLeaveTheCameraWhereItIs) {
    const QfMatrix before = Frame();
    for (const std::int32_t mode : {M::kFollow, M::kFps}) {
        gCamera->SetMode(mode);
        Mouse(true, false, 30.0f, 30.0f);
        gCamera->Update(0.02f);
        EXPECT_EQ(gCamera->GetMode(), mode);
        ExpectNear(Frame().pos, before.pos, 0.0f);
        ExpectNear(Frame().at, before.at, 0.0f);
    }
}

TEST_F(CameraEngineTest, PathFliesForOnePointEightSecondsThenHandsOverToFps) {
    gCamera->SetMode(M::kPath);
    const std::vector<QfVector3> points = qfcontent::CameraPathPoints();
    int frames = 0;
    // The 1000-frame bound makes a path that never ends fail the count instead of hanging the
    // test.
    while (gCamera->GetMode() == M::kPath && frames < 1000) {
        gCamera->Update(0.02f);
        ++frames;
        // The first frame starts near the first point of the content's camera path, within 0.5
        // units.
        if (frames == 1) ExpectNear(Frame().pos, points.front(), 0.5f);
    }
    // 0.5 parameter units a second until 0.9: 90 frames of 0.02 s.
    EXPECT_NEAR(frames, 90, 1);
    EXPECT_EQ(gCamera->GetMode(), M::kFps);
    EXPECT_EQ(gCamera->GetPreviousMode(), M::kPath);
    // The parameter is kept: the next Path selection ends at once.
    gCamera->SetMode(M::kPath);
    gCamera->Update(0.02f);
    EXPECT_EQ(gCamera->GetMode(), M::kFps);
}

// With the spline released, the first update switches to FPS and the camera does not move.
TEST_F(CameraEngineTest, PathWithoutItsSplineEndsInFpsAtOnce) {
    gCamera->m_Path->Release();
    gCamera->SetMode(M::kPath);
    const QfVector3 before = Frame().pos;
    gCamera->Update(0.02f);
    EXPECT_EQ(gCamera->GetMode(), M::kFps);
    ExpectNear(Frame().pos, before, 0.0f);
}

// Twenty Fixed elements are given, but only the first 16 store their Target. Index 1 gets a Name;
// the others are named "Camera i" after their index.
TEST_F(CameraEngineTest, FixedCamerasOfTheSectionAreNamedAndShownAndAnInvalidOneFallsBackToFree) {
    auto element = [&](const char* name, std::vector<const char*> attributes) {
        attributes.push_back(nullptr);
        return gCamera->StartElement(name, attributes.data());
    };
    // Past the sixteen, the first refused is said, the others not.
    for (int i = 0; i < 20; ++i) {
        element("Fixed", {});
        if (i == 1) element("Name", {"value", "Gate"});
        element("Position", {"x", "1", "y", "5", "z", "2"});
        const bool stored = element("Target", {"x", "1", "y", "0", "z", "6"});
        EXPECT_EQ(stored, i < 16) << i;
        gCamera->EndElement("Fixed");
    }
    EXPECT_EQ(gCamera->m_FixedCount, 16);
    EXPECT_STREQ(gCamera->m_Fixed[0].name, "Camera 0");
    EXPECT_STREQ(gCamera->m_Fixed[1].name, "Gate");
    EXPECT_STREQ(gCamera->m_Fixed[2].name, "Camera 2");
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("Too many fixed cameras"), std::string::npos);

    // The first press moves from index 0 to 1 before showing that camera, so camera 1 is shown.
    gCamera->NextFixedCamera();
    EXPECT_EQ(gCamera->GetMode(), M::kFixed);
    EXPECT_EQ(gCamera->m_FixedIndex, 1);
    gCamera->Update(0.02f);
    ExpectNear(Frame().pos, {1, 5, 2}, 1e-5f);
    // The target minus the position is (0, -5, 4), of length √41. Normalised, that gives the
    // expected at axis.
    const float d = std::sqrt(25.0f + 16.0f);
    ExpectNear(Frame().at, {0, -5 / d, 4 / d}, 1e-5f);
    EXPECT_EQ(gCamera->GetPreviousMode(), M::kFixed);

    // Index 16 is past the 16 stored cameras. The next Update falls back to Free, and the previous
    // mode stays Fixed.
    gCamera->m_FixedIndex = 16;
    gCamera->Update(0.02f);
    EXPECT_EQ(gCamera->GetMode(), M::kFree);
    EXPECT_EQ(gCamera->GetPreviousMode(), M::kFixed);
}

// Looking straight down makes at parallel to world up. The checks make sure right and up still
// come out unit length and perpendicular.
TEST_F(CameraEngineTest, FreeSectionPlacesTheCameraAndLooksStraightDownWithoutLosingItsAxes) {
    const char* position[] = {"x", "0", "y", "10", "z", "0", nullptr};
    const char* below[] = {"x", "0", "y", "0", "z", "0", nullptr};
    const char* missing[] = {"x", "0", "y", "0", nullptr};
    gCamera->StartElement("Free", nullptr);
    gCamera->StartElement("InitialPosition", position);
    gCamera->StartElement("InitialTarget", below);
    ExpectNear(Frame().pos, {0, 10, 0}, 0.0f);
    ExpectNear(Frame().at, {0, -1, 0}, 1e-6f);
    EXPECT_NEAR(Length(Frame().right), 1.0f, 1e-5);
    EXPECT_NEAR(Length(Frame().up), 1.0f, 1e-5);
    EXPECT_NEAR(QfV3Dot(Frame().right, Frame().up), 0.0f, 1e-5);
    EXPECT_FALSE(gCamera->StartElement("InitialTarget", missing));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "'z' attribute not found in 'InitialTarget' section.\nPlease update your XML file");
}

// Where a ray first enters an axis-aligned box, as a fraction of the ray.
std::optional<float> EnterBox(const QfVector3& from, const QfVector3& to, const QfVector3& lo, const QfVector3& hi) {
    float enter = 0.0f;
    float leave = 1.0f;
    const float o[3] = {from.x, from.y, from.z};
    const float d[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
    const float a[3] = {lo.x, lo.y, lo.z};
    const float b[3] = {hi.x, hi.y, hi.z};
    for (int k = 0; k < 3; ++k) {
        // The segment runs parallel to this slab, so it hits only if its start lies between the
        // slab's faces.
        if (d[k] == 0.0f) {
            if (o[k] < a[k] || o[k] > b[k]) return std::nullopt;
            continue;
        }
        float t0 = (a[k] - o[k]) / d[k];
        float t1 = (b[k] - o[k]) / d[k];
        // For a negative direction the far face is met first, so the two fractions are swapped.
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
    }
    // An empty interval means the segment leaves the box on some axis before entering it on
    // another, or the box lies past the segment's end.
    if (enter > leave) return std::nullopt;
    return enter;
}

TEST_F(CameraEngineTest, PickUnderThePointerMeetsWhatABruteForceSegmentTestMeets) {
    // The two-wall level as boxes: the floor's top at y 0 and the two 3 m
    // walls; the prop box stays behind the camera.
    const QfVector3 boxes[][2] = {{{-8, -1, -8}, {8, 0, 8}}, {{2, 0, -4}, {2.5f, 3, 4}}, {{5, 0, -4}, {5.5f, 3, 4}}};
    // A dynamic collision plane across x = 1 between the camera and the
    // walls: picking goes through it.
    const char* position[] = {"x", "1", "y", "1", "z", "0", nullptr};
    const char* normal[] = {"x", "-1", "y", "0", "z", "0", nullptr};
    const char* right[] = {"x", "0", "y", "0", "z", "1", nullptr};
    const char* size[] = {"value", "20", nullptr};
    // A 20 x 20 plane facing -x is built through the world's section elements. The segment from x
    // 0 to 1.5 proves it collides, yet the boxes exclude it, so the pick must pass through it.
    gWorld->StartElement("CollisionPlane", nullptr);
    gWorld->StartElement("Position", position);
    gWorld->StartElement("Normal", normal);
    gWorld->StartElement("Right", right);
    gWorld->StartElement("Length", size);
    gWorld->StartElement("Width", size);
    gWorld->EndElement("CollisionPlane");
    gWorld->Update(0.01f);
    ASSERT_TRUE(gWorld->IntersectSegment(QfVector3{0, 1, 0}, QfVector3{1.5f, 1, 0}, false));
    // The eye looks down and along +x, so the grid below spans floor, walls and empty space.
    const QfVector3 eye{-1.0f, 2.5f, 0.5f};
    const QfVector3 look{6.0f, 0.5f, 0.0f};
    gCamera->LookAt(&eye, &look);
    QfFrameSyncDirty();  // the ray starts from the camera's synchronised frame
    int floorHits = 0;
    int wallHits = 0;
    int misses = 0;
    // A 17 x 13 grid of pixels 20 apart, the raster edges included.
    for (int py = 0; py <= 240; py += 20) {
        for (int px = 0; px <= 320; px += 20) {
            input_->m_PointerX = static_cast<float>(px);
            input_->m_PointerY = static_cast<float>(py);
            QfLine line;
            const QfVector2 pixel{static_cast<float>(px), static_cast<float>(py)};
            ASSERT_NE(QfCameraCalcPixelRay(gCamera->GetCamera(), &line, &pixel), nullptr);
            std::optional<float> best;
            int which = -1;
            for (int b = 0; b < 3; ++b) {
                const std::optional<float> f = EnterBox(line.start, line.end, boxes[b][0], boxes[b][1]);
                // The nearest entry among the three boxes wins, as the closest surface along the
                // ray.
                if (f && (!best || *f < *best)) best = f, which = b;
            }
            QfVector3 point{};
            QfVector3 normal{};
            // model is preset to a non-null value, so the later check for nullptr shows the pick
            // wrote it.
            CModel* model = reinterpret_cast<CModel*>(1);
            const bool hit = gCamera->PickUnderPointer(&point, &normal, &model);
            SCOPED_TRACE(std::to_string(px) + "," + std::to_string(py));
            // This block only adds the box and entry point to the failure output, before the
            // ASSERT below stops the grid.
            if (best) {
                const QfVector3 e = QfV3Add(line.start, QfV3Scale(QfV3Sub(line.end, line.start), *best));
                SCOPED_TRACE("box " + std::to_string(which) + " at " + std::to_string(e.x) + " " +
                             std::to_string(e.y) + " " + std::to_string(e.z));
                EXPECT_EQ(hit, best.has_value());
            }
            ASSERT_EQ(hit, best.has_value());
            if (!hit) {
                ++misses;
                continue;
            }
            EXPECT_EQ(model, nullptr);
            const QfVector3 expected = QfV3Add(line.start, QfV3Scale(QfV3Sub(line.end, line.start), *best));
            // The tolerance grows with distance: a hit 10 units from the ray's start may be off by
            // 0.021.
            ExpectNear(point, expected, 2e-3f * Length(QfV3Sub(expected, line.start)) + 1e-3f);
            ExpectNear(gCamera->m_LastPickPoint, point, 0.0f);
            if (which == 0) {
                ++floorHits;
                ExpectNear(normal, {0, 1, 0}, 1e-5f);
            } else {
                ++wallHits;
            }
        }
    }
    // Each outcome must occur on more than 10 of the 221 pixels, showing the view really covers
    // all three.
    EXPECT_GT(floorHits, 10);
    EXPECT_GT(wallHits, 10);
    EXPECT_GT(misses, 10);
}

}  // namespace camera_engine_test
