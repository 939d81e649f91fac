// The information panel the game opens with: the first frame shows it
// (white page, game paused, camera held in Free mode, the mouse through the
// window's cursor); the arrow buttons scroll its text 100 pixels a second
// while the left button is held on them, down until the thumb meets the
// down button and up to the top and no further; a resize puts the text back
// to its top and the panel fills the new window; Space closes it for good
// and gives back the camera's mode and colour and the DirectInput mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "demo/application/skirmhold_application.h"
#include "framework/camera/camera.h"
#include "framework/application/framework_globals.h"
#include "framework/hud/hud.h"
#include "framework/input/input.h"
#include "platform/d3d9/present/present.h"
#include "platform/win32/messages.h"
#include "tests/scenarios/scenario_harness.h"

namespace {

using scenario::FrameRecord;
using scenario::RunOptions;
using scenario::RunRecord;
using scenario::Script;
namespace scan = scenario::scan;

struct Panel {
    int state;
    bool paused;
    int cameraMode;
    QfRGBA clear;
    bool directInput;
    float offset;
    int room;
    int textHeight;
    float step;
    bool gameUpdated;
    unsigned width, height;  // of the frame shown
    float white;             // its share of white pixels
};

float WhiteShare(const qfd3d9::Image& picture) {
    std::size_t white = 0;
    for (D3DCOLOR c : picture.pixels) white += (c & 0xFFFFFFu) == 0xFFFFFFu ? 1 : 0;
    return picture.pixels.empty() ? 0.0f : static_cast<float>(white) / static_cast<float>(picture.pixels.size());
}

class HudPanelScenario : public scenario::ScenarioTest {
protected:
    // The user's soldier alone, the camera configured to follow him (the
    // content's start): the panel holds it in Free mode and must give
    // Follow back.
    std::vector<Panel> Play(Script script, int frames, RunRecord* record) {
        RunOptions options;
        options.configEdits = {{"<Characters number=\"14\"/>", "<Characters number=\"1\"/>"}};
        options.script = std::move(script);
        options.frames = frames;
        std::vector<Panel> panels;
        options.onFrame = [&panels](const FrameRecord& f, CSkirmholdApplication&) {
            Panel p{};
            p.state = gHud != nullptr ? gHud->m_State : -1;
            p.paused = gPaused;
            p.cameraMode = gCamera->GetMode();
            p.clear = gCamera->m_ClearColour;
            p.directInput = CInput::GetInstance()->m_DirectInputActive;
            p.offset = gHud != nullptr ? gHud->m_ScrollOffset : -1.0f;
            p.room = gHud != nullptr ? gHud->m_Room : 0;
            p.textHeight = gHud != nullptr ? gHud->m_TextHeight : 0;
            p.step = f.step;
            p.gameUpdated = f.gameUpdated;
            if (const qfd3d9::Image* picture = qfd3d9::PresentedFrame(qfwin32::MainWindow())) {
                p.width = picture->width;
                p.height = picture->height;
                p.white = WhiteShare(*picture);
            }
            panels.push_back(p);
        };
        *record = Run(options);
        EXPECT_TRUE(record->boxes.empty()) << record->boxes.front().text;
        EXPECT_EQ(static_cast<int>(panels.size()), frames);
        return panels;
    }
};

// The scroll column at 640 x 480: x from 604 to 636 (open), the up button
// from y 120 to 152, the down button from 416 to 448.
constexpr int kColumnX = 620;
constexpr float kScrollSpeed = 100.0f;  // pixels a second while a button is held
constexpr int kUpY = 136;
constexpr int kDownY = 432;

TEST_F(HudPanelScenario, OpensOnTheFirstFrameAndSpaceClosesItForGood) {
    constexpr int kSpace = 10;
    Script script;
    script.Press(kSpace, scan::kSpace).Press(kSpace + 10, scan::kSpace);
    RunRecord run;
    const std::vector<Panel> p = Play(script, kSpace + 20, &run);
    ASSERT_EQ(p.size(), static_cast<std::size_t>(kSpace + 20));
    for (std::size_t i = 0; i < p.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        // Space is read after the game's update: the frame that sees it
        // closes the panel, the game runs from the next.
        const bool open = static_cast<int>(i) < kSpace;
        EXPECT_EQ(p[i].state, open ? CHud::kOpen : CHud::kClosed);
        EXPECT_EQ(p[i].paused, open);
        EXPECT_EQ(p[i].directInput, !open);
        EXPECT_EQ(p[i].cameraMode, open ? CCamera::kFree : CCamera::kFollow);
        const bool white = p[i].clear.red == 255 && p[i].clear.green == 255 && p[i].clear.blue == 255;
        EXPECT_EQ(white, open);
        EXPECT_EQ(p[i].gameUpdated, i == 0 || static_cast<int>(i) > kSpace);
        // The page covers the frame while it is open; the level shows after.
        EXPECT_EQ(p[i].width, 640u);
        EXPECT_EQ(p[i].height, 480u);
        if (open) {
            EXPECT_GT(p[i].white, 0.5f);
        } else {
            EXPECT_LT(p[i].white, 0.1f);
        }
    }
    // The camera's own colour came back.
    const CCamera fresh(1.0f);
    const QfRGBA before = fresh.m_ClearColour;
    EXPECT_EQ(p.back().clear.red, before.red);
    EXPECT_EQ(p.back().clear.green, before.green);
    EXPECT_EQ(p.back().clear.blue, before.blue);
}

TEST_F(HudPanelScenario, TheArrowsScrollTheTextBetweenItsTopAndTheDownButton) {
    // Down held until the thumb reaches the down button and a second more,
    // the left edge of the column (not inside it), then up held back past
    // the top, then a resize.
    constexpr int kDownFrom = 2;
    constexpr int kDownTo = 60;
    constexpr int kEdgeFrom = 62;
    constexpr int kEdgeTo = 66;
    constexpr int kUpFrom = 68;
    constexpr int kUpTo = 122;
    constexpr int kResize = 132;
    Script script;
    // The window's first mouse move only tells where the pointer is.
    script.MouseMove(1, 320, 240);
    script.MouseMove(kDownFrom, kColumnX, kDownY).Button(kDownFrom, true, true).Button(kDownTo, true, false);
    script.MouseMove(kEdgeFrom, 604, kUpY).Button(kEdgeFrom, true, true).Button(kEdgeTo, true, false);
    script.MouseMove(kUpFrom, kColumnX, kUpY).Button(kUpFrom, true, true).Button(kUpTo, true, false);
    script.MouseMove(kResize - 5, kColumnX, kDownY).Button(kResize - 5, true, true).Button(kResize, true, false);
    script.Resize(kResize, 800, 600);
    RunRecord run;
    const std::vector<Panel> p = Play(script, kResize + 5, &run);
    ASSERT_EQ(p.size(), static_cast<std::size_t>(kResize + 5));
    // The text is taller than the page, so it scrolls at all.
    ASSERT_GT(p[0].textHeight, 480 - 152);

    int stopped = -1;
    float most = 0.0f;
    // (An event given for frame f is seen by the record of frame f - 1.)
    for (int i = 1; i < kResize - 1; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Panel& now = p[static_cast<std::size_t>(i)];
        const Panel& before = p[static_cast<std::size_t>(i) - 1];
        const float moved = now.offset - before.offset;
        const float d = now.step * kScrollSpeed;
        EXPECT_EQ(now.state, CHud::kOpen);
        EXPECT_GE(now.offset, 0.0f);
        if (i > kDownFrom && i < kDownTo) {
            // Down while the last drawing left room below the thumb.
            if (before.room > 0) {
                EXPECT_NEAR(moved, d, 1e-3f);
            } else {
                EXPECT_EQ(moved, 0.0f);
                if (stopped < 0) stopped = i;
            }
        } else if (i > kUpFrom && i < kUpTo) {
            EXPECT_NEAR(now.offset, before.offset > d ? before.offset - d : 0.0f, 1e-3f);
        } else if (i >= kDownTo && i < kUpFrom) {
            // Released, and on the column's edge: nothing moves.
            EXPECT_EQ(moved, 0.0f);
        }
        most = std::max(most, now.offset);
    }
    // The thumb met the down button within the held time; it went at most
    // one step past it.
    ASSERT_GT(stopped, kDownFrom + 10);
    EXPECT_LE(p[static_cast<std::size_t>(stopped) - 1].room, 0);
    EXPECT_GT(p[static_cast<std::size_t>(stopped) - 2].room, 0);
    EXPECT_EQ(p[kUpTo - 1].offset, 0.0f);
    EXPECT_GT(p[kResize - 2].offset, 0.0f);

    // The resize: the text back at its top, the page drawn at the new size
    // on the same device, frame after frame.
    // (A frame's state is read once the messages after its drawing are
    // handled: the reset offset shows a frame before the new size.)
    for (std::size_t i = kResize - 1; i < p.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(p[i].offset, 0.0f);
        if (i == kResize - 1) continue;
        EXPECT_EQ(p[i].width, 800u);
        EXPECT_EQ(p[i].height, 600u);
        EXPECT_GT(p[i].white, 0.5f);
        EXPECT_NE(run.frames[i].pictureHash, 0u);
    }
}

}  // namespace
