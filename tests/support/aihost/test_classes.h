// Host-side AI classes the tests register, closing the loop between the AI
// engine and a toy host: an entity class that refreshes itself from a host
// body, action classes that drive the body (position += direction(heading) x
// speed x dt), a brain that runs one agent, an agent steered by parameters,
// a brain service and a world service. Every engine call they receive is
// appended to the event log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ai/core/brains/action.h"
#include "ai/core/brains/agent.h"
#include "ai/core/brains/brain.h"
#include "ai/core/entities/entity.h"
#include "ai/core/brains/path_finder_interface.h"
#include "ai/core/brains/service.h"
#include "ai/core/engine/vec3.h"

namespace aihost {

// The host object behind a test entity.
struct HostBody {
    std::string label;
    Tavo::CVec3 position;
    float heading = 0.0f;
    float speed = 0.0f;
    float dt = 0.1f;
    int updates = 0;  // refreshes of the entity from this body
    int applies = 0;  // action sets applied to this body
    bool shooting = false;
    bool crouching = false;
    float steering = 0.0f;
    float acceleration = 0.0f;
    bool leaveOnUpdate = false;  // the entity leaves its world in its next Update
    Tavo::CEntity* removeOnUpdate = nullptr;  // taken out of the world in the next Update
};

// "update:<label>", "service:<name>", "think:<label>", "prepare:<label>",
// "apply:<label>", and from a brain's component update "brain-service:<label>"
// and "agent:<label>", in call order.
std::vector<std::string>& EventLog();

class CTestEntity : public Tavo::CEntity {
public:
    CTestEntity(const char* name, void* hostData);
    const Tavo::CEntityDescriptor* GetClass() const override;
    bool Update() override;
    static const Tavo::CEntityDescriptor& Descriptor();
};

// Rotate, Speed, Shoot, Crouch, Jump and HeadRotate.
class CTestActionClass : public Tavo::CActionClass {
public:
    CTestActionClass();
    const Tavo::CActionClassDescriptor* GetClass() const override;
    void Apply(Tavo::CEntity* entity) override;
    static const Tavo::CActionClassDescriptor& Descriptor();
};

// Steering and Acceleration in place of Rotate and Speed.
class CTestSteeringActionClass : public Tavo::CActionClass {
public:
    CTestSteeringActionClass();
    const Tavo::CActionClassDescriptor* GetClass() const override;
    void Apply(Tavo::CEntity* entity) override;
    static const Tavo::CActionClassDescriptor& Descriptor();
};

// Runs its first agent through the thinking protocol.
class CTestBrain : public Tavo::CBrain {
public:
    using CBrain::CBrain;
    const Tavo::CBrainDescriptor* GetClass() const override;
    int Think() override;
    bool ReadParam(Tavo::CXmlNode* node) override;  // accepts "Mood"
    static const Tavo::CBrainDescriptor& Descriptor();
};

// Turns to "Heading" and moves at "Speed"; "Prepare" 0 makes it decline;
// "Shoot" n fires in its first n thinks only. With "Task", each think first
// asks the time manager for that aperiodic task and logs "grant:<label>"
// when it is granted.
class CTestAgent : public Tavo::CAgent {
public:
    explicit CTestAgent(Tavo::CBrain* brain) : CAgent(brain) {}
    const Tavo::CAgentDescriptor* GetClass() const override;
    bool ReadParam(Tavo::CXmlNode* node) override;
    bool Update() override;
    bool Prepare() override;
    void Think() override;
    static const Tavo::CAgentDescriptor& Descriptor();

    float heading = 0.0f;
    float speed = 0.0f;
    bool prepare = true;
    int shootThinks = 0;
    std::string task;
    int grants = 0;
};

// A second agent class, derived from the first.
class CTestAgentChild : public CTestAgent {
public:
    using CTestAgent::CTestAgent;
    const Tavo::CAgentDescriptor* GetClass() const override;
    static const Tavo::CAgentDescriptor& Descriptor();
};

// A path finder that goes nowhere, registered under the "IPathFinder"
// interface.
class CTestPathService : public Tavo::IPathFinder {
public:
    using IPathFinder::IPathFinder;
    const Tavo::CServiceDescriptor* GetClass() const override;
    using IPathFinder::FindNextMove;
    bool FindNextMove(const Tavo::CVec3& goal) override;
    void Update() override;
    bool EstimateCost(float& cost, const Tavo::CVertexTarget&, const Tavo::CVertexTarget&) override;
    bool IsArrived() override { return arrived; }
    float GetDistanceToGoal() override { return 0.0f; }
    bool arrived = false;
    Tavo::CVec3 lastGoal;
    static const Tavo::CServiceDescriptor& Descriptor();
};

// A world service that logs its updates; "Fail" 1 makes its Init fail. A
// "RawData" child is read in Init, the way world services read their
// blocks; a block that cannot be opened fails the Init.
class CTestWorldService : public Tavo::CGlobalService {
public:
    bool Init(Tavo::CXmlNode* definition) override;
    bool ReadParam(Tavo::CXmlNode* node) override;
    void UpdateComponent() override {}
    void Update() override;
    const Tavo::CGlobalServiceDescriptor* GetClass() const override;
    static const Tavo::CGlobalServiceDescriptor& Descriptor();

    std::string name;
    int updates = 0;
    std::vector<std::uint8_t> data;
};

}  // namespace aihost
