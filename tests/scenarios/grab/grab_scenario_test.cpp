// The user pulls a crate with the mouse: the pointer over a crate shows
// "RIGHT CTRL + Mouse to move object"; Right Ctrl held grabs the crate
// under the pointer, and the crate is pulled towards the point under the
// pointer by a force of 200 times the distance, never more than 1000, so a
// far pull accelerates the 20 kg crate by at most 50 m/s2; releasing the key
// lets it go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "demo/application/skirmhold_application.h"
#include "framework/application/framework_globals.h"
#include "framework/camera/camera.h"
#include "framework/models/model.h"
#include "framework/physics/physics_manager.h"
#include "framework/world/game_world.h"
#include "graphics/core/cameras/camera.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/rasters/raster.h"
#include "tests/scenarios/scenario_harness.h"

namespace {

using scenario::FrameRecord;
using scenario::RunOptions;
using scenario::RunRecord;
using scenario::Script;
namespace scan = scenario::scan;

// A crate alone on the yard's floor (a 1 m box of 20 kg), the free camera
// above and behind it looking at its middle.
constexpr float kCrateX = -10.0f;
constexpr float kCrateZ = -15.0f;
constexpr float kCrateMass = 20.0f;
constexpr float kForceCap = 1000.0f;  // newtons, however far the target

struct Pull {
    QfVector3 crate;   // its centre
    bool grabbing;
    bool crateGrabbed;
    QfVector3 grabPoint;  // the grabbed spot in the world
    QfVector3 target;     // the point under the pointer pulled towards
    float step;
    bool hint;
};

float Horizontal(const QfVector3& a, const QfVector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }
float Length(const QfVector3& a, const QfVector3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

class GrabScenario : public scenario::ScenarioTest {
protected:
    static RunOptions CrateInView(Script script, int frames) {
        RunOptions options;
        const std::string crate = "<Instance model=\"Crate\" px=\"" + std::to_string(kCrateX) +
                                  "\" py=\"0.5\" pz=\"" + std::to_string(kCrateZ) +
                                  "\" ox=\"0\" oy=\"1\" oz=\"0\" angle=\"0\"/>";
        options.configEdits = {{"<Characters number=\"14\"/>", "<Characters number=\"1\"/>"},
                               {"<Hud/>", ""},
                               scenario::kStartOnFreeCamera,
                               {"<InitialPosition x=\"-6\" y=\"7\" z=\"2\"/>",
                                "<InitialPosition x=\"-10\" y=\"5\" z=\"-23\"/>"},
                               {"<InitialTarget x=\"-19\" y=\"0\" z=\"21\"/>",
                                "<InitialTarget x=\"-10\" y=\"0.5\" z=\"-15\"/>"},
                               {"<Instances>", "<Instances>" + crate}};
        options.script = std::move(script);
        options.frames = frames;
        return options;
    }

    std::vector<Pull> Play(Script script, int frames) {
        RunOptions options = CrateInView(std::move(script), frames);
        std::vector<Pull> pulls;
        CModel* crateModel = nullptr;
        options.onFrame = [&](const FrameRecord& f, CSkirmholdApplication&) {
            if (crateModel == nullptr) {
                // The first crate the physics manager made: ours.
                for (int i = 0; i < gWorld->GetModelCount() && crateModel == nullptr; ++i) {
                    CModel* m = gWorld->GetModel(i);
                    if (m->m_PhysicsBody != nullptr && std::string(m->GetName()) == "Crate") crateModel = m;
                }
            }
            const CPhysicsManager* manager = CPhysicsManager::GetInstance();
            Pull p{};
            p.crate = crateModel != nullptr ? crateModel->GetFrame()->modelling.pos : QfVector3{};
            p.grabbing = manager->m_Grabbing;
            p.crateGrabbed = manager->m_GrabbedModel == crateModel && crateModel != nullptr;
            p.grabPoint = manager->m_WorldGrabPoint;
            p.target = manager->m_PullTarget;
            p.step = f.step;
            p.hint = f.Printed("RIGHT CTRL + Mouse to move object");
            pulls.push_back(p);
        };
        const RunRecord run = Run(options);
        EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(static_cast<int>(pulls.size()), frames);
        return pulls;
    }
};

TEST_F(GrabScenario, RightCtrlPullsTheCrateUnderThePointerWithAtMostAThousand) {
    constexpr int kCentre = 1;    // the pointer to the middle of the view
    constexpr int kGrab = 6;      // Right Ctrl down
    constexpr int kAside = 10;    // the pointer far to one side
    constexpr int kRelease = 50;  // Right Ctrl up
    constexpr int kFrames = 140;  // 3 s after the release
    Script script;
    // The mouse device moves the pointer two pixels a count, from the top
    // left corner.
    script.RawMove(kCentre, 160, 120).KeyDown(kGrab, scan::kRightCtrl).RawMove(kAside, -150, 0);
    script.KeyUp(kRelease, scan::kRightCtrl);
    const std::vector<Pull> p = Play(script, kFrames);
    ASSERT_EQ(p.size(), static_cast<std::size_t>(kFrames));

    const QfVector3 rest = p[kGrab - 1].crate;
    ASSERT_LT(Horizontal(rest, {kCrateX, 0.0f, kCrateZ}), 0.1f) << "the crate is not where it was put";
    // The hint while the pointer rests on it, before the grab.
    for (int i = kCentre + 1; i < kGrab; ++i) EXPECT_TRUE(p[static_cast<std::size_t>(i)].hint) << "frame " << i;

    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Pull& now = p[static_cast<std::size_t>(i)];
        const bool held = i >= kGrab && i < kRelease;
        EXPECT_EQ(now.grabbing, held);
        EXPECT_EQ(now.crateGrabbed, held);
    }
    // Pulled far to the side: the target lies well beyond five metres, where
    // an uncapped pull would pass 1000.
    const Pull& far = p[kAside + 1];
    ASSERT_GT(Length(far.target, far.grabPoint), 8.0f);
    // The crate went towards the target...
    const QfVector3& released = p[kRelease - 1].crate;
    const QfVector3 target = p[kRelease - 1].target;
    EXPECT_GT(Horizontal(released, rest), 2.0f);
    EXPECT_LT(Horizontal(released, target), Horizontal(rest, target) - 2.0f);
    // ...never faster than the capped force allows: its horizontal speed
    // grows by at most 1000 / 20 m/s2 over a step (friction only takes).
    float fastest = 0.0f;
    for (int i = kAside + 2; i < kRelease; ++i) {
        const Pull& a = p[static_cast<std::size_t>(i) - 2];
        const Pull& b = p[static_cast<std::size_t>(i) - 1];
        const Pull& c = p[static_cast<std::size_t>(i)];
        const float v1 = Horizontal(b.crate, a.crate) / b.step;
        const float v2 = Horizontal(c.crate, b.crate) / c.step;
        const float accel = (v2 - v1) / c.step;
        fastest = std::max(fastest, accel);
        EXPECT_LE(accel, 1.1f * kForceCap / kCrateMass) << "frame " << i;
    }
    EXPECT_GT(fastest, 20.0f) << "the pull hardly moved it";
    // Let go: friction stops it. A fast pull can leave it tumbling over its
    // edges for a second or two first, so it need only lie still for the
    // last half second.
    for (int i = kFrames - 15; i < kFrames; ++i) {
        EXPECT_LT(Length(p[static_cast<std::size_t>(i)].crate, p[static_cast<std::size_t>(i) - 1].crate), 0.001f)
            << "frame " << i;
    }
}

// The hint over the crate and the player's health share a line: the hint at
// x 0.05, the health at x 0.4, both 0.03 high. The longest hint ends before
// the widest health begins, with a pixel column between them, in the
// default window and in one half its size.
TEST_F(GrabScenario, TheHintEndsBeforeTheHealthBeginsOnTheirLine) {
    constexpr int kResize = 6;  // the window made 320 x 240
    constexpr int kFrames = 12;
    Script script;
    // Two pixels a count: the middle of each window, where the crate is.
    script.RawMove(1, 160, 120).Resize(kResize, 320, 240).RawMove(kResize + 1, -80, -60);
    RunOptions options = CrateInView(script, kFrames);
    struct Line {
        int width;  // of the frame's raster
        int height;
        std::string health;
        FrameRecord::Placement hint;
        FrameRecord::Placement healthPlace;
    };
    std::vector<Line> lines;
    options.onFrame = [&](const FrameRecord& f, CSkirmholdApplication&) {
        const FrameRecord::Placement* hint = f.PlacementStarting("RIGHT CTRL + Mouse to move object");
        const FrameRecord::Placement* health = f.PlacementStarting("Health ");
        const QfRaster* raster = gCamera->GetCamera()->frameBuffer;
        if (hint == nullptr || health == nullptr || raster == nullptr) return;
        lines.push_back(Line{raster->width, raster->height, f.TextStarting("Health "), *hint, *health});
    };
    const RunRecord run = Run(options);
    EXPECT_EQ(run.result, 0);
    bool seen640 = false, seen320 = false;
    for (const Line& line : lines) {
        SCOPED_TRACE(std::to_string(line.width) + " x " + std::to_string(line.height));
        seen640 = seen640 || (line.width == 640 && line.height == 480);
        seen320 = seen320 || (line.width == 320 && line.height == 240);
        EXPECT_EQ(line.health, "Health 10000000");
        EXPECT_FLOAT_EQ(line.hint.left, 0.05f);
        EXPECT_FLOAT_EQ(line.healthPlace.left, 0.4f);
        EXPECT_FLOAT_EQ(line.hint.y, line.healthPlace.y);
        EXPECT_FLOAT_EQ(line.hint.height, 0.03f);
        EXPECT_FLOAT_EQ(line.healthPlace.height, 0.03f);
        EXPECT_GT(line.hint.right, line.hint.left + 0.1f) << "the anchor did not move past the hint";
        // One unit of 2D space spans the raster's smaller side.
        const float pixels = static_cast<float>(std::min(line.width, line.height));
        const int hintEnd = static_cast<int>(std::ceil(line.hint.right * pixels));  // past its last column
        const int healthStart = static_cast<int>(std::floor(line.healthPlace.left * pixels));
        EXPECT_LT(hintEnd, healthStart) << "the hint ends at x " << line.hint.right << ", the health begins at "
                                        << line.healthPlace.left;
    }
    EXPECT_TRUE(seen640) << "no frame of 640 x 480 showed the hint beside the health";
    EXPECT_TRUE(seen320) << "no frame of 320 x 240 showed the hint beside the health";
}

}  // namespace
