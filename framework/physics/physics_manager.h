// The physics manager (a singleton made on first use): the free physics
// objects of a level and the mouse grab. It reads the "Physics" section of
// the configuration: named model types (a clump file and a sphere or box
// body definition) inside "Models", then instances of them inside
// "Instances", each a CModel driven by its own body in the game world's
// physics world. Every frame, while the input's grab flag is held, the
// physics model under the pointer is pulled toward the point under the
// pointer by a force of 200 times the offset (at most 1000) applied at the
// grabbed spot; RenderDebug draws the pull as a green arrow.
#pragma once

#include <cstdint>

#include "framework/config/xml_element_handler.h"
#include "graphics/core/maths/vector.h"

struct QfpBodyDef;
struct QfpBodyObj;
class CModel;

// A body definition of one sphere (principal moments of the mass kept).
QfpBodyDef* CreateSphereBodyDef(float radius, float mass, float friction, float restitution);
// A body definition of one box of the three sizes, rounding radius 0.001.
QfpBodyDef* CreateBoxBodyDef(float dx, float dy, float dz, float mass, float friction,
                             float restitution);

// Where the grab's target point comes from (the camera's pick under the
// pointer); tests put a double in its place.
class IGrabPicker {
public:
    virtual ~IGrabPicker() = default;
    virtual bool PickUnderPointer(QfVector3* point, QfVector3* normal, CModel** model) = 0;
};

// The pull on a grabbed body: 200 times the offset from the grabbed spot to
// the target, at most 1000 long, at any distance (none for an offset
// that is not a number).
QfVector3 GrabForce(const QfVector3& target, const QfVector3& grabPoint);

class CPhysicsManager : public IXmlElementHandler {
public:
    static constexpr int kMaxModelTypes = 32;
    static constexpr int kClumpNameLength = 256;
    static constexpr int kNameLength = 64;
    static constexpr float kGrabStiffness = 200.0f;
    static constexpr float kMaxGrabForce = 1000.0f;

    static CPhysicsManager* GetInstance();
    static void Destroy();

    bool StartElement(const char* name, const char** attributes) override;
    bool EndElement(const char* name) override;

    // The grab, once per frame while the game is not paused.
    void Update(float timeStep);
    // The pull arrow while grabbing.
    void RenderDebug();

    // The picker the grab uses (null: gCamera).
    void SetPicker(IGrabPicker* picker) { m_Picker = picker; }

    struct SModelType {
        char clumpFile[kClumpNameLength];
        char name[kNameLength];
        QfpBodyDef* bodyDef;
    };
    // Fields in order.
    SModelType m_Types[kMaxModelTypes] = {};
    std::int32_t m_TypeCount = 0;
    bool m_InModels = false;
    bool m_InInstances = false;
    // Set by the first instance the section could not place (its message
    // shown): the rest of the section is skipped without loading anything.
    bool m_InstancesStopped = false;
    bool m_Grabbing = false;
    QfpBodyObj* m_GrabbedBody = nullptr;
    CModel* m_GrabbedModel = nullptr;
    QfVector3 m_WorldGrabPoint = {};
    QfVector3 m_PullTarget = {};
    QfVector3 m_LocalGrabPoint = {};
    float m_GrabPointerX = 0.0f;
    float m_GrabPointerY = 0.0f;

private:
    CPhysicsManager() = default;
    ~CPhysicsManager() override;
    bool AddInstance(const char** attributes);
    bool Pick(QfVector3* point, CModel** model);

    // Bookkeeping.
    IGrabPicker* m_Picker = nullptr;
    static CPhysicsManager* s_Instance;
};
