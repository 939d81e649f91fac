// The physics manager: its "Physics" section, the instances it places and
// the body definitions of its model types.
#include "framework/physics/physics_manager.h"

#include <cstdio>

#include "framework/application/framework_globals.h"
#include "framework/content/content_name.h"
#include "framework/physics/body_model.h"
#include "framework/physics/physics_bridge.h"
#include "physics/body/body_def.h"
#include "physics/body/body_obj.h"
#include "physics/context/part_def.h"
#include "physics/volume/volume.h"
#include "physics/volume/volume_box.h"
#include "physics/volume/volume_sphere.h"

namespace {

// Every sphere model type: radius 0.5 m, 30 kg, friction 1, restitution 0.5.
constexpr float kSphereRadius = 0.5f;
constexpr float kSphereMass = 30.0f;
constexpr float kSphereFriction = 1.0f;
constexpr float kSphereRestitution = 0.5f;
constexpr float kBoxRounding = 0.001f;
// This is π/180. For example, angle="90" becomes about 1.5708 radians.
constexpr float kDegreesToRadians = 0.0055555557f * 3.141592f;
constexpr char kTooManyTypes[] =
    "Too many physics models.\nPlease fix the 'Models' section in your XML file";

// The value of pair i when it is named name and has one, else null.
const char* NamedValue(const char** attributes, int i, const char* name) {
    // Attributes are matched by position as well as name, so an attribute moved to another
    // position counts as missing.
    const char** pair = IXmlElementHandler::AttributePair(attributes, i);
    if (pair == nullptr || pair[1] == nullptr || !IXmlElementHandler::NameEquals(pair[0], name)) return nullptr;
    return pair[1];
}

// Reads the floats named by names at positions first, first + 1, ...;
// false at the first one missing.
bool ReadFloats(const char** attributes, int first, const char* const* names, float* out, int count) {
    // It stops at the first missing value; the values before it are already written and those
    // after it are left untouched.
    for (int i = 0; i < count; ++i) {
        if (!IXmlElementHandler::ReadFloatAttribute(IXmlElementHandler::AttributePair(attributes, first + i),
                                                    names[i], &out[i])) {
            return false;
        }
    }
    return true;
}

template <std::size_t N>
void CopyText(char (&to)[N], const char* from) {
    // The copy is cut to N - 1 characters and always terminated, so a longer name or clump file is
    // silently shortened.
    std::snprintf(to, N, "%s", from);
}

}  // namespace

// Friction and restitution go on the part's volume. The result is null when the engine will not
// create the definition.
QfpBodyDef* CreateSphereBodyDef(float radius, float mass, float friction, float restitution) {
    QfpBodyDef* def = QfpBodyDefCreate();
    if (def == nullptr) return nullptr;
    QfpVolume* volume = def->partDef.volume;
    QfpSphereInit(volume, radius);
    QfpVolumeSetRestitution(volume, restitution);
    QfpVolumeSetFriction(volume, friction);
    QfpPartDefSetMass(&def->partDef, mass, 1);
    return def;
}

QfpBodyDef* CreateBoxBodyDef(float dx, float dy, float dz, float mass, float friction,
                             float restitution) {
    QfpBodyDef* def = QfpBodyDefCreate();
    if (def == nullptr) return nullptr;
    QfpVolume* volume = def->partDef.volume;
    const QfVector3 sizes{dx, dy, dz};
    QfpBoxInit(volume, &sizes);
    QfpVolumeSetRadius(volume, kBoxRounding);
    QfpVolumeSetRestitution(volume, restitution);
    QfpVolumeSetFriction(volume, friction);
    QfpPartDefSetMass(&def->partDef, mass, 1);
    return def;
}

CPhysicsManager* CPhysicsManager::s_Instance = nullptr;

// The instance is made lazily. Destroy deletes it and clears the pointer, so the next GetInstance
// builds a fresh one.
CPhysicsManager* CPhysicsManager::GetInstance() {
    if (s_Instance == nullptr) s_Instance = new CPhysicsManager();
    return s_Instance;
}

void CPhysicsManager::Destroy() {
    delete s_Instance;
    s_Instance = nullptr;
}

CPhysicsManager::~CPhysicsManager() {
    // Definitions of a section cut short before the end of "Instances".
    for (int i = 0; i < m_TypeCount; ++i) {
        if (m_Types[i].bodyDef != nullptr) QfpBodyDefRelease(m_Types[i].bodyDef);
    }
}

