// The sound manager: configuration, the pool's chains, expiry by the frame
// clock, reserved records per type, and hearing by distance and time.
#include "ai/pathfinding/perception/sound_manager.h"

#include <set>

#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/world.h"
#include "tests/ai/pathfinding/perception_fixture.h"
#include "tests/support/aihost/host_memory.h"

namespace Tavo {
namespace {

using perception::PerceptionTest;
using qfais::AisNode;

// A setting written as an element without a value.
const std::string kNoValue = "(none)";

class SoundManagerTest : public PerceptionTest {
protected:
    // A world whose only service is a sound manager with these settings.
    CSoundManager* MakeSounds(const std::vector<std::pair<std::string, std::string>>& settings) {
        ShutDown();
        AisNode root = AisNode::MakeElement("AIConfig");
        root.Attribute("MaxEntity", "4").Attribute("MaxTeam", "4").Attribute("OneMeter", "1").Attribute("Tpf", "10");
        root.Element("GlobalServices").Attribute("Service", "S");
        AisNode& s = root.Element("Services").Element("Service", "S");
        s.Attribute("Class", "CSoundManager");
        for (const auto& [key, value] : settings) {
            if (value == kNoValue) {
                s.Element(key);
            } else {
                s.Attribute(key, value);
            }
        }
        if (MakeWorld(root) == nullptr) return nullptr;
        return Sounds();
    }
    // Every record is on exactly one chain.
    void ExpectChainsCoverThePool(const CSoundManager& m) {
        std::set<std::int32_t> seen;
        int active = 0;
        for (std::int32_t i = m.GetFirstActive(); i != -1; i = m.GetSound(i)->next, ++active) {
            ASSERT_TRUE(seen.insert(i).second) << i;
        }
        for (std::int32_t i = m.GetFirstFree(); i != -1; i = m.GetSound(i)->next) {
            ASSERT_TRUE(seen.insert(i).second) << i;
        }
        EXPECT_EQ(static_cast<std::int32_t>(seen.size()), m.GetPoolSize());
        int counted = 0;
        for (int t = 0; t < CSoundManager::kTypeCount; ++t) counted += m.GetActiveCount(t);
        EXPECT_EQ(counted, active);
    }
};

TEST_F(SoundManagerTest, DefaultsAndConfiguration) {
    CSoundManager* m = Sounds();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetSoundManager(), m);
    EXPECT_EQ(m->GetPoolSize(), 64);
    for (int t = 0; t < CSoundManager::kTypeCount; ++t) EXPECT_EQ(m->GetReserved(t), 1);
    ExpectChainsCoverThePool(*m);
    EXPECT_EQ(m->GetFirstFree(), 0);
    EXPECT_EQ(m->GetFirstActive(), -1);

    m = MakeSounds({{"maxworldsounds", "10"}, {"NbReservedSoundsDanger", "3"}, {"NbReservedSoundsGarbage", "0"}});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetPoolSize(), 10);
    EXPECT_EQ(m->GetReserved(3), 3);  // Danger is fourth in the counts
    EXPECT_EQ(m->GetReserved(6), 0);
    // A pool exactly as large as the reserved counts is enough.
    m = MakeSounds({{"MaxWorldSounds", "7"}});
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->CheckConfiguration());
    ShutDown();
    EXPECT_EQ(GetSoundManager(), nullptr);  // the destroyed manager is no longer current

    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settings;
    };
    const Case refused[] = {
        {"empty pool", {{"MaxWorldSounds", "0"}}},
        {"negative pool", {{"MaxWorldSounds", "-64"}}},
        {"reserved beyond the pool", {{"MaxWorldSounds", "8"}, {"NbReservedSoundsMeat", "3"}}},
        // 2^31 - 1 twice, 2 and four ones make 2^32 + 4: 4 in a 32-bit sum.
        {"reserved sum beyond 32 bits",
         {{"NbReservedSoundsCombat", "2147483647"}, {"NbReservedSoundsWorld", "2147483647"},
          {"NbReservedSoundsPlayer", "2"}}},
        {"unknown key", {{"MaxSounds", "64"}}},
        {"key without value", {{"MaxWorldSounds", kNoValue}}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MakeSounds(c.settings), nullptr);
    }
}

