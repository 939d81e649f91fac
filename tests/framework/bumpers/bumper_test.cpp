// Bumpers: who is thrown (within 2 units of the point, again on every
// frame there) and with what, and the element's messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/bumpers/bumper.h"
#include "framework/world/game_world.h"
#include "tests/framework/characters/recording_character.h"
#include "tests/framework/world/furniture_level.h"

namespace bumper_test {

using frameworktest::FurnitureLevelTest;
using frameworktest::RecordingCharacter;

// The fixture owns the recording characters. They are released before FurnitureLevelTest::TearDown
// runs.
class BumperTest : public FurnitureLevelTest {
protected:
    void TearDown() override {
        characters_.clear();
        FurnitureLevelTest::TearDown();
    }
    std::vector<std::unique_ptr<RecordingCharacter>> characters_;
};

TEST_F(BumperTest, CharactersWithinTwoUnitsAreThrownUpAndSidewaysEveryFrame) {
    // This test never deletes the bumper; it is handed to gWorld through AddBumper.
    auto* bumper = new CBumper();
    ASSERT_TRUE(bumper->StartElement("Bumper", Attributes({"p1x", "2", "p1y", "0.5", "p1z", "-2", "p2x", "9", "p2y",
                                                           "9", "p2z", "9"})));
    ASSERT_TRUE(gWorld->AddBumper(bumper));
    struct Case {
        QfVector3 at;
        bool thrown;
    };
    // Distances from the point (2, 0.5, -2) are 0, 1.99, 2.0, 1.5, about 2.03 (the square root of
    // 1.44 + 1.69 + 1) and far away. So exactly 2 units is not thrown, and the bound is strict.
    const Case cases[] = {{{2, 0.5f, -2}, true},      {{3.99f, 0.5f, -2}, true}, {{4, 0.5f, -2}, false},
                          {{2, 0.5f, -0.5f}, true},   {{3.2f, 1.8f, -1}, false}, {{9, 9, 9}, false}};
    for (const Case& c : cases) characters_.push_back(std::make_unique<RecordingCharacter>(c.at));
    // The push and jump fields are cleared before each of three frames. A character inside the
    // range must therefore be thrown again on every frame, not just once.
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        for (auto& c : characters_) {
            c->m_PushPending = 0;
            c->m_JumpRequest = false;
        }
        // The bumper alone (a world update would also run the physics).
        bumper->Update(0.02f);
        for (std::size_t i = 0; i < characters_.size(); ++i) {
            SCOPED_TRACE(i);
            const RecordingCharacter& c = *characters_[i];
            EXPECT_EQ(c.m_PushPending != 0, cases[i].thrown);
            EXPECT_EQ(c.m_JumpRequest, cases[i].thrown);
            if (!cases[i].thrown) continue;
            // Every thrown character gets the same push, (-6, 12, 0), wherever it stands relative
            // to the point.
            EXPECT_EQ(c.m_PushVelocity.x, -6.0f);
            EXPECT_EQ(c.m_PushVelocity.y, 12.0f);
            EXPECT_EQ(c.m_PushVelocity.z, 0.0f);
        }
    }
}

// The six attributes are dropped one at a time. Because pairs alternates names and values, pairs[2
// * drop] names the attribute that is missing.
TEST_F(BumperTest, EachMissingAttributeHasItsMessage) {
    const std::vector<std::string> pairs = {"p1x", "0", "p1y", "0", "p1z", "0", "p2x", "1", "p2y", "0", "p2z", "0"};
    for (std::size_t drop = 0; drop < 6; ++drop) {
        SCOPED_TRACE(pairs[2 * drop]);
        // The boxes are reset on each pass, so Messages() holds only this attempt's text.
        qfwin32::MessageBoxReset();
        CBumper b;
        EXPECT_FALSE(b.StartElement("Bumper", Attributes(Without(pairs, drop))));
        EXPECT_EQ(Messages(), std::vector<std::string>{"'" + pairs[2 * drop] +
                                                       "' attribute not found in 'Bumper' section.\nPlease update "
                                                       "your XML file"});
    }
}

}  // namespace bumper_test
