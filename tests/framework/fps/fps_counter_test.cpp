// The frame-rate counter: the rate of each closed block of 200 frames, the
// ring of the last 632 frame times oldest first, the text it prints and the
// graph's line heights it hands the device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/fps/fps_counter.h"
#include "framework/application/framework_globals.h"
#include "tests/framework/device_recorder.h"
#include "tests/framework/input/input_fixture.h"
#include "tests/framework/recording_font.h"

namespace {

using frameworktest::DeviceRecorder;
using frameworktest::RecordingFont;

class FpsCounterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Destroying first drops any counter an earlier test left, so the history and the block
        // rate start empty; SetView has to follow GetInstance because a new instance has no view,
        // and the graph's placement is read from that view.
        CFpsCounter::DestroyInstance();
        counter_ = CFpsCounter::GetInstance();
        counter_->SetView(&view_);
        // At debug level 1 only the text is rendered; the graph needs level 2.
        gDebugLevel = 1;
    }
    void TearDown() override {
        CFpsCounter::DestroyInstance();
        gDebugLevel = 0;
    }
    std::string Text() const {
        // 32 bytes hold every text checked here, the longest being "FPS : [wait]" at 12
        // characters; the string is built from what FormatText returns.
        char text[32];
        return counter_->FormatText(text, sizeof(text));
    }
    CFpsCounter* counter_ = nullptr;
    inputtest::ViewDouble view_;
};

TEST_F(FpsCounterTest, TheRateAppearsOnThe201stFrameAndChangesEvery200Frames) {
    struct Case {
        int frames;
        float step;
        const char* text;
    };
    // Cumulative: 200 frames at 20 ms close no block yet; the 201st closes
    // it and opens the next, 200 frames at 40 ms shown from frame 401 on.
    const Case cases[] = {
        {1, 0.02f, "FPS : [wait]"}, {199, 0.02f, "FPS : [wait]"}, {1, 0.04f, "FPS : 50.00"},
        {199, 0.04f, "FPS : 50.00"}, {1, 0.04f, "FPS : 25.00"},
    };
    // The cases run in order on one counter. Traced: 200 frames × 0.02 s = 4 s gives 50.00, and
    // 200 × 0.04 s = 8 s gives 25.00 once frame 401 closes the second block.
    int total = 0;
    for (const Case& c : cases) {
        for (int i = 0; i < c.frames; ++i) counter_->Update(c.step);
        total += c.frames;
        EXPECT_EQ(Text(), c.text) << "after " << total << " frames";
    }
}

TEST_F(FpsCounterTest, AFrozenClockKeepsTheWaitTextInsteadOfDividingByZero) {
    // 401 zero-length frames close two blocks that each last 0 s, so no rate is taken and
    // RateValid stays false.
    for (int i = 0; i < 401; ++i) counter_->Update(0.0f);
    EXPECT_FALSE(counter_->RateValid());
    EXPECT_EQ(Text(), "FPS : [wait]");
}

TEST_F(FpsCounterTest, TheRingKeepsTheLast632TimesOldestFirst) {
    // Each step equals its own index, so Sample(i) reads back i while the ring is not yet full.
    for (int i = 0; i < 10; ++i) counter_->Update(static_cast<float>(i));
    ASSERT_EQ(counter_->HistoryCount(), 10);
    EXPECT_EQ(counter_->Sample(0), 0.0f);
    EXPECT_EQ(counter_->Sample(9), 9.0f);
    // After 700 steps only the last 632 remain, the times 68 through 699, so Sample(i) must be 68
    // + i.
    for (int i = 10; i < 700; ++i) counter_->Update(static_cast<float>(i));
    ASSERT_EQ(counter_->HistoryCount(), CFpsCounter::kHistorySize);
    for (int i = 0; i < CFpsCounter::kHistorySize; ++i) {
        ASSERT_EQ(counter_->Sample(i), static_cast<float>(700 - CFpsCounter::kHistorySize + i)) << i;
    }
}

TEST_F(FpsCounterTest, TheTextIsPrintedAtItsPlaceAndTheGraphOnlyFromDebugLevel2) {
    DeviceRecorder device;
    RecordingFont font;
    counter_->Update(0.0333f);
    counter_->Render(&font);
    ASSERT_EQ(font.printed.size(), 1u);
    EXPECT_EQ(font.printed[0].text, "FPS : [wait]");
    EXPECT_EQ(font.printed[0].x, 0.75f);
    EXPECT_EQ(font.printed[0].y, 0.82f);
    EXPECT_EQ(font.printed[0].height, 0.04f);
    EXPECT_TRUE(device.record().draws.empty()) << "a graph at debug level 1";
    gDebugLevel = 2;
    // Only a new instance has an empty history at level 2, and it needs the view again before
    // Render.
    CFpsCounter::DestroyInstance();
    counter_ = CFpsCounter::GetInstance();
    counter_->SetView(&view_);
    counter_->Render(&font);
    EXPECT_TRUE(device.record().draws.empty()) << "a graph of an empty history";
}

