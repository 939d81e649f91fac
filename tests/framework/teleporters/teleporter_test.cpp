// Teleporters: the helix of particles, who is sent and where, an exit within
// reach of the entry that does not send its arrivals back every frame, the
// missing particle picture, and the element's messages.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/teleporters/teleporter.h"
#include "framework/world/game_world.h"
#include "tests/framework/characters/recording_character.h"
#include "tests/framework/world/furniture_level.h"

namespace teleporter_test {

using frameworktest::FurnitureLevelTest;
using frameworktest::RecordingCharacter;

class TeleporterTest : public FurnitureLevelTest {
protected:
    void TearDown() override {
        characters_.clear();
        FurnitureLevelTest::TearDown();
    }
    RecordingCharacter* At(QfVector3 p) { return characters_.emplace_back(std::make_unique<RecordingCharacter>(p)).get(); }
    CTeleporter* NewTeleporter(QfVector3 entry, QfVector3 exit) {
        auto* t = new CTeleporter();
        t->Setup();
        EXPECT_TRUE(t->StartElement("Teleporter", Attributes({"p1x", std::to_string(entry.x), "p1y",
                                                              std::to_string(entry.y), "p1z", std::to_string(entry.z),
                                                              "p2x", std::to_string(exit.x), "p2y",
                                                              std::to_string(exit.y), "p2z", std::to_string(exit.z)})));
        EXPECT_TRUE(gWorld->AddTeleporter(t));
        return t;
    }
    std::vector<std::unique_ptr<RecordingCharacter>> characters_;
};

TEST_F(TeleporterTest, ParticlesClimbTwoInterleavedSpiralsAndStartAgainAtTheBottom) {
    CTeleporter* t = NewTeleporter({1, 0, 2}, {5, 0, 5});
    ASSERT_TRUE(t->HasContainer());
    t->AnimateParticles(0.5f);
    // Particle i starts 0.04 i up and climbs 0.4 per second; odd ones on
    // one side of the axis, even ones on the other, radius 0.5.
    for (int i : {0, 1, 2, 25, 49}) {
        SCOPED_TRACE(i);
        const QfVector3& p = t->GetParticle(i);
        const float y = 0.04f * static_cast<float>(i) + 0.2f;
        const float a = y * 5.0f, side = i % 2 == 1 ? 1.0f : -1.0f;
        // Particle 49 climbed past 2 (to 2.16): it is placed round the
        // axis for that height and starts again at the bottom.
        EXPECT_NEAR(p.y, i == 49 ? 0.0f : y, 1e-5);
        EXPECT_NEAR(p.x, 1 + side * 0.5f * std::cos(a), 1e-5);
        EXPECT_NEAR(p.z, 2 + side * 0.5f * std::sin(a), 1e-5);
    }
    t->AnimateParticles(1.0f);
    EXPECT_NEAR(t->GetParticle(49).y, 0.4f, 1e-5) << "climbing again from the bottom";
    EXPECT_NEAR(t->GetParticle(0).y, 0.6f, 1e-5);
}

TEST_F(TeleporterTest, CharactersWithinOneUnitOfTheEntryGoToTheExit) {
    NewTeleporter({0, 0.5f, 0}, {6, 0.5f, 6});
    struct Case {
        QfVector3 at;
        bool sent;
    };
    const Case cases[] = {{{0, 0.5f, 0}, true}, {{0.99f, 0.5f, 0}, true}, {{0, 0.5f, -1.0f}, false},
                          {{0.6f, 1.2f, 0.6f}, false}, {{0.5f, 0, 0.5f}, true}};
    std::vector<RecordingCharacter*> placed;
    for (const Case& c : cases) placed.push_back(At(c.at));
    Run(1, 0.02f);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(placed[i]->moves.size(), cases[i].sent ? 1u : 0u);
        if (cases[i].sent) {
            EXPECT_EQ(placed[i]->At().z, 6.0f);
        }
    }
}

// An exit within reach of the entry would send its arrival again on every
// frame; it is sent once, and again only after it has left the entry's
// reach and come back.
TEST_F(TeleporterTest, ExitWithinReachSendsAnArrivalOnlyAfterItLeftAndCameBack) {
    NewTeleporter({0, 0.5f, 0}, {0.5f, 0.5f, 0});
    RecordingCharacter* c = At({-0.5f, 0.5f, 0});
    Run(10, 0.02f);
    EXPECT_EQ(c->moves.size(), 1u);
    c->Place({3, 0.5f, 0});
    Run(1, 0.02f);
    c->Place({0, 0.5f, 0});
    Run(5, 0.02f);
    EXPECT_EQ(c->moves.size(), 2u);
}

TEST_F(TeleporterTest, WithoutTheParticlePictureItStillTeleportsAndDrawsNothing) {
    std::filesystem::remove("models/textures/particle.png");
    CTeleporter* t = NewTeleporter({0, 0.5f, 0}, {6, 0.5f, 6});
    EXPECT_FALSE(t->HasContainer());
    EXPECT_TRUE(Messages().empty());
    RecordingCharacter* c = At({0, 0.5f, 0});
    Run(2, 0.02f);
    t->Render();
    EXPECT_EQ(c->moves.size(), 1u);
}

TEST_F(TeleporterTest, EachMissingAttributeHasItsMessage) {
    const std::vector<std::string> pairs = {"p1x", "0", "p1y", "0", "p1z", "0", "p2x", "1", "p2y", "0", "p2z", "0"};
    for (std::size_t drop = 0; drop < 6; ++drop) {
        SCOPED_TRACE(pairs[2 * drop]);
        qfwin32::MessageBoxReset();
        CTeleporter t;
        EXPECT_FALSE(t.StartElement("Teleporter", Attributes(Without(pairs, drop))));
        EXPECT_EQ(Messages(), std::vector<std::string>{"'" + pairs[2 * drop] +
                                                       "' attribute not found in 'Teleporter' section.\nPlease "
                                                       "update your XML file"});
        t.Release();
    }
}

}  // namespace teleporter_test
