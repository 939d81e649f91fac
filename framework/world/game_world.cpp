// The game world's tables: models, gameplay objects, dynamic collision
// shapes and lights.
#include "framework/world/game_world.h"

#include <cstdlib>
#include <cstring>

#include "framework/collision/collision_shape.h"
#include "framework/application/framework_globals.h"
#include "framework/lights/light.h"
#include "framework/models/model.h"
#include "framework/bumpers/bumper.h"
#include "framework/doors/door.h"
#include "framework/jump_helpers/jump_helper.h"
#include "framework/lasers/laser_beam.h"
#include "framework/lifts/lift.h"
#include "framework/switches/switch.h"
#include "framework/teleporters/teleporter.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/world/world_membership.h"

// Set by every constructor, so it points at the most recent world.
CGameWorld* gCollisionWorld = nullptr;

namespace {

// Stores the object in the first unused slot of a fixed table, or shows the
// kind's message.
template <typename T, int N>
bool AddToTable(T* (&table)[N], int* count, T* object, const char* message) {
    // A full table refuses the object after the message; the caller keeps it.
    if (*count >= N) {
        ShowErrorMessage(message);
        return false;
    }
    table[(*count)++] = object;
    return true;
}

// Grows a table of records by kWorldTableGrowth entries, the new ones
// zeroed; false (the table unchanged) when memory runs out.
template <typename T>
bool Grow(T** table, int* capacity) {
    // Example: a capacity of 0 becomes 64, and 64 becomes 128. realloc keeps the old entries and,
    // on failure, leaves the old block in place.
    const int more = *capacity + kWorldTableGrowth;
    auto* grown = static_cast<T*>(std::realloc(*table, sizeof(T) * static_cast<std::size_t>(more)));
    if (grown == nullptr) return false;
    // Only the new range is zeroed, so new model slots read as free and new light rows have a null
    // source and null copies.
    std::memset(static_cast<void*>(grown + *capacity), 0, sizeof(T) * kWorldTableGrowth);
    *table = grown;
    *capacity = more;
    return true;
}

// Segment queries test every geometry of a ray-test target: with a
// collision tree they pass one by its box and walk only the triangles near
// the segment. A geometry without one (a failed build too) is tested
// triangle by triangle, as before.
QfAtomic* GiveGeometryTree(QfAtomic* atomic, void*) {
    QfGeometry* geometry = QfAtomicGetGeometry(atomic);
    // A tree is built only when the geometry has none, so adding a model again does not rebuild
    // it.
    if (geometry != nullptr && QfCollisionGeometryGetTree(geometry) == nullptr) QfCollisionGeometryBuildTree(geometry);
    return atomic;
}

}  // namespace

CGameWorld::CGameWorld(float worldScale, IWorldPhysics* physics)
    : m_WorldScale(worldScale), m_Physics(physics != nullptr ? physics : &m_EnginePhysics) {
    for (std::int32_t& flags : m_RenderFlags) flags = kWorldDrawBoth;
    gCollisionWorld = this;
}

CGameWorld::~CGameWorld() {
    ReleaseAll();
    // Cleared only while it still names this world, so a newer world stays reachable.
    if (gCollisionWorld == this) gCollisionWorld = nullptr;
}

// Models.

bool CGameWorld::AddModel(CModel* model) {
    // At least one graphics world must be loaded, since membership uses the first one.
    if (m_WorldCount == 0 || model == nullptr) return false;
    int slot = 0;
    while (slot < m_ModelCount && m_Models[slot] != nullptr) ++slot;
    if (slot == m_ModelCount) {
        if (m_ModelCount == m_ModelCapacity && !Grow(&m_Models, &m_ModelCapacity)) return false;
        ++m_ModelCount;
    }
    m_Models[slot] = model;
    // Cleared first so that UpdateModelMembership does not remove a clump that was never added.
    model->m_InWorld = 0;
    if (model->m_RayTestTarget != 0 && model->GetClump() != nullptr) {
        QfClumpForEachAtomic(model->GetClump(), GiveGeometryTree, nullptr);
    }
    return UpdateModelMembership(model);
}

bool CGameWorld::UpdateModelMembership(CModel* model) {
    int i = 0;
    while (i < m_ModelCount && m_Models[i] != model) ++i;
    // A model not in the table, or null, gives false.
    if (model == nullptr || i == m_ModelCount) return false;
    QfClump* clump = model->GetClump();
    if (clump == nullptr) return true;
    // Always removes and then adds again, only to the first graphics world; the model counts as in
    // the world only if the add succeeds.
    if (model->m_InWorld) QfWorldRemoveClump(m_Worlds[0], clump);
    model->m_InWorld = 0;
    if (model->IsVisible() && QfWorldAddClump(m_Worlds[0], clump) != nullptr) model->m_InWorld = 1;
    return true;
}

bool CGameWorld::RemoveModel(CModel* model) {
    if (model == nullptr) return false;
    for (int i = 0; i < m_ModelCount; ++i) {
        if (m_Models[i] != model) continue;
        if (model->m_InWorld && model->GetClump() != nullptr) QfWorldRemoveClump(m_Worlds[0], model->GetClump());
        model->m_InWorld = 0;
        // The slot is freed but not compacted: the count and the other models' indices stay, and
        // AddModel reuses the slot.
        m_Models[i] = nullptr;
        break;
    }
    return true;
}

// Gameplay objects.