// Models and Instances only set flags. Sphere and Box count only inside Models, and Instance only
// inside Instances. Any other element is accepted and ignored, while a false return refuses the
// element.
bool CPhysicsManager::StartElement(const char* name, const char** attributes) {
    if (NameEquals(name, "Models")) {
        m_InModels = true;
        return true;
    }
    if (NameEquals(name, "Instances")) {
        m_InInstances = true;
        m_InstancesStopped = false;
        return true;
    }
    const bool sphere = m_InModels && NameEquals(name, "Sphere");
    const bool box = m_InModels && NameEquals(name, "Box");
    if (sphere || box) {
        const char* typeName = NamedValue(attributes, 0, "name");
        const char* clump = NamedValue(attributes, 1, "clumpFilename");
        if (typeName == nullptr || clump == nullptr) return false;
        // The clump name is checked against config.xml before any definition is made.
        if (!ContentNameStaysInside("config.xml", clump)) return false;
        // At most 32 types fit; the 33rd shows the message and is refused.
        if (m_TypeCount >= kMaxModelTypes) {
            ShowErrorMessage(kTooManyTypes);
            return false;
        }
        QfpBodyDef* def = nullptr;
        if (sphere) {
            def = CreateSphereBodyDef(kSphereRadius, kSphereMass, kSphereFriction, kSphereRestitution);
        } else {
            // The box's numbers follow name and clumpFilename at positions 2 to 7; slide becomes
            // friction and bounce becomes restitution.
            static const char* const kNames[] = {"dx", "dy", "dz", "mass", "slide", "bounce"};
            float v[6] = {};
            // A missing number leaves the type undefined, as a missing name does.
            if (!ReadFloats(attributes, 2, kNames, v, 6)) return false;
            def = CreateBoxBodyDef(v[0], v[1], v[2], v[3], v[4], v[5]);
        }
        if (def == nullptr) return false;
        // A type is counted only once its definition exists. A duplicate name is stored again, but
        // lookups find the earlier one.
        SModelType& type = m_Types[m_TypeCount++];
        CopyText(type.name, typeName);
        CopyText(type.clumpFile, clump);
        type.bodyDef = def;
        return true;
    }
    if (m_InInstances && NameEquals(name, "Instance")) return AddInstance(attributes);
    return true;
}

bool CPhysicsManager::EndElement(const char* name) {
    if (NameEquals(name, "Models")) m_InModels = false;
    if (NameEquals(name, "Instances")) {
        // The instances hold their own references.
        for (int i = 0; i < m_TypeCount; ++i) {
            // After this every bodyDef is null, so an Instance in a later Instances section finds
            // its type undefined, reports it and stops that section.
            if (m_Types[i].bodyDef != nullptr) QfpBodyDefRelease(m_Types[i].bodyDef);
            m_Types[i].bodyDef = nullptr;
        }
        m_InInstances = false;
    }
    return true;
}

bool CPhysicsManager::AddInstance(const char** attributes) {
    if (m_InstancesStopped) return false;
    const char* modelName = NamedValue(attributes, 0, "model");
    if (modelName == nullptr) return false;
    const SModelType* type = nullptr;
    // The search stops at the first match.
    for (int i = 0; i < m_TypeCount && type == nullptr; ++i) {
        if (NameEquals(m_Types[i].name, modelName)) type = &m_Types[i];
    }
    if (type == nullptr || type->bodyDef == nullptr) {
        char text[200];
        // %.64s caps the echoed name so the message stays within the 200-character buffer.
        std::snprintf(text, sizeof text, "'%.64s' is no model of the 'Models' section.\nPlease update your XML file",
                      modelName);
        ShowErrorMessage(text);
        m_InstancesStopped = true;
        return false;
    }

    static const char* const kPositionNames[] = {"px", "py", "pz"};
    static const char* const kAxisNames[] = {"ox", "oy", "oz", "angle"};
    float position[3] = {};
    float axis[4] = {};
    // The results are ignored. A missing position or axis value keeps zero for itself and every
    // value after it, and a missing or zero angle leaves the orientation as created.
    ReadFloats(attributes, 1, kPositionNames, position, 3);
    ReadFloats(attributes, 4, kAxisNames, axis, 4);
    const float angle = axis[3] * kDegreesToRadians;

    QfpBodyObj* body = QfpBodyObjCreate(type->bodyDef);
    // The first instance that cannot be placed (its reason shown) ends the
    // section: the next would only fail the same way.
    if (body == nullptr || CreateBodyModel(modelName, type->clumpFile, body, true) == nullptr) {
        m_InstancesStopped = true;
        return false;
    }
    // Placement comes after CreateBodyModel. SetBodyPosition and SetBodyOrientation do nothing for
    // a body whose part has no frame yet.
    SetBodyPosition(body, position[0], position[1], position[2]);
    if (angle != 0.0f) SetBodyOrientation(body, axis[0], axis[1], axis[2], angle);
    return true;
}
