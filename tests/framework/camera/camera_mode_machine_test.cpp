// The camera's mode machine and its "Camera" section, without a graphics
// camera: the switch sequence, the fixed-camera key, the follow limits and
// the messages of a broken section.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/camera/camera.h"
#include "framework/application/framework_globals.h"
#include "platform/win32/message_box.h"

namespace camera_mode_machine_test {

// Message boxes and gErrorShown are cleared both before and after each test. No graphics camera is
// created.
class CameraModeMachine : public ::testing::Test {
protected:
    void SetUp() override {
        qfwin32::MessageBoxReset();
        gErrorShown = false;
    }
    void TearDown() override {
        qfwin32::MessageBoxReset();
        gErrorShown = false;
    }

    // Gathers the texts of the boxes shown since the last reset.
    static std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const auto& box : qfwin32::MessageBoxes()) texts.push_back(box.text);
        return texts;
    }

    // The modes NextMode selects, press after press.
    static std::vector<int> Presses(CCamera& camera, int count) {
        std::vector<int> modes;
        for (int i = 0; i < count; ++i) {
            camera.NextMode();
            modes.push_back(camera.GetMode());
        }
        return modes;
    }

    // A null is appended so that StartElement receives a name and value list ending in nullptr.
    bool Element(CCamera& camera, const char* name, std::vector<const char*> attributes = {}) {
        attributes.push_back(nullptr);
        return camera.StartElement(name, attributes.data());
    }
};

using M = CCamera::EMode;

TEST_F(CameraModeMachine, DefaultsAreFreeWithTheFourEntrySequenceAndScaledFollowLimits) {
    CCamera camera(2.0f);
    EXPECT_EQ(camera.GetMode(), M::kFree);
    EXPECT_EQ(camera.GetPreviousMode(), M::kNone);
    // The default sequence is Follow, FPS, Free, Fixed with the index at 0. So from Free, the
    // first press selects FPS.
    EXPECT_EQ(camera.m_SequenceCount, 4);
    EXPECT_EQ(camera.m_Sequence[0], M::kFollow);
    EXPECT_EQ(camera.m_Sequence[3], M::kFixed);
    EXPECT_EQ(camera.m_NearPlane, 0.1f);
    EXPECT_EQ(camera.m_FarPlane, 3000.0f);
    EXPECT_EQ(camera.m_FollowPitch, 40.0f);
    // 12 is 6 units at scale 2, the same distance the scale-1 camera reaches Follow with.
    EXPECT_EQ(camera.m_FollowDistance, 12.0f);
    // Without a "Follow" element the clamps still hold a range round the
    // defaults.
    EXPECT_LE(camera.m_FollowMinAngle, camera.m_FollowPitch);
    EXPECT_GE(camera.m_FollowMaxAngle, camera.m_FollowPitch);
    EXPECT_LE(camera.m_FollowMinDistance, camera.m_FollowDistance);
    EXPECT_GE(camera.m_FollowMaxDistance, camera.m_FollowDistance);
    EXPECT_EQ(camera.m_ClearColour.red, 88);
    EXPECT_EQ(camera.m_ClearColour.blue, 110);
    EXPECT_EQ(camera.m_ClearColour.alpha, 0);
}

TEST_F(CameraModeMachine, NextModeWalksTheSequenceSkippingFixedWithoutFixedCameras) {
    struct Case {
        const char* what;
        std::vector<const char*> sequence;  // empty: the default
        int fixedCameras;
        std::vector<int> presses;
        int indexAfter;
    };
    // With no fixed camera, Fixed is skipped and the walk wraps to Follow. A sequence holding only
    // Fixed, or Fixed twice, leaves the mode at Free. With Path present, every press lands on Path
    // at index 1.
    const std::vector<Case> cases = {
        {"default, no fixed camera", {}, 0,
         {M::kFps, M::kFree, M::kFollow, M::kFps, M::kFree, M::kFollow}, 0},
        {"default, two fixed cameras", {}, 2,
         {M::kFps, M::kFree, M::kFixed, M::kFollow, M::kFps}, 1},
        {"Fixed alone without a fixed camera keeps the mode", {"Fixed"}, 0,
         {M::kFree, M::kFree, M::kFree}, 0},
        {"Fixed twice without a fixed camera keeps the mode", {"Fixed", "Fixed"}, 0,
         {M::kFree, M::kFree}, 0},
        {"Fixed and Path", {"Fixed", "Path"}, 0, {M::kPath, M::kPath, M::kPath}, 1},
        {"one entry", {"FPS"}, 0, {M::kFps, M::kFps}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCamera camera(1.0f);
        if (!c.sequence.empty()) {
            ASSERT_TRUE(Element(camera, "SwitchSequence"));
            for (const char* mode : c.sequence) ASSERT_TRUE(Element(camera, "Mode", {"value", mode}));
            ASSERT_TRUE(camera.EndElement("SwitchSequence"));
        }
        camera.m_FixedCount = c.fixedCameras;
        std::vector<int> expected(c.presses.begin(), c.presses.end());
        EXPECT_EQ(Presses(camera, static_cast<int>(expected.size())), expected);
        EXPECT_EQ(camera.m_SequenceIndex, c.indexAfter);
    }
    EXPECT_TRUE(Messages().empty());
}

// With no fixed camera, nothing changes. With two, the first press selects index 1 and the second
// wraps to 0.
TEST_F(CameraModeMachine, TabSelectsTheNextFixedCameraOnlyWhenThereIsOne) {
    CCamera none(1.0f);
    none.NextFixedCamera();
    EXPECT_EQ(none.GetMode(), M::kFree);
    EXPECT_EQ(none.m_FixedIndex, 0);

    CCamera two(1.0f);
    two.m_FixedCount = 2;
    two.NextFixedCamera();
    EXPECT_EQ(two.GetMode(), M::kFixed);
    EXPECT_EQ(two.m_FixedIndex, 1);
    two.NextFixedCamera();
    EXPECT_EQ(two.m_FixedIndex, 0);
}

TEST_F(CameraModeMachine, ModesBeyondTheEightEntrySequenceAreRefusedWithAMessage) {
    CCamera camera(1.0f);
    ASSERT_TRUE(Element(camera, "SwitchSequence"));
    // The entries alternate, so index 7, being odd, holds Free.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(Element(camera, "Mode", {"value", i % 2 ? "Free" : "Follow"}));
    // Said once: the modes after the first refused, known or not, are
    // refused without a word.
    for (const char* extra : {"FPS", "Path", "Orbit"}) EXPECT_FALSE(Element(camera, "Mode", {"value", extra})) << extra;
    // Nothing written past the table (the count follows it).
    EXPECT_EQ(camera.m_SequenceCount, 8);
    EXPECT_EQ(camera.m_Sequence[7], M::kFree);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("SwitchSequence"), std::string::npos);
    // Showing the message also sets gErrorShown.
    EXPECT_TRUE(gErrorShown);
}

