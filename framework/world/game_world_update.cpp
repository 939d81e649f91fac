// The game world's frame update and its shut-down.
#include <algorithm>
#include <cstdlib>

#include "framework/application/frame_section.h"
#include "framework/collision/collision_shape.h"
#include "framework/lights/light.h"
#include "framework/models/model.h"
#include "framework/world/game_world.h"
#include "framework/bumpers/bumper.h"
#include "framework/camera/camera.h"
#include "framework/doors/door.h"
#include "framework/dynamics/sphere_followers.h"
#include "framework/input/input.h"
#include "framework/jump_helpers/jump_helper.h"
#include "framework/lasers/laser_beam.h"
#include "framework/lifts/lift.h"
#include "framework/switches/switch.h"
#include "framework/teleporters/teleporter.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/plugins/world/world.h"
#include "graphics/plugins/world/world_membership.h"

namespace {

template <typename T, int N>
void UpdateAll(T* (&table)[N], int count, float timeStep) {
    for (int i = 0; i < count; ++i) table[i]->Update(timeStep);
}

template <typename T, int N>
void ReleaseAllOf(T* (&table)[N], int* count) {
    for (int i = 0; i < *count; ++i) {
        table[i]->Release();
        delete table[i];
        table[i] = nullptr;
    }
    *count = 0;
}

}  // namespace

void CGameWorld::Update(float timeStep) {
    if (m_FirstUpdate) {
        m_FirstUpdate = false;
        // The physics world asks for the dynamic collision triangles
        // through this list.
        if (m_PhysicsContext != nullptr) {
            m_ShapeVolume = m_Physics->AddTriangleList(m_PhysicsContext, nullptr, GetCollisionTriangles, 10.0f);
        }
    }
    UpdateAll(m_Switches, m_SwitchCount, timeStep);
    ToggleSwitchesUnderPointer();
    UpdateAll(m_CollisionPlanes, m_CollisionPlaneCount, timeStep);
    UpdateAll(m_CollisionTriangles, m_CollisionTriangleCount, timeStep);
    UpdateAll(m_LaserBeams, m_LaserBeamCount, timeStep);
    UpdateAll(m_Teleporters, m_TeleporterCount, timeStep);
    UpdateAll(m_Lifts, m_LiftCount, timeStep);
    UpdateAll(m_Bumpers, m_BumperCount, timeStep);
    UpdateAll(m_Doors, m_DoorCount, timeStep);
    StepPhysics(timeStep);
}

void CGameWorld::ToggleSwitchesUnderPointer() {
    // While the left button is held, every switch within reach of the
    // picked point toggles (each at most every quarter second).
    if (m_SwitchCount == 0 || m_Camera == nullptr || CInput::GetInstance()->m_LeftButton == 0) return;
    QfVector3 point{};
    if (!m_Camera->PickUnderPointer(&point, nullptr, nullptr)) return;
    for (int i = 0; i < m_SwitchCount; ++i) {
        if (m_Switches[i]->HitTest(&point)) m_Switches[i]->Toggle();
    }
}

void CGameWorld::StepPhysics(float timeStep) {
    if (m_PhysicsContext == nullptr) return;
    CFrameSection physics(EFrameSection::Physics);
    m_Physics->Step(m_PhysicsContext, std::max(timeStep, kMinPhysicsStep));
    PutModelsOnTheirSpheres();
}

namespace {

QfTexDictionary* FindDictionary(QfTexDictionary* dictionary, void* data) {
    auto** wanted = static_cast<QfTexDictionary**>(data);
    if (dictionary != *wanted) return dictionary;
    *wanted = nullptr;  // found
    return nullptr;
}

bool DictionaryExists(QfTexDictionary* dictionary) {
    if (dictionary == nullptr) return false;
    QfTexDictionary* wanted = dictionary;
    QfTexDictionaryForEach(FindDictionary, &wanted);
    return wanted == nullptr;
}

}  // namespace

// The world files' texture dictionaries go after their worlds (textures
// still used elsewhere outlive them); the dictionary that was current
// before the first of them is current again.
void CGameWorld::ReleaseDictionaries() {
    bool wasCurrent = false;
    for (QfTexDictionary*& dictionary : m_Dictionaries) {
        if (dictionary == nullptr) continue;
        wasCurrent = wasCurrent || QfTexDictionaryGetCurrent() == dictionary;
        QfTexDictionaryDestroy(dictionary);
        dictionary = nullptr;
    }
    if (wasCurrent && DictionaryExists(m_DictionaryBefore)) QfTexDictionarySetCurrent(m_DictionaryBefore);
    m_DictionaryBefore = nullptr;
    m_HoldsDictionary = false;
}

void CGameWorld::ReleaseAll() {
    ReleaseAllOf(m_JumpHelpers, &m_JumpHelperCount);
    ReleaseAllOf(m_Switches, &m_SwitchCount);
    ReleaseAllOf(m_LaserBeams, &m_LaserBeamCount);
    ReleaseAllOf(m_Teleporters, &m_TeleporterCount);
    ReleaseAllOf(m_Lifts, &m_LiftCount);
    ReleaseAllOf(m_Bumpers, &m_BumperCount);
    ReleaseAllOf(m_Doors, &m_DoorCount);

    // The dynamics carriers go with the models.
    ForgetSphereFollowers();
    for (int i = 0; i < m_ModelCount; ++i) {
        CModel* model = m_Models[i];
        if (model == nullptr) continue;
        RemoveModel(model);
        model->Unload();
        delete model;
    }
    std::free(m_Models);
    m_Models = nullptr;
    m_ModelCount = m_ModelCapacity = 0;

    // The lights still held are the configured ones, the world's own (the
    // application takes its default lights out before).
    for (int row = 0; row < m_LightRowCount; ++row) {
        CLight* light = m_Lights[row].source;
        if (light == nullptr) continue;
        RemoveLight(light);
        light->Release();
        delete light;
    }
    std::free(m_Lights);
    m_Lights = nullptr;
    m_LightRowCount = m_LightRowCapacity = 0;

    ReleaseCameraCopies();
    for (int i = 0; i < m_WorldCount; ++i) {
        QfWorldDestroy(m_Worlds[i]);
        m_Worlds[i] = nullptr;
    }
    m_WorldCount = 0;
    ReleaseDictionaries();

    ReleaseAllOf(m_CollisionPlanes, &m_CollisionPlaneCount);
    ReleaseAllOf(m_CollisionTriangles, &m_CollisionTriangleCount);
    // A shape still being read when the configuration broke off.
    delete m_ReadPlane;
    delete m_ReadTriangle;
    m_ReadPlane = nullptr;
    m_ReadTriangle = nullptr;
    m_CurrentShape = nullptr;

    if (m_PhysicsContext != nullptr) m_Physics->Destroy(m_PhysicsContext);
    m_PhysicsContext = nullptr;
    for (QfpVolume*& volume : m_LevelVolumes) volume = nullptr;
    m_ShapeVolume = nullptr;
    delete[] m_Wireframe;
    m_Wireframe = nullptr;
}
