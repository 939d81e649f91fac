// The level: the loaded graphics worlds (at most kMaxWorlds, each drawn by
// its render flags through its own copy of the framework camera), the
// models in them, the lights, the gameplay objects, the dynamic collision
// triangles and planes, and the physics world, made with the first world
// file, to which every world file adds its geometry as a static triangle
// list. Made by the configuration's "Worlds" section, whose elements it
// reads itself; updated once per frame (gameplay objects, then one physics
// step) and drawn once per frame. Its queries (segments, thick segments,
// spheres) run the scene's collision queries over the worlds, the dynamic
// shapes and the collidable models.
//
// Every table is of fixed size except the models and the lights, which
// grow: a registration beyond a table's limit shows "Too much ..." and is
// refused. Models, lights and cameras need a loaded graphics world.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/world/sphere_contact.h"
#include "framework/world/world_physics.h"
#include "framework/config/xml_element_handler.h"
#include "graphics/core/immediate/im3d.h"
#include "graphics/core/maths/vector.h"

class CBumper;
class CCamera;
class CCollisionPlane;
class CCollisionTriangle;
class CDoor;
class CFont;
class CJumpHelper;
class CLaserBeam;
class CLift;
class CLight;
class CModel;
class CSwitch;
class CTeleporter;
struct QfTexDictionary;
struct QfWorld;
struct QfWorldSector;
struct QfpContext;
struct QfpVolume;

constexpr int kMaxWorlds = 16;
constexpr int kMaxCollisionPlanes = 32;
constexpr int kMaxCollisionTriangles = 256;
constexpr int kMaxJumpHelpers = 16;
constexpr int kMaxSwitches = 16;
constexpr int kMaxLaserBeams = 16;
constexpr int kMaxTeleporters = 16;
constexpr int kMaxLifts = 16;
constexpr int kMaxBumpers = 16;
constexpr int kMaxDoors = 16;
// The growable tables grow by this many entries.
constexpr int kWorldTableGrowth = 64;
// Render flags of a "World": 0 and 2 draw the world, 1 and 2 its collision
// wireframe.
constexpr std::int32_t kWorldDrawNormal = 0;
constexpr std::int32_t kWorldDrawWireframe = 1;
constexpr std::int32_t kWorldDrawBoth = 2;
// Bytes of the wireframe buffer: 32000 immediate-mode vertices.
constexpr int kWireframeBufferBytes = 1152000;

class CGameWorld : public IXmlElementHandler {
public:
    // physics: what the world calls of the physics engine (null: the
    // engine itself; tests hand a double and keep it alive).
    explicit CGameWorld(float worldScale = 1.0f, IWorldPhysics* physics = nullptr);
    ~CGameWorld() override;
    CGameWorld(const CGameWorld&) = delete;
    CGameWorld& operator=(const CGameWorld&) = delete;

    // "Worlds": "PhysicsGlobalSettings" and its elements, "World",
    // "CollisionTriangle" and "CollisionPlane" (whose elements go to the
    // shape being read).
    bool StartElement(const char* name, const char** attributes) override;
    bool EndElement(const char* name) override;

    // Models: false while no graphics world is loaded. The model takes the
    // first free slot, then its clump joins the first graphics world when
    // it is visible. A ray-test target's geometries get collision trees.
    bool AddModel(CModel* model);
    // Re-registers a registered model's clump (visible: removed then added
    // again; invisible: removed); false for a model not held.
    bool UpdateModelMembership(CModel* model);
    // The clump leaves the world, the slot becomes free; false for null,
    // true for a model not held.
    bool RemoveModel(CModel* model);

    // Gameplay objects: false, after "Too much ...", when the kind's 16
    // slots are full (the object stays the caller's).
    bool AddJumpHelper(CJumpHelper* object);
    bool AddSwitch(CSwitch* object);
    bool AddLaserBeam(CLaserBeam* object);
    bool AddTeleporter(CTeleporter* object);
    bool AddLift(CLift* object);
    bool AddBumper(CBumper* object);
    bool AddDoor(CDoor* object);
    // Stores the shape and, while a slot is left, its back-facing twin;
    // false, after "Too much ...", when the table is full. The world owns
    // what it stored.
    bool AddCollisionTriangle(CCollisionTriangle* triangle);
    bool AddCollisionPlane(CCollisionPlane* plane);

    // Keeps the light and adds a copy of it to every loaded graphics world;
    // false while no graphics world is loaded. A light still held at
    // ReleaseAll is the world's: released and deleted with it.
    bool AddLight(CLight* light);
    // Takes the light's copies out of their worlds and deletes them (the
    // light stays its owner's); false when not found.
    bool RemoveLight(CLight* light);
    // One copy of the camera per loaded graphics world, its engine camera in
    // that world; false when a camera is set already.
    bool SetCamera(CCamera* camera);
    bool RemoveCamera(CCamera* camera);

