// Character profiles read through the configuration reader: every element
// of the section, the missing-attribute messages, role matching, the
// end-of-section check in its order, lookups and the 32-profile limit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/animation/shared_animation.h"
#include "framework/characters/character_profile.h"
#include "framework/config/config_source.h"
#include "framework/application/framework_globals.h"
#include "framework/application/standard_application.h"
#include "tests/framework/config_only_application.h"
#include "graphics/core/engine/engine.h"
#include "platform/win32/message_box.h"
#include "tests/framework/animation/animation_doubles.h"

namespace {

using animationtest::FakeAnimationReader;

// Makes profiles as the framework's builder does, with a world present.
class ProfileBuilder : public IConfigSectionBuilder {
public:
    bool HasWorld() override { return true; }
    void ApplyResourcesArenaSize(int) override {}
    // Only character sections get a handler: the new profile itself reads the section's elements.
    // Any other section gets null. Past the profile limit, the 33rd-profile test expects the
    // section to be skipped.
    IXmlElementHandler* OpenSection(EConfigSection section, const char* name, float scale) override {
        return section == EConfigSection::Character ? CreateCharacterProfile(name, scale) : nullptr;
    }
    // Closing keeps the profile in the global list. Profiles are freed only by
    // DestroyCharacterProfiles, which the tests call between reads.
    void CloseSection(EConfigSection, IXmlElementHandler*) override {}
};

// Builds one Animation element per role, with file clips/<role>.qfa, leaving out the roles in
// skip. For example, skip {kRoleRun} yields every role but Run, which is what the end-of-section
// check needs to stay silent.
std::string AllAnimations(const std::vector<int>& skip = {}) {
    std::string out;
    for (int role = 0; role < kAnimationRoleCount; ++role) {
        bool skipped = false;
        for (int s : skip) skipped = skipped || s == role;
        if (skipped) continue;
        out += std::string("<Animation role=\"") + AnimationRoleName(role) + "\" file=\"clips/" +
               AnimationRoleName(role) + ".qfa\"/>\n";
    }
    return out;
}

// The name goes into the attribute unescaped, so tests pass plain names only.
std::string Section(const std::string& name, const std::string& body) {
    return "<Character name=\"" + name + "\">\n" + body + "</Character>\n";
}

// The attribute is spelled heigth, the spelling the reader looks up, as the missing-attribute
// messages show. At scale 0.5, 1.8 and 0.6 read as 0.9 and 0.3.
constexpr char kGeometry[] = "<Geometry clump=\"models/soldier.qfm\" heigth=\"1.8\" width=\"0.6\"/>\n";
// slideIntensity, sphereRadius and gravity are lengths scaled on reading (2, 0.4, 9.8 become 1,
// 0.2, 4.9 at scale 0.5). slideCreaseYComponent and accuracy are kept as written.
constexpr char kDynamics[] =
    "<GlobalDynamics slideIntensity=\"2\" slideCreaseYComponent=\"0.7\" accuracy=\"3\" sphereRadius=\"0.4\" "
    "sphereModel=\"models/sphere.qfm\" gravity=\"9.8\"/>\n";

class CharacterProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(QfEngineInit(nullptr, 0, 0), 0);
        Reset();
    }
    void TearDown() override {
        // Profiles go first because they hold the shared animations, and the count must reach zero
        // once they are gone. The fake reader is dropped only after that, so it outlives every
        // load made through it.
        DestroyCharacterProfiles();
        EXPECT_EQ(SharedAnimationCount(), 0);
        reader_.reset();
        Reset();
        QfEngineTerm();
    }
    // Clears recorded message boxes and the error flag, so each case sees only the messages its
    // own read produced.
    static void Reset() {
        qfwin32::MessageBoxReset();
        gErrorShown = false;
    }
    // The Scale element comes before the body, so it applies to every section read. The ASSERT
    // inside this void helper ends only the helper, not the calling test.
    void Read(const std::string& body, const std::string& scale = "1") {
        const std::string text = "<Config>\n<Scale value=\"" + scale + "\"/>\n" + body + "</Config>\n";
        CMemoryConfigSource source(text.data(), text.size());
        frameworktest::CConfigOnlyApplication application("config.xml", &builder_);
        ASSERT_TRUE(application.LoadConfigFrom(source));
    }
    // Message texts in the order they were shown, compared exactly (line breaks and spacing
    // included).
    static std::vector<std::string> Messages() {
        std::vector<std::string> out;
        for (const auto& box : qfwin32::MessageBoxes()) out.push_back(box.text);
        return out;
    }

    // Created with the fixture object, before SetUp, so every load in a test goes through this
    // fake.
    std::unique_ptr<FakeAnimationReader> reader_ = std::make_unique<FakeAnimationReader>();
    ProfileBuilder builder_;
};