TEST_F(FpsCounterTest, GraphLinesAreTwoThousandPixelsPerSecondWithReferenceLinesAt30And15FramesPerSecond) {
    gDebugLevel = 2;
    view_.width = 800;
    view_.height = 600;
    view_.nearPlane = 0.5f;
    const float times[] = {0.0333f, 0.5f, 0.01f};
    for (float t : times) counter_->Update(t);
    // The 0.125 given here is the z that every graph vertex is checked for below.
    DeviceRecorder device(0.125f);
    RecordingFont font;
    counter_->Render(&font);
    ASSERT_EQ(device.record().draws.size(), 1u);
    const frameworktest::RecordedDraw& draw = device.record().draws[0];
    EXPECT_EQ(draw.type, 1) << "a line list";
    EXPECT_FALSE(draw.indexed);
    // There are two vertices for each stored time, plus two grey reference lines of two vertices
    // each.
    ASSERT_EQ(draw.vertices.size(), 2u * 3u + 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        const QfIm2DVertex& bottom = draw.vertices[2 * i];
        const QfIm2DVertex& top = draw.vertices[2 * i + 1];
        // With the view 800 wide, line i stands at x 164 + i and starts at y 596, 4 px above the
        // bottom; 0.0333 s rises 66.6 px.
        EXPECT_EQ(bottom.x, 800.0f - 636.0f + static_cast<float>(i));
        EXPECT_EQ(top.x, bottom.x);
        EXPECT_EQ(bottom.y, 596.0f);
        EXPECT_FLOAT_EQ(bottom.y - top.y, times[i] * 2000.0f) << i;
        EXPECT_EQ(top.colour, 0xFFFFFFFFu);
        EXPECT_EQ(top.z, 0.125f);
        // rhw is 1 / nearPlane - 0.1, which is 1.9 for a near plane of 0.5.
        EXPECT_FLOAT_EQ(top.rhw, 1.0f / 0.5f - 0.1f);
    }
    EXPECT_FLOAT_EQ(draw.vertices[1].y, 596.0f - 66.6f) << "a 30 fps frame reaches the lower grey line less 4 px";
    // The grey lines run from x 168 to the right edge, at 600 - 66.6 (0.0333 s at 2000 px/s, about
    // 30 fps) and at 600 - 133.2 (about 15 fps).
    const float greyY[] = {600.0f - 66.6f, 600.0f - 66.6f, 600.0f - 133.2f, 600.0f - 133.2f};
    const float greyX[] = {800.0f - 632.0f, 800.0f, 800.0f - 632.0f, 800.0f};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(draw.vertices[6 + i].colour, 0xFF808080u);
        EXPECT_FLOAT_EQ(draw.vertices[6 + i].y, greyY[i]);
        EXPECT_EQ(draw.vertices[6 + i].x, greyX[i]);
    }
    // States are recorded in the order they are set: those before the draw, then z test and z
    // write turned back on after it.
    const std::vector<std::pair<std::int32_t, std::intptr_t>> states = {
        {qfRSSHADEMODE, 2}, {qfRSZTESTENABLE, 0}, {qfRSZWRITEENABLE, 0}, {qfRSSRCBLEND, 5},
        {qfRSDESTBLEND, 6}, {qfRSTEXTUREFILTER, 2}, {qfRSTEXTURERASTER, 0}, {qfRSZTESTENABLE, 1},
        {qfRSZWRITEENABLE, 1}};
    EXPECT_EQ(device.record().states, states);
}

TEST_F(FpsCounterTest, AFullRingDrawsExactly632LinesNewestAtTheRight) {
    gDebugLevel = 2;
    // 999 frames of 0.01 s and a last one of 0.05 s; the ring keeps the final 632, with the 0.05 s
    // frame newest.
    for (int i = 0; i < 1000; ++i) counter_->Update(i == 999 ? 0.05f : 0.01f);
    DeviceRecorder device;
    RecordingFont font;
    counter_->Render(&font);
    ASSERT_EQ(device.record().draws.size(), 1u);
    const auto& v = device.record().draws[0].vertices;
    ASSERT_EQ(v.size(), 2u * CFpsCounter::kHistorySize + 4u);
    // The bottom vertex of the newest line: with the default view 640 wide it stands at x 640 -
    // 636 + 631 = 635 and rises 0.05 × 2000 = 100 px.
    const std::size_t last = 2 * (CFpsCounter::kHistorySize - 1);
    EXPECT_EQ(v[last].x, 640.0f - 636.0f + 631.0f);
    EXPECT_FLOAT_EQ(v[last].y - v[last + 1].y, 100.0f);
}

}  // namespace