    // Loads a world file: its texture dictionary, its world (the physics
    // world made with the first one) and its clumps as collidable models.
    // False with "Can not load world in file <path>\n please check your data"
    // when it does not open or does not read, silently when it holds no
    // world; when the physics settings make no physics world, false with
    // "Can not create the physics world\nPlease check the
    // 'PhysicsGlobalSettings' section of your XML file"; nothing of a
    // refused file is kept.
    bool LoadWorldFile(const char* path, std::int32_t renderFlags);
    // True for the first body the physics world has no room for, false for
    // every one after it until another physics world is made: a full
    // physics world is told once, its later bodies refused without a word.
    bool FirstBodyWithoutRoom();
    // Once per frame, also while paused: gameplay objects, dynamic shapes,
    // then one physics step of at least kMinPhysicsStep.
    void Update(float timeStep);
    // Shut-down: everything the world holds is released.
    void ReleaseAll();

    // Queries (world coordinates; on a model, the normal is in the model's
    // space). skipShapes leaves the dynamic collision shapes out. A segment
    // asked for its fraction or normal answers the nearest hit (fraction
    // 100000 and normal 0 when nothing is hit); asked for neither, it stops
    // at the first triangle of each world and geometry.
    bool IntersectSegment(const QfVector3& start, const QfVector3& end, bool skipShapes,
                          float* fraction = nullptr, QfVector3* normal = nullptr,
                          CModel** model = nullptr);
    bool IntersectThickSegment(const QfVector3& start, const QfVector3& end, float radius, bool skipShapes);
    bool IntersectSphere(float x, float y, float z, float radius, CSphereContact* contact);
    // The physics triangle list's callback: the enabled dynamic collision
    // triangles.
    static QfpVolume* GetCollisionTriangles(QfpVolume* volume, const QfMatrix* frame,
                                            const QfpBoundingBox* box, void* reserved,
                                            QfpTriangleList* list);

    // Drawing: every loaded world by its render flags through its camera
    // copy, the pointer hints, the first world's gameplay objects.
    void Render();
    // "%d worlds with %d clumps (%d active clumps, %d geometries)", and from
    // debug level 3 the models and shapes in their debug form.
    void RenderStatistics(CFont* font);
    // The sector render callback of the wireframe drawing.
    static QfWorldSector* RenderCollisionWireframe(QfWorldSector* sector);

    // Readers.
    int GetWorldCount() const { return m_WorldCount; }
    QfWorld* GetWorld(int i) const { return i >= 0 && i < m_WorldCount ? m_Worlds[i] : nullptr; }
    std::int32_t GetRenderFlags(int i) const { return i >= 0 && i < m_WorldCount ? m_RenderFlags[i] : 0; }
    QfpContext* GetPhysicsContext() const { return m_PhysicsContext; }
    const CPhysicsSettings& GetPhysicsSettings() const { return m_PhysicsSettings; }
    float GetWorldScale() const { return m_WorldScale; }
    CCamera* GetCamera() const { return m_Camera; }
    CCamera* GetCameraCopy(int i) const { return i >= 0 && i < m_WorldCount ? m_CameraCopies[i] : nullptr; }
    int GetModelCount() const { return m_ModelCount; }
    CModel* GetModel(int i) const { return i >= 0 && i < m_ModelCount ? m_Models[i] : nullptr; }
    int GetLightCount() const;  // configured lights held
    int GetCollisionPlaneCount() const { return m_CollisionPlaneCount; }
    int GetCollisionTriangleCount() const { return m_CollisionTriangleCount; }
    CCollisionPlane* GetCollisionPlane(int i) const { return m_CollisionPlanes[i]; }
    CCollisionTriangle* GetCollisionTriangle(int i) const { return m_CollisionTriangles[i]; }
    int GetSwitchCount() const { return m_SwitchCount; }
    CSwitch* GetSwitch(int i) const { return m_Switches[i]; }
    int GetLiftCount() const { return m_LiftCount; }
    CLift* GetLift(int i) const { return m_Lifts[i]; }
    int GetDoorCount() const { return m_DoorCount; }
    CDoor* GetDoor(int i) const { return m_Doors[i]; }
    int GetJumpHelperCount() const { return m_JumpHelperCount; }
    CJumpHelper* GetJumpHelper(int i) const { return m_JumpHelpers[i]; }
    int GetLaserBeamCount() const { return m_LaserBeamCount; }
    CLaserBeam* GetLaserBeam(int i) const { return m_LaserBeams[i]; }
    int GetTeleporterCount() const { return m_TeleporterCount; }
    CTeleporter* GetTeleporter(int i) const { return m_Teleporters[i]; }
    int GetBumperCount() const { return m_BumperCount; }
    CBumper* GetBumper(int i) const { return m_Bumpers[i]; }
    // The query counters RenderStatistics shows.
    int ModelsVisited() const { return m_ModelsVisited; }
    int ModelsNear() const { return m_ModelsNear; }
    int GeometriesTested() const { return m_GeometriesTested; }

