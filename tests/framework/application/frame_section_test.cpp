// Sections of a frame reach the trace the application was given, nested as
// they run, and nowhere once the application is gone or has none.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "framework/application/frame_section.h"
#include "tests/framework/config_only_application.h"

namespace {

// This trace ignores steps and records each section boundary, in order, as a (section, begin)
// pair.
class SectionRecorder : public IAppTrace {
public:
    void Step(EAppStep, float) override {}
    void Section(EFrameSection section, bool begin) override { seen.emplace_back(section, begin); }
    std::vector<std::pair<EFrameSection, bool>> seen;
};

// Physics opens first and Animation opens inside it. Destructors run in reverse, so Animation ends
// before Physics, giving the nested order expected below.
void AnimateInsidePhysics() {
    CFrameSection physics(EFrameSection::Physics);
    CFrameSection animation(EFrameSection::Animation);
}

TEST(FrameSection, ReachesTheApplicationsTraceNestedAsItRuns) {
    SectionRecorder recorder;
    frameworktest::CConfigOnlyApplication application("config.xml");
    application.SetTrace(&recorder);
    AnimateInsidePhysics();
    const std::vector<std::pair<EFrameSection, bool>> expected = {{EFrameSection::Physics, true},
                                                                  {EFrameSection::Animation, true},
                                                                  {EFrameSection::Animation, false},
                                                                  {EFrameSection::Physics, false}};
    EXPECT_EQ(recorder.seen, expected);
    // With the trace set to null, the second run adds nothing, so the recorder keeps its four
    // pairs.
    application.SetTrace(nullptr);
    AnimateInsidePhysics();
    EXPECT_EQ(recorder.seen.size(), 4u);
}

TEST(FrameSection, GoesNowhereOnceTheApplicationIsGone) {
    SectionRecorder recorder;
    auto application = std::make_unique<frameworktest::CConfigOnlyApplication>("config.xml");
    application->SetTrace(&recorder);
    // Destroying the application clears gFrameSectionTrace. Sections opened afterwards reach
    // nothing, even though the recorder is still alive.
    application.reset();
    EXPECT_EQ(gFrameSectionTrace, nullptr);
    AnimateInsidePhysics();
    EXPECT_TRUE(recorder.seen.empty());
}

}  // namespace