TEST_F(SoundManagerTest, SoundsExpireWithTheFrameClock) {
    CSoundManager* m = MakeSounds({{"MaxWorldSounds", "10"}});
    ASSERT_NE(m, nullptr);
    Frame(1.0);
    const std::int32_t shortOne = m->EmitSound(CVec3(), nullptr, kSoundWorld, 5, 0.5f);
    const std::int32_t longOne = m->EmitSound(CVec3(), nullptr, kSoundWorld, 5, 3.0f);
    const std::int32_t forever = m->EmitSound(CVec3(), nullptr, kSoundPlayer, 5, -1.0f);
    ASSERT_GE(shortOne, 0);
    ASSERT_GE(longOne, 0);
    ASSERT_GE(forever, 0);
    EXPECT_FLOAT_EQ(m->GetSound(shortOne)->expiry, 1.5f);
    EXPECT_EQ(m->GetSound(forever)->expiry, CSoundManager::kNeverExpires);
    EXPECT_EQ(m->GetActiveCount(1), 2);
    ExpectChainsCoverThePool(*m);
    Frame(1.5);  // expiry not later than the frame time
    m->Update();
    EXPECT_EQ(m->GetActiveCount(1), 1);
    EXPECT_EQ(m->GetFirstFree(), shortOne);  // back at the head of the free chain
    ExpectChainsCoverThePool(*m);
    Frame(100.0);
    m->Update();
    EXPECT_EQ(m->GetActiveCount(1), 0);
    EXPECT_EQ(m->GetActiveCount(2), 1);  // never expires
    ExpectChainsCoverThePool(*m);
    m->UpdateComponent();
    EXPECT_EQ(m->GetActiveCount(2), 0);
    EXPECT_EQ(m->GetFirstActive(), -1);
    ExpectChainsCoverThePool(*m);
}

TEST_F(SoundManagerTest, ReservedRecordsAreKeptForTheirType) {
    // Eight records, one reserved per type: a type may take its own and the
    // one spare, then the six others' reserves are left.
    CSoundManager* m = MakeSounds({{"MaxWorldSounds", "8"}});
    ASSERT_NE(m, nullptr);
    EXPECT_GE(m->EmitSound(CVec3(), nullptr, kSoundCombat, 1, 1.0f), 0);
    EXPECT_GE(m->EmitSound(CVec3(), nullptr, kSoundCombat, 1, 1.0f), 0);
    EXPECT_EQ(m->EmitSound(CVec3(), nullptr, kSoundCombat, 1, 1.0f), -1);
    for (std::int32_t type : {kSoundWorld, kSoundPlayer, kSoundCarcass, kSoundMeat, kSoundDanger, kSoundGarbage}) {
        EXPECT_GE(m->EmitSound(CVec3(), nullptr, type, 1, 1.0f), 0) << type;
    }
    EXPECT_EQ(m->EmitSound(CVec3(), nullptr, kSoundWorld, 1, 1.0f), -1);  // full
    ExpectChainsCoverThePool(*m);
    EXPECT_EQ(m->EmitSound(CVec3(), nullptr, 3, 1, 1.0f), -1);  // two bits
    EXPECT_EQ(m->EmitSound(CVec3(), nullptr, 128, 1, 1.0f), -1);
    Frame(5.0);  // all expired: room again
    EXPECT_GE(m->EmitSound(CVec3(), nullptr, kSoundCombat, 1, 1.0f), 0);
}