bool CGameWorld::AddJumpHelper(CJumpHelper* object) {
    return AddToTable(m_JumpHelpers, &m_JumpHelperCount, object,
                      "Too much jump helpers.\nPlease increase MAX_JUMP_HELPERS value");
}
bool CGameWorld::AddSwitch(CSwitch* object) {
    return AddToTable(m_Switches, &m_SwitchCount, object, "Too much switches.\nPlease increase MAX_SWITCHES value");
}
bool CGameWorld::AddLaserBeam(CLaserBeam* object) {
    return AddToTable(m_LaserBeams, &m_LaserBeamCount, object,
                      "Too much laser beams.\nPlease increase MAX_LASER_BEAMS value");
}
bool CGameWorld::AddTeleporter(CTeleporter* object) {
    return AddToTable(m_Teleporters, &m_TeleporterCount, object,
                      "Too much teleporters.\nPlease increase MAX_TELEPORTERS value");
}
bool CGameWorld::AddLift(CLift* object) {
    return AddToTable(m_Lifts, &m_LiftCount, object, "Too much lifts.\nPlease increase MAX_LIFTS value");
}
bool CGameWorld::AddBumper(CBumper* object) {
    return AddToTable(m_Bumpers, &m_BumperCount, object, "Too much bumpers.\nPlease increase MAX_BUMPERS value");
}
bool CGameWorld::AddDoor(CDoor* object) {
    return AddToTable(m_Doors, &m_DoorCount, object, "Too much doors.\nPlease increase MAX_DOORS value");
}

// Dynamic collision shapes: the twin goes in the slot after the shape.

bool CGameWorld::AddCollisionTriangle(CCollisionTriangle* triangle) {
    // A null shape is refused without a message.
    if (triangle == nullptr) return false;
    if (!AddToTable(m_CollisionTriangles, &m_CollisionTriangleCount, triangle,
                    "Too much dynamic collision triangles.\nPlease increase MAX_COLLISION_TRIANGLES value")) {
        return false;
    }
    triangle->CreateMatrix();
    // The copy takes the next slot only if one is left. Example: 254 stored, the shape goes to 254
    // and the copy to 255. With 255 stored, the shape takes the last slot and there is no copy,
    // yet the result is true.
    if (m_CollisionTriangleCount < kMaxCollisionTriangles) {
        auto* back = new CCollisionTriangle(*triangle);
        back->CreateMatrix();
        m_CollisionTriangles[m_CollisionTriangleCount++] = back;
    }
    return true;
}

bool CGameWorld::AddCollisionPlane(CCollisionPlane* plane) {
    if (plane == nullptr) return false;
    if (!AddToTable(m_CollisionPlanes, &m_CollisionPlaneCount, plane,
                    "Too much dynamic collision planes.\nPlease increase MAX_COLLISION_PLANES value")) {
        return false;
    }
    plane->CreateMatrix();
    // Only two-sided planes get a twin. The copy is made before the normal is negated, so the twin
    // keeps the normal as read and the stored plane faces the other way.
    if (plane->m_TwoSided && m_CollisionPlaneCount < kMaxCollisionPlanes) {
        auto* twin = new CCollisionPlane(*plane);
        twin->CreateMatrix();
        m_CollisionPlanes[m_CollisionPlaneCount++] = twin;
        plane->m_Normal = QfVector3{-plane->m_Normal.x, -plane->m_Normal.y, -plane->m_Normal.z};
    }
    return true;
}

// Lights: a row per light, a copy of it per loaded world.

bool CGameWorld::AddLight(CLight* light) {
    if (m_WorldCount == 0 || light == nullptr) return false;
    int row = 0;
    while (row < m_LightRowCount && m_Lights[row].source != nullptr) ++row;
    if (row == m_LightRowCount) {
        if (m_LightRowCount == m_LightRowCapacity && !Grow(&m_Lights, &m_LightRowCapacity)) return false;
        ++m_LightRowCount;
    }
    LightRow& r = m_Lights[row];
    r.source = light;
    for (int i = 0; i < m_WorldCount; ++i) {
        r.copies[i] = new CLight(*light);
        // A copy without an engine light is still kept in the row.
        if (r.copies[i]->GetEngineLight() != nullptr) QfWorldAddLight(m_Worlds[i], r.copies[i]->GetEngineLight());
    }
    return true;
}

bool CGameWorld::RemoveLight(CLight* light) {
    if (light == nullptr) return false;
    for (int row = 0; row < m_LightRowCount; ++row) {
        LightRow& r = m_Lights[row];
        if (r.source != light) continue;
        // Every copy slot is checked, not only those of loaded worlds; a copy is taken out of its
        // engine world only while that world is loaded, but it is deleted either way.
        for (int i = 0; i < kMaxWorlds; ++i) {
            CLight* copy = r.copies[i];
            if (copy == nullptr) continue;
            if (copy->GetEngineLight() != nullptr && i < m_WorldCount) {
                QfWorldRemoveLight(m_Worlds[i], copy->GetEngineLight());
            }
            copy->Release();
            delete copy;
            r.copies[i] = nullptr;
        }
        // The row becomes free; the light itself is not deleted.
        r.source = nullptr;
        return true;
    }
    return false;
}

int CGameWorld::GetLightCount() const {
    int count = 0;
    // Freed rows stay in the table with a null source and are not counted.
    for (int row = 0; row < m_LightRowCount; ++row) count += m_Lights[row].source != nullptr ? 1 : 0;
    return count;
}
