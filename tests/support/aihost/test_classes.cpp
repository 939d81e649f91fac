/*
 * Implements the test host classes and registers each one with the engine through file-scope
 * descriptor objects that pair a class name with a factory function. An entity's host data is
 * treated as a HostBody. The entity's Update copies the body's position, heading and speed into
 * the entity and its eye, gun and head attributes. An action class's Apply works the other way: it
 * writes the actions the agent set back into the body and then advances the body one frame. Agents
 * fill those actions in Think from values read by ReadParam, and every engine callback appends a
 * tagged line to the shared EventLog, so tests can check the order of calls.
 */
#include "tests/support/aihost/test_classes.h"

#include <cstdlib>

#include "ai/core/config/ascii.h"
#include "ai/core/brains/brain_component.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/brains/path_finder_interface.h"
#include "ai/core/config/raw_data_source.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"

namespace aihost {

using namespace Tavo;

// The log is a function-local static, so it exists on first use whatever the order of static
// construction. Entries from all entities and services accumulate in it, and nothing in this file
// clears it.
std::vector<std::string>& EventLog() {
    static std::vector<std::string> log;
    return log;
}

namespace {

// Treats any non-null host data as a HostBody. A null entity yields null instead of being
// dereferenced.
HostBody* BodyOf(const CEntity* entity) {
    return entity != nullptr ? static_cast<HostBody*>(entity->GetHostData()) : nullptr;
}

// Callers must pass a non-null entity, because when no body is attached the entity's own name is
// read.
std::string LabelOf(const CEntity* entity) {
    const HostBody* body = BodyOf(entity);
    return body != nullptr ? body->label : std::string(entity->GetName());
}

// Factories called through the descriptors below; each returns a new heap object of its test
// class.
CEntity* CreateTestEntity(const char* name, void* host) { return new CTestEntity(name, host); }
CActionClass* CreateTestActions() { return new CTestActionClass(); }
CActionClass* CreateTestSteering() { return new CTestSteeringActionClass(); }
CBrain* CreateTestBrain(CEntity* entity, const CActionClassDescriptor* actions) {
    return new CTestBrain(entity, actions);
}
CAgent* CreateTestAgent(CBrain* brain) { return new CTestAgent(brain); }
CAgent* CreateTestAgentChild(CBrain* brain) { return new CTestAgentChild(brain); }
CService* CreateTestPathService(CBrain* brain) { return new CTestPathService(brain); }
CGlobalService* CreateTestWorldService() { return new CTestWorldService(); }

// Namespace-scope constants built during static initialization; the Descriptor() accessors further
// down return these.
const CEntityDescriptor gEntity("CTestEntity", CreateTestEntity);
const CActionClassDescriptor gActions("CTestActionClass", CreateTestActions);
const CActionClassDescriptor gSteering("CTestSteeringActionClass", CreateTestSteering);
const CBrainDescriptor gBrain("CTestBrain", CreateTestBrain);
const CAgentDescriptor gAgent("CTestAgent", CreateTestAgent);
// The third argument names CTestAgent's descriptor, matching CTestAgentChild deriving from
// CTestAgent.
const CAgentDescriptor gAgentChild("CTestAgentChild", CreateTestAgentChild, &gAgent);
// Registered under the IPathFinder interface descriptor rather than as a standalone service.
const CServiceDescriptor gPathService("CTestPathService", CreateTestPathService,
                                      &IPathFinder::Descriptor(), true, true);
const CGlobalServiceDescriptor gWorldService("CTestWorldService", CreateTestWorldService);

// Creates the listed actions in the set in list order.
void CreateActions(CActionClass& set, std::initializer_list<const CActionDescriptor*> actions) {
    for (const CActionDescriptor* d : actions) set.CreateAction(d);
}

// Returns the action only when it exists and is flagged as set. An action the agent left unset
// therefore leaves the matching body field unchanged.
template <class Action>
Action* SetAction(const CActionClass& set) {
    auto* action = static_cast<Action*>(set.GetAction(&Action::Descriptor()));
    return (action != nullptr && action->IsSet()) ? action : nullptr;
}

// The toy body moves along its heading for one frame.
void Integrate(HostBody& body) {
    // Uses heading as yaw only and scales the direction by speed times dt. For example, speed 2
    // with the default dt 0.1 moves the body 0.2 units along its heading.
    const CVec3 step = Vec3Scale(AnglesToDirection({0.0f, body.heading, 0.0f}), body.speed * body.dt);
    body.position = Vec3Add(body.position, step);
}

}  // namespace

const CEntityDescriptor& CTestEntity::Descriptor() { return gEntity; }
const CActionClassDescriptor& CTestActionClass::Descriptor() { return gActions; }
const CActionClassDescriptor& CTestSteeringActionClass::Descriptor() { return gSteering; }
const CBrainDescriptor& CTestBrain::Descriptor() { return gBrain; }
const CAgentDescriptor& CTestAgent::Descriptor() { return gAgent; }
const CAgentDescriptor& CTestAgentChild::Descriptor() { return gAgentChild; }
const CServiceDescriptor& CTestPathService::Descriptor() { return gPathService; }
const CGlobalServiceDescriptor& CTestWorldService::Descriptor() { return gWorldService; }

// Creates six attributes. Update still checks each one it reads, because creation can be refused.
CTestEntity::CTestEntity(const char* name, void* hostData) : CEntity(name, hostData) {
    for (const CAttributeDescriptor* d :
         {&CEntityMaxSpeed::Descriptor(), &CEntityWidth::Descriptor(), &CEntityHeight::Descriptor(),
          &CEntityEyePosition::Descriptor(), &CEntityGunPosition::Descriptor(),
          &CEntityHeadDirection::Descriptor()}) {
        CreateAttribute(d);
    }
}

const CEntityDescriptor* CTestEntity::GetClass() const { return &gEntity; }

// Returns false when no host body is attached, without logging.
bool CTestEntity::Update() {
    HostBody* body = BodyOf(this);
    if (body == nullptr) return false;
    ++body->updates;
    EventLog().push_back("update:" + body->label);
    // The pointer is cleared before the removal, so the other entity is removed only once even if
    // Update runs again.
    if (CEntity* other = body->removeOnUpdate) {
        body->removeOnUpdate = nullptr;
        RemoveEntity(other->GetWorld(), other);
    }
    // The flag is cleared first. The entity then removes itself and returns the removal's result,
    // skipping the refresh below.
    if (body->leaveOnUpdate) {
        body->leaveOnUpdate = false;
        return RemoveEntity(GetWorld(), this);
    }
    // Heading becomes the middle (yaw) component of angles, and direction is derived from those
    // angles.
    position = body->position;
    angles = CVec3(0.0f, body->heading, 0.0f);
    direction = AnglesToDirection(angles);
    speed = body->speed;
    // An attribute refused at creation (allocation-failure tests) is skipped.
    const auto* heightAttribute = static_cast<CEntityHeight*>(GetAttribute(&CEntityHeight::Descriptor()));
    // Height falls back to 0, which puts the eye and gun at the body's position. With height 2,
    // the eye sits at y+1.8 and the gun at y+1.4.
    const float height = heightAttribute != nullptr ? heightAttribute->value : 0.0f;
    if (auto* eye = static_cast<CEntityEyePosition*>(GetAttribute(&CEntityEyePosition::Descriptor()))) {
        eye->SetValue(Vec3Add(position, CVec3(0.0f, height * 0.9f, 0.0f)));
    }
    if (auto* gun = static_cast<CEntityGunPosition*>(GetAttribute(&CEntityGunPosition::Descriptor()))) {
        gun->SetValue(Vec3Add(position, CVec3(0.0f, height * 0.7f, 0.0f)));
    }
    if (auto* head = static_cast<CEntityHeadDirection*>(GetAttribute(&CEntityHeadDirection::Descriptor()))) {
        head->SetValue(direction);
    }
    return true;
}

// Six actions: rotate, speed, shoot, crouch, jump and head rotate.
CTestActionClass::CTestActionClass() {
    CreateActions(*this, {&CActionRotate::Descriptor(), &CActionSpeed::Descriptor(),
                          &CActionShoot::Descriptor(), &CActionCrouch::Descriptor(),
                          &CActionJump::Descriptor(), &CActionHeadRotate::Descriptor()});
}

const CActionClassDescriptor* CTestActionClass::GetClass() const { return &gActions; }

// Reads the set actions into the body first, then integrates, so the step uses this frame's
// heading and speed.
void CTestActionClass::Apply(CEntity* entity) {
    HostBody* body = BodyOf(entity);
    if (body == nullptr) return;
    ++body->applies;
    EventLog().push_back("apply:" + body->label);
    if (auto* rotate = SetAction<CActionRotate>(*this)) body->heading = rotate->heading;
    if (auto* speed = SetAction<CActionSpeed>(*this)) body->speed = speed->speed;
    // A nonzero fire or crouch value becomes true; an unset action keeps the previous state.
    if (auto* shoot = SetAction<CActionShoot>(*this)) body->shooting = shoot->fire != 0;
    if (auto* crouch = SetAction<CActionCrouch>(*this)) body->crouching = crouch->crouch != 0;
    Integrate(*body);
}

CTestSteeringActionClass::CTestSteeringActionClass() {
    CreateActions(*this, {&CActionSteering::Descriptor(), &CActionAcceleration::Descriptor()});
}

const CActionClassDescriptor* CTestSteeringActionClass::GetClass() const { return &gSteering; }

// Steering and acceleration are rates that persist in the body until a new set action replaces
// them. Each Apply integrates them over dt; for example, steering 1 with dt 0.1 turns the heading
// by 0.1 per Apply.
void CTestSteeringActionClass::Apply(CEntity* entity) {
    HostBody* body = BodyOf(entity);
    if (body == nullptr) return;
    ++body->applies;
    EventLog().push_back("apply:" + body->label);
    if (auto* steering = SetAction<CActionSteering>(*this)) body->steering = steering->steering;
    if (auto* acceleration = SetAction<CActionAcceleration>(*this)) {
        body->acceleration = acceleration->acceleration;
    }
    // Heading and speed change before Integrate, so the step uses the updated values.
    body->heading += body->steering * body->dt;
    body->speed += body->acceleration * body->dt;
    Integrate(*body);
}

const CBrainDescriptor* CTestBrain::GetClass() const { return &gBrain; }

// Logs, then hands the agent at index 0 to ThinkWith and passes its result through.
int CTestBrain::Think() {
    EventLog().push_back("think:" + LabelOf(GetEntity()));
    return ThinkWith(GetAgent(0));
}

// Accepts only a "Mood" tag, compared case-insensitively, and ignores its value; any other tag
// returns false.
bool CTestBrain::ReadParam(CXmlNode* node) { return AsciiEqualNoCase(node->GetTag(), "Mood"); }

const CAgentDescriptor* CTestAgent::GetClass() const { return &gAgent; }
const CAgentDescriptor* CTestAgentChild::GetClass() const { return &gAgentChild; }

// A missing value reads as an empty string, so strtof and atoi yield 0; for example, "Prepare"
// with no value sets prepare to false. Unknown tags return false.
bool CTestAgent::ReadParam(CXmlNode* node) {
    const char* value = node->GetValue() != nullptr ? node->GetValue() : "";
    if (AsciiEqualNoCase(node->GetTag(), "Heading")) {
        heading = std::strtof(value, nullptr);
    } else if (AsciiEqualNoCase(node->GetTag(), "Speed")) {
        speed = std::strtof(value, nullptr);
    } else if (AsciiEqualNoCase(node->GetTag(), "Task")) {
        task = value;
    } else if (AsciiEqualNoCase(node->GetTag(), "Prepare")) {
        prepare = std::atoi(value) != 0;
    } else if (AsciiEqualNoCase(node->GetTag(), "Shoot")) {
        shootThinks = std::atoi(value);
    } else {
        return false;
    }
    return true;
}

bool CTestAgent::Update() {
    EventLog().push_back("agent:" + LabelOf(GetBrain()->GetEntity()));
    return true;
}

// The answer is the "Prepare" parameter, which defaults to true.
bool CTestAgent::Prepare() {
    EventLog().push_back("prepare:" + LabelOf(GetBrain()->GetEntity()));
    return prepare;
}

// When a task is configured, the agent tries to begin that aperiodic task. A granted attempt is
// counted, logged and ended within the same think.
void CTestAgent::Think() {
    if (!task.empty()) {
        CTimeManager* time = GetTimeManager();
        const int index = time->FindAperiodicTask(task.c_str());
        CEntity* entity = GetBrain()->GetEntity();
        if (time->BeginAperiodicTask(index, entity)) {
            ++grants;
            EventLog().push_back("grant:" + LabelOf(entity));
            time->EndAperiodicTask(index, entity);
        }
    }
    CActionClass* set = GetActionClass();
    // Clearing first stops actions from the previous think from staying set. Only actions present
    // in the set are filled, so the same agent works with either action class.
    set->ClearActions();
    if (auto* rotate = static_cast<CActionRotate*>(set->GetAction(&CActionRotate::Descriptor()))) {
        rotate->heading = heading;
        rotate->SetFlag(true);
    }
    if (auto* move = static_cast<CActionSpeed*>(set->GetAction(&CActionSpeed::Descriptor()))) {
        move->speed = speed;
        move->SetFlag(true);
    }
    if (auto* steer = static_cast<CActionSteering*>(set->GetAction(&CActionSteering::Descriptor()))) {
        // The steering action receives the heading parameter as its rate.
        steer->steering = heading;
        steer->SetFlag(true);
    }
    auto* shoot = static_cast<CActionShoot*>(set->GetAction(&CActionShoot::Descriptor()));
    // shootThinks counts down, so firing happens only in the first n thinks and never goes below
    // 0.
    if (shoot != nullptr && shootThinks > 0) {
        --shootThinks;
        shoot->fire = 1;
        shoot->SetFlag(true);
    }
}

const CServiceDescriptor* CTestPathService::GetClass() const { return &gPathService; }

// Stores the goal and reports arrival at once without any movement.
bool CTestPathService::FindNextMove(const CVec3& goal) {
    lastGoal = goal;
    arrived = true;
    return true;
}

void CTestPathService::Update() { EventLog().push_back("brain-service:" + LabelOf(GetBrain()->GetEntity())); }

// Always reports a zero cost together with false.
bool CTestPathService::EstimateCost(float& cost, const CVertexTarget&, const CVertexTarget&) {
    cost = 0.0f;
    return false;
}

// The name falls back to empty when the definition has none. Init's result is whatever
// ConfigureFromChildren returns for the definition's children.
bool CTestWorldService::Init(CXmlNode* definition) {
    name = definition->GetName() != nullptr ? definition->GetName() : "";
    return ConfigureFromChildren(*this, definition);
}

bool CTestWorldService::ReadParam(CXmlNode* node) {
    // Opens the block, sizes the buffer from the source, reads it and closes it. This succeeds
    // only when the whole block is read, and fails with no world, no data source or a failed open.
    if (AsciiEqualNoCase(node->GetTag(), "RawData")) {
        IRawDataSource* source = GetWorld() != nullptr ? GetWorld()->GetDataSource() : nullptr;
        if (source == nullptr || !source->OpenRawData(node)) return false;
        data.resize(source->GetSize(node));
        const std::size_t read = source->Read(node, data.data(), data.size());
        source->Close(node);
        return read == data.size();
    }
    // Tags other than "Fail" are refused. "Fail" succeeds only with no value or a value that
    // parses to 0.
    if (!AsciiEqualNoCase(node->GetTag(), "Fail")) return false;
    return node->GetValue() == nullptr || std::atoi(node->GetValue()) == 0;
}

// Counts and logs each update under the service's configured name.
void CTestWorldService::Update() {
    ++updates;
    EventLog().push_back("service:" + name);
}

const CGlobalServiceDescriptor* CTestWorldService::GetClass() const { return &gWorldService; }

}  // namespace aihost