// Scale 0.5 halves every length: speeds 6, 2, 1.5 read as 3, 1, 0.75. The transition speed 4 is
// unchanged. m_InsideActions is false again once </Actions> closes.
TEST_F(CharacterProfileTest, AWholeSectionFillsTheProfileWithLengthsScaledAsRead) {
    Read(Section("BlueSoldier", std::string(kGeometry) + "<GlobalAnimator transitionSpeed=\"4\"/>\n" + kDynamics +
                                    "<Actions>\n<Speeds forwardRun=\"6\" forwardWalk=\"2\" lateralWalk=\"1.5\"/>\n"
                                    "<Animations>\n" + AllAnimations() + "</Animations>\n</Actions>\n"),
         "0.5");
    // No message also means the end-of-animations check found every checked role.
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(gCharacterProfileCount, 1);
    const CCharacterProfile* p = gCharacterProfiles[0];
    EXPECT_STREQ(p->m_Name, "BlueSoldier");
    EXPECT_FLOAT_EQ(p->m_Scale, 0.5f);
    EXPECT_STREQ(p->m_ClumpFile, "models/soldier.qfm");
    EXPECT_FLOAT_EQ(p->m_Height, 0.9f);
    EXPECT_FLOAT_EQ(p->m_Width, 0.3f);
    EXPECT_FLOAT_EQ(p->m_TransitionSpeed, 4.0f);
    EXPECT_FLOAT_EQ(p->m_SlideIntensity, 1.0f);
    EXPECT_FLOAT_EQ(p->m_SlideCreaseY, 0.7f);
    EXPECT_EQ(p->m_Accuracy, 3);
    EXPECT_FLOAT_EQ(p->m_SphereRadius, 0.2f);
    EXPECT_STREQ(p->m_SphereModel, "models/sphere.qfm");
    EXPECT_FLOAT_EQ(p->m_Gravity, 4.9f);
    EXPECT_FLOAT_EQ(p->m_ForwardRun, 3.0f);
    EXPECT_FLOAT_EQ(p->m_ForwardWalk, 1.0f);
    EXPECT_FLOAT_EQ(p->m_LateralWalk, 0.75f);
    EXPECT_FALSE(p->m_InsideActions);
    for (int role = 0; role < kAnimationRoleCount; ++role) {
        ASSERT_NE(p->m_Animations[role], nullptr) << AnimationRoleName(role);
        EXPECT_EQ(std::string(p->m_AnimationFiles[role]), std::string("clips/") + AnimationRoleName(role) + ".qfa");
    }
}