    // The smallest physics step.
    static constexpr float kMinPhysicsStep = 0.01f;

private:
    struct LightRow {
        CLight* copies[kMaxWorlds];
        CLight* source;  // null: a free row
    };

    bool StartPhysicsElement(const char* name, const char** attributes);
    bool StartWorldElement(const char** attributes);
    int LoadWorld(const char* nativePath, std::int32_t renderFlags, std::string* why);
    // Reads the file's clumps as collidable models, each registered and
    // listed in models; false when one does not read.
    bool ReadClumps(const char* nativePath, std::vector<CModel*>* models, std::string* why);
    bool MakePhysicsWorld(std::string* why);
    void StepPhysics(float timeStep);
    void ToggleSwitchesUnderPointer();
    // Whether the model is the platform of one of the lifts.
    bool IsLiftPlatform(const CModel* model) const;
    void RenderPointerHints();
    // World i through its camera copy (wireframe: only the world's
    // rendering, with the sector callback the caller set).
    void DrawWorld(int i, bool wireframe);
    void ReleaseCameraCopies();
    void ReleaseDictionaries();

    // Fields, in order.
    IXmlElementHandler* m_CurrentShape = nullptr;
    bool m_FirstUpdate = true;

public:
    // The thick-segment sampling (the game sets 16 angles and 2 rings).
    float m_ThickSegmentAngles = 16.0f;
    float m_ThickSegmentRings = 6.0f;

private:
    QfpContext* m_PhysicsContext = nullptr;
    float m_WorldScale;
    CCollisionPlane* m_CollisionPlanes[kMaxCollisionPlanes] = {};
    int m_CollisionPlaneCount = 0;
    CCollisionTriangle* m_CollisionTriangles[kMaxCollisionTriangles] = {};
    int m_CollisionTriangleCount = 0;
    CJumpHelper* m_JumpHelpers[kMaxJumpHelpers] = {};
    int m_JumpHelperCount = 0;
    CSwitch* m_Switches[kMaxSwitches] = {};
    int m_SwitchCount = 0;
    CLaserBeam* m_LaserBeams[kMaxLaserBeams] = {};
    int m_LaserBeamCount = 0;
    CTeleporter* m_Teleporters[kMaxTeleporters] = {};
    int m_TeleporterCount = 0;
    bool m_InPhysicsSettings = false;
    CPhysicsSettings m_PhysicsSettings;
    CLift* m_Lifts[kMaxLifts] = {};
    int m_LiftCount = 0;
    CBumper* m_Bumpers[kMaxBumpers] = {};
    int m_BumperCount = 0;
    CDoor* m_Doors[kMaxDoors] = {};
    int m_DoorCount = 0;
    QfWorld* m_Worlds[kMaxWorlds] = {};
    std::int32_t m_RenderFlags[kMaxWorlds];
    CCamera* m_CameraCopies[kMaxWorlds] = {};
    int m_WorldCount = 0;
    CCamera* m_Camera = nullptr;
    LightRow* m_Lights = nullptr;
    int m_LightRowCount = 0;
    int m_LightRowCapacity = 0;
    CModel** m_Models = nullptr;
    int m_ModelCount = 0;
    int m_ModelCapacity = 0;
    CCollisionPlane* m_ReadPlane = nullptr;
    CCollisionTriangle* m_ReadTriangle = nullptr;

    // Bookkeeping past the fields above.
    IWorldPhysics* m_Physics;
    CWorldPhysics m_EnginePhysics;
    QfpVolume* m_LevelVolumes[kMaxWorlds] = {};
    // The texture dictionary each world file brought (null: none), and the
    // dictionary current before the first of them.
    QfTexDictionary* m_Dictionaries[kMaxWorlds] = {};
    QfTexDictionary* m_DictionaryBefore = nullptr;
    bool m_HoldsDictionary = false;
    // The physics world's full table was told (FirstBodyWithoutRoom).
    bool m_NoBodyRoomTold = false;
    QfpVolume* m_ShapeVolume = nullptr;
    int m_ModelsVisited = 0;
    int m_ModelsNear = 0;
    int m_GeometriesTested = 0;
    QfIm3DVertex* m_Wireframe = nullptr;
};

// The world the collision and drawing callbacks reach (the last one made;
// cleared when it goes).
extern CGameWorld* gCollisionWorld;