TEST_F(SoundManagerTest, HearingByDistanceAndTime) {
    // The watcher hears with acuteness 1, the blind soldier has no hearing
    // attribute; the emitter is a rock.
    CEntity* listener = Spawn("Watcher", CVec3(0, 0, 0));
    CEntity* deaf = Spawn("Blind", CVec3(0, 0, 0));
    CEntity* rock = Spawn("Rock", CVec3(50, 0, 0));
    CSoundManager* m = Sounds();
    struct Case {
        const char* name;
        CVec3 at;
        std::int32_t radius;
        float duration;
        double when;
        bool heard;
        bool heardWithout;  // by a listener without hearing acuteness
    };
    const Case cases[] = {
        {"at the listener, radius 1", CVec3(0, 0, 0), 1, 1.0f, 0.0, true, true},
        {"at the listener, radius 0", CVec3(0, 0, 0), 0, 1.0f, 0.0, false, false},
        {"inside the radius", CVec3(0, 0, 5), 10, 1.0f, 0.0, true, true},
        {"at the radius", CVec3(0, 0, 10), 10, 1.0f, 0.0, false, true},
        {"far beyond", CVec3(0, 0, 500), 10, 1.0f, 0.0, false, true},
        {"radius 0 away", CVec3(0, 0, 1), 0, 1.0f, 0.0, false, false},
        {"before it expires", CVec3(0, 0, 5), 10, 1.0f, 0.9, true, true},
        {"when it expires", CVec3(0, 0, 5), 10, 1.0f, 1.0, false, false},
        {"never expires", CVec3(0, 0, 0), 10, -1.0f, 0.0, false, false},
    };
    double t = 10.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t += 10.0;
        Frame(t);
        m->UpdateComponent();
        ASSERT_GE(m->EmitSound(c.at, rock, kSoundCombat, c.radius, c.duration), 0);
        Frame(t + c.when);
        EXPECT_EQ(m->CanHear(listener, rock), c.heard);
        EXPECT_EQ(m->CanHear(deaf, rock), c.heardWithout);
        EXPECT_FALSE(m->CanHear(listener, deaf));  // another emitter
    }
    EXPECT_FALSE(m->CanHear(nullptr, rock));
    EXPECT_FALSE(m->CanHear(listener, nullptr));
}

TEST_F(SoundManagerTest, HearingAcutenessWidensTheRadius) {
    ShutDown();
    AisNode config = perception::PerceptionConfig();
    ASSERT_NE(MakeWorld(config), nullptr);
    Frame(1.0);
    CEntity* listener = Spawn("Watcher", CVec3(0, 0, 0));
    CEntity* rock = Spawn("Rock", CVec3(0, 0, 15));
    auto* hearing = static_cast<CEntityHearingAcuteness*>(
        listener->GetAttribute(&CEntityHearingAcuteness::Descriptor()));
    ASSERT_NE(hearing, nullptr);
    ASSERT_GE(Sounds()->EmitSound(CVec3(0, 0, 15), rock, kSoundDanger, 10, 1.0f), 0);
    EXPECT_FALSE(Sounds()->CanHear(listener, rock));  // 15 m, radius 10 x 1
    hearing->value = 2.0f;
    EXPECT_TRUE(Sounds()->CanHear(listener, rock));  // radius 10 x 2
}

// Every allocation of making the world refused in turn: the world or its
// sound service fails, gives back all it took, and a service that was made
// is whole.
TEST_F(SoundManagerTest, RefusedAllocationsFailCleanly) {
    ShutDown();
    for (const bool once : {true, false}) {
        aihost::SweepAllocationFailures(
            once,
            [&](std::size_t) {
                CSoundManager* m = MakeSounds({});
                if (aihost::Memory().refusals == 0) {
                    ASSERT_NE(m, nullptr);
                }
                if (m != nullptr) ExpectChainsCoverThePool(*m);
            },
            [&] { ShutDown(); });
    }
}

}  // namespace
}  // namespace Tavo