// Attributes are expected in a fixed order, and the first one not found is reported alone. In the
// first case all three are present but width comes before heigth, so heigth is reported. A
// Geometry starting with heigth is refused silently, and so is a GlobalDynamics lacking only
// sphereModel.
TEST_F(CharacterProfileTest, AMissingOrMisplacedAttributeShowsItsMessage) {
    const struct {
        const char* element;
        const char* message;  // null: refused without a message
    } cases[] = {
        {"<Geometry clump=\"a.qfm\" width=\"1\" heigth=\"2\"/>",
         "'heigth' attribute not found in 'Geometry' section.\nPlease update your XML file"},
        {"<Geometry clump=\"a.qfm\" heigth=\"2\"/>",
         "'width' attribute not found in 'Geometry' section.\nPlease update your XML file"},
        {"<Geometry heigth=\"2\" clump=\"a.qfm\" width=\"1\"/>", nullptr},
        {"<GlobalAnimator/>", nullptr},
        {"<GlobalDynamics slideCreaseYComponent=\"1\"/>",
         "'slideIntensity' attribute not found in 'GlobalDynamics'section.\nPlease update your XML file"},
        {"<GlobalDynamics slideIntensity=\"1\"/>",
         "'slideCreaseYComponent' attribute not found in 'GlobalDynamics'section.\nPlease update your XML file"},
        {"<GlobalDynamics slideIntensity=\"1\" slideCreaseYComponent=\"1\"/>",
         "'accuracy' attribute not found in 'GlobalDynamics'section.\nPlease update your XML file"},
        {"<GlobalDynamics slideIntensity=\"1\" slideCreaseYComponent=\"1\" accuracy=\"1\"/>",
         "'sphereRadius' attribute not found in 'GlobalDynamics'section.\nPlease update your XML file"},
        {"<GlobalDynamics slideIntensity=\"1\" slideCreaseYComponent=\"1\" accuracy=\"1\" sphereRadius=\"1\" "
         "gravity=\"1\"/>",
         nullptr},
        {"<GlobalDynamics slideIntensity=\"1\" slideCreaseYComponent=\"1\" accuracy=\"1\" sphereRadius=\"1\" "
         "sphereModel=\"s.qfm\"/>",
         "'gravity' attribute not found in 'GlobalDynamics' section.\nPlease update your XML file"},
        {"<Actions><Speeds forwardWalk=\"1\"/></Actions>",
         "'forwardRun' attribute not found in 'Speeds' section.\nPlease update your XML file"},
        {"<Actions><Speeds forwardRun=\"1\"/></Actions>",
         "'forwardWalk' attribute not found in 'Speeds' section.\nPlease update your XML file"},
        {"<Actions><Speeds forwardRun=\"1\" forwardWalk=\"1\"/></Actions>",
         "'lateralWalk' attribute not found in 'Speeds' section.\nPlease update your XML file"},
        {"<Actions><Animation role=\"Run\"/></Actions>",
         "Attribute missing in 'Animation' definition\nPlease update your XML file"},
        {"<Actions><Animation role=\"Walk\" file=\"missing.qfa\"/></Actions>",
         "Can not load 'Walk' animation\nPlease check your data"},
        // Outside "Actions" speeds and animations are not read.
        {"<Speeds/><Animation/>", nullptr},
    };
    // Each case starts from a reset message list and ends by destroying its profile, so messages
    // and profile counts never carry over between cases.
    for (const auto& c : cases) {
        Reset();
        Read(Section("P", c.element));
        // A null message in the table means an empty list is expected.
        const std::vector<std::string> expected =
            c.message != nullptr ? std::vector<std::string>{c.message} : std::vector<std::string>{};
        EXPECT_EQ(Messages(), expected) << c.element;
        DestroyCharacterProfiles();
    }
}

TEST_F(CharacterProfileTest, RolesMatchIgnoringCaseAndARepeatedOrUnknownRoleIsRefusedOnceBeforeLoading) {
    // Thousands of repeats load nothing and say one thing.
    std::string repeats;
    for (int i = 0; i < 2000; ++i) repeats += "<Animation role=\"RUN\" file=\"b" + std::to_string(i) + ".qfa\"/>";
    Read(Section("P", "<Actions><Animation role=\"run\" file=\"a.qfa\"/>" + repeats +
                          "<Animation role=\"Dance\" file=\"c.qfa\"/><Animation role=\"Walk\" file=\"w.qfa\"/></Actions>"));
    ASSERT_EQ(gCharacterProfileCount, 1);
    const CCharacterProfile* p = gCharacterProfiles[0];
    ASSERT_NE(p->m_Animations[kRoleRun], nullptr);
    EXPECT_STREQ(p->m_AnimationFiles[kRoleRun], "a.qfa");
    EXPECT_STREQ(p->m_Animations[kRoleRun]->m_FileName, "a.qfa");
    EXPECT_NE(p->m_Animations[kRoleWalk], nullptr);
    EXPECT_EQ(SharedAnimationCount(), 2);
    EXPECT_EQ(reader_->reads.size(), 2u);
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              "'RUN' animation given twice for character 'P'\nPlease update your XML file"});
    DestroyCharacterProfiles();
    Reset();
    // A role that is none of them is said as such, in the next section too.
    Read(Section("Q", "<Actions><Animation role=\"Dance\" file=\"c.qfa\"/><Animation role=\"Jig\" file=\"d.qfa\"/>"
                      "</Actions>"));
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              "'Dance' is no animation role of character 'Q'\nPlease update your XML file"});
}