TEST_F(CameraModeMachine, SectionElementsAndTheirMessages) {
    struct Case {
        const char* what;
        const char* element;
        std::vector<const char*> attributes;
        bool answer;
        const char* message;  // null: none
    };
    // Each case gets its own camera. A lowercase "fps" is accepted. A "value" attribute where
    // "mode" belongs is accepted without a message, and so is an unknown element.
    const std::vector<Case> cases = {
        {"planes", "Camera", {"nearClip", "0.5", "farClip", "900", "fov", "60"}, true, nullptr},
        {"near plane missing", "Camera", {"farClip", "900"}, false,
         "'nearClip' attribute not found in 'Camera' section.\nPlease update your XML file"},
        {"starting mode", "CameraMode", {"mode", "fps"}, true, nullptr},
        {"unknown starting mode", "CameraMode", {"mode", "Orbit"}, false,
         "Unrecognized camera mode.\nPlease fix the 'CameraMode' section in your XML file"},
        {"starting mode misnamed", "CameraMode", {"value", "Path"}, true, nullptr},
        {"follow limits", "Follow", {"minVAngle", "5", "maxVAngle", "60", "minDistance", "3", "maxDistance", "9"},
         true, nullptr},
        {"follow limit missing", "Follow", {"minVAngle", "5", "maxVAngle", "60", "minDistance", "3"}, false,
         "'maxDistance' attribute not found in 'Follow' section.\nPlease update your XML file"},
        {"unknown element", "Orbit", {"speed", "3"}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qfwin32::MessageBoxReset();
        CCamera camera(2.0f);
        EXPECT_EQ(Element(camera, c.element, c.attributes), c.answer);
        if (c.message == nullptr) {
            EXPECT_TRUE(Messages().empty());
        } else {
            ASSERT_EQ(Messages().size(), 1u);
            EXPECT_EQ(Messages()[0], c.message);
        }
    }
    CCamera camera(2.0f);
    Element(camera, "Camera", {"nearClip", "0.5", "farClip", "900", "fov", "60"});
    EXPECT_EQ(camera.m_NearPlane, 0.5f);
    EXPECT_EQ(camera.m_FarPlane, 900.0f);
    EXPECT_EQ(camera.m_FieldOfView, 60.0f);
    Element(camera, "CameraMode", {"mode", "Path"});
    EXPECT_EQ(camera.GetMode(), M::kPath);
    // Distances are in world units before scaling.
    Element(camera, "Follow", {"minVAngle", "5", "maxVAngle", "60", "minDistance", "3", "maxDistance", "9"});
    EXPECT_EQ(camera.m_FollowMinAngle, 5.0f);
    EXPECT_EQ(camera.m_FollowMaxAngle, 60.0f);
    // Angles are kept as given, but distances are scaled by 2: 3 becomes 6 and 9 becomes 18.
    EXPECT_EQ(camera.m_FollowMinDistance, 6.0f);
    EXPECT_EQ(camera.m_FollowMaxDistance, 18.0f);
}

TEST_F(CameraModeMachine, SequenceMessagesForAnUnknownModeAndAnEmptySequence) {
    CCamera camera(1.0f);
    ASSERT_TRUE(Element(camera, "SwitchSequence"));
    // Said once for the sequence, however many follow.
    EXPECT_FALSE(Element(camera, "Mode", {"value", "Orbit"}));
    EXPECT_FALSE(Element(camera, "Mode", {"value", "Spin"}));
    EXPECT_TRUE(Element(camera, "Mode", {"name", "Free"}));  // ignored, no message
    // Neither Orbit nor Spin was stored, and the "name" attribute adds nothing. So EndElement
    // finds the sequence empty and returns false with a second message.
    EXPECT_FALSE(camera.EndElement("SwitchSequence"));
    const std::vector<std::string> expected = {
        "Unrecognized camera mode.\nPlease fix the 'SwitchSequence' section in your XML file",
        "Empty camera switch sequence.\nPlease fix the 'SwitchSequence' section in your XML file"};
    EXPECT_EQ(Messages(), expected);
    // "Mode" outside a sequence is not an entry.
    CCamera other(1.0f);
    // Outside a sequence, Mode returns true and leaves the default four entries untouched.
    EXPECT_TRUE(Element(other, "Mode", {"value", "Path"}));
    EXPECT_EQ(other.m_SequenceCount, 4);
}

}  // namespace camera_mode_machine_test
