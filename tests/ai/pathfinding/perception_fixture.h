// A world for the perception tests: sensing test entities (team side,
// vision and hearing taken from their definition), a brain whose only
// service is the entity manager, the ComputeCommonInfo task, and the sound
// manager as a world service.
#pragma once

#include <deque>
#include <string>

#include "ai/core/entities/entity.h"
#include "ai/core/engine/vec3.h"
#include "ai/pathfinding/perception/entity_manager.h"
#include "ai/pathfinding/perception/sound_manager.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/test_classes.h"

namespace perception {

// Definitions: "Watcher" (side 1, vision 45 degrees to 10 m, hearing 1),
// "Blind" (side 1, no vision), "Friend" (side 1), "Foe" (side 2), "Neutral"
// (side -1), "Plain" (no side), "Rock" (no brain, side 2). All but Rock run
// the entity manager: "Tuned" with delays 0.25 and 2 s, "Bad" with an
// unknown key.
qfais::AisNode PerceptionConfig(int maxEntity = 16, const char* maxCall = "1000");

class PerceptionTest : public aihost::AiHostTest {
protected:
    void SetUp() override;
    // A new entity of the definition at the position, heading in degrees,
    // added to the world and refreshed from its body.
    Tavo::CEntity* Spawn(const char* definition, const Tavo::CVec3& position, float heading = 0.0f,
                         std::uint32_t flags = ~0u);
    // Moves the body and refreshes the entity.
    void Move(Tavo::CEntity* entity, const Tavo::CVec3& position);
    static Tavo::CEntityManager* ManagerOf(const Tavo::CEntity* entity);
    Tavo::CSoundManager* Sounds() const;
    // The clock at `seconds` and a new frame of the time manager.
    void Frame(double seconds);

    std::deque<aihost::HostBody> bodies;
};

}  // namespace perception