// Closing Animations with only Walk given reports each of the other 35 checked roles, one message
// apiece, in role-table order.
TEST_F(CharacterProfileTest, TheEndOfAnimationsReportsEveryCheckedRoleMissingInItsOrder) {
    Read(Section("P", "<Actions><Animations><Animation role=\"Walk\" file=\"w.qfa\"/></Animations></Actions>"));
    const char* const expected[] = {
        "WalkLeft", "WalkRight", "Idle", "StrafeLeft", "StrafeRight", "WalkBackward", "WalkBackwardLeft",
        "WalkBackwardRight", "WalkAlert", "WalkAlertLeft", "WalkAlertRight", "IdleAlert", "StrafeAlertLeft",
        "StrafeAlertRight", "WalkAlertBackward", "WalkAlertBackwardLeft", "WalkAlertBackwardRight",
        "CrouchAimUpLeftAnimation", "CrouchAimUpFrontAnimation", "CrouchAimUpRightAnimation",
        "CrouchAimMiddleLeftAnimation", "CrouchAimMiddleFrontAnimation", "CrouchAimMiddleRightAnimation",
        "CrouchAimDownLeftAnimation", "CrouchAimDownFrontAnimation", "CrouchAimDownRightAnimation",
        "IdleAimUpLeftAnimation", "IdleAimUpFrontAnimation", "IdleAimUpRightAnimation",
        "IdleAimMiddleLeftAnimation", "IdleAimMiddleFrontAnimation", "IdleAimMiddleRightAnimation",
        "IdleAimDownLeftAnimation", "IdleAimDownFrontAnimation", "IdleAimDownRightAnimation",
    };
    std::vector<std::string> want;
    for (const char* name : expected) {
        want.push_back(std::string("'") + name + "' animation definition not found in XML\nPlease update your XML file");
    }
    EXPECT_EQ(Messages(), want);
    // Run alone is not checked.
    Reset();
    // The profile count and messages start over, so section Q is checked on its own.
    DestroyCharacterProfiles();
    // Every role but Run is given, and no message appears, so Run is outside the check.
    Read(Section("Q", "<Actions><Animations>" + AllAnimations({kRoleRun}) + "</Animations></Actions>"));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(CharacterProfileTest, LookupsIgnoreCaseAndTheFirstOfTwoLikeNamesWins) {
    // Both Soldier and SOLDIER are stored (three profiles), but lookup compares without case and
    // returns the first match. A null name returns null rather than matching anything.
    Read(Section("Soldier", "") + Section("SOLDIER", "") + Section("Other", ""));
    ASSERT_EQ(gCharacterProfileCount, 3);
    EXPECT_EQ(FindCharacterProfile("soldier"), gCharacterProfiles[0]);
    EXPECT_EQ(FindCharacterProfile("SOLDIER"), gCharacterProfiles[0]);
    EXPECT_EQ(FindCharacterProfile("other"), gCharacterProfiles[2]);
    EXPECT_EQ(FindCharacterProfile("nobody"), nullptr);
    EXPECT_EQ(FindCharacterProfile(nullptr), nullptr);
}

TEST_F(CharacterProfileTest, The33rdProfileIsRefusedAndItsSectionSkipped) {
    std::string body;
    // Sections P0 to P32, each loading its own Walk file. The shared-animation count therefore
    // equals the number of sections actually read.
    for (int i = 0; i < kMaxCharacterProfiles + 1; ++i) {
        body += Section("P" + std::to_string(i),
                        "<Actions><Animation role=\"Walk\" file=\"p" + std::to_string(i) + ".qfa\"/></Actions>");
    }
    Read(body);
    EXPECT_EQ(gCharacterProfileCount, kMaxCharacterProfiles);
    EXPECT_EQ(FindCharacterProfile("P32"), nullptr);
    EXPECT_NE(FindCharacterProfile("P31"), nullptr);
    // 32 animations show the 33rd section's element was never loaded.
    EXPECT_EQ(SharedAnimationCount(), kMaxCharacterProfiles);
    // Long names are cut to the field.
    DestroyCharacterProfiles();
    // A 300-character name keeps its first kProfileNameSize - 1 characters, leaving room for the
    // terminator.
    CCharacterProfile* p = CreateCharacterProfile(std::string(300, 'n').c_str(), 1.0f);
    EXPECT_EQ(std::string(p->m_Name), std::string(kProfileNameSize - 1, 'n'));
}

}  // namespace
