// Crates falling in a viewed level.
#include "tools/level_view/level_physics.h"

#include <algorithm>

#include "graphics/core/frames/frame.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/world/world_membership.h"
#include "physics/body/body_def.h"
#include "physics/body/body_obj.h"
#include "physics/body/body_std.h"
#include "physics/context/context.h"
#include "physics/context/mgr.h"
#include "physics/context/part_def.h"
#include "physics/pipeline/pipeline.h"
#include "physics/pipeline/pipeline_step.h"
#include "physics/volume/volume_box.h"
#include "physics/volume/volume_trilist.h"
#include "tools/level_generator/level_faces.h"

namespace qfview {
namespace {

// The arena's crate material: its picture's name and its colour, used when
// the picture is missing.
constexpr char kCratePicture[] = "crate";
// The fallback colour is set as the material's colour only when the crate picture is not found.
constexpr QfRGBA kCrateColour{0xA0, 0x78, 0x40, 0xFF};
// About a 1 m crate of pine planks.
constexpr float kCrateDensity = 400.0f;
constexpr float kCrateFriction = 0.6f;

// A box mesh of the half size centred on the atomic's frame, one picture
// per face, lit by the world's lights.
QfGeometry* CrateGeometry(float half) {
    // Space for 24 vertices and 12 triangles: four vertices and two triangles for each of the six
    // faces. Faces do not share corners, so each keeps its own normal and picture coordinates.
    // Modulating by material colour lets the fallback colour show when there is no picture.
    QfGeometry* g = QfGeometryCreate(24, 12, qfGEOMETRYTEXTURED | qfGEOMETRYNORMALS | qfGEOMETRYLIGHT |
                                                 qfGEOMETRYMODULATEMATERIALCOLOR);
    if (g == nullptr) return nullptr;
    QfMaterial* material = QfMaterialCreate();
    if (material == nullptr) {
        QfGeometryDestroy(g);
        return nullptr;
    }
    if (QfTexture* picture = QfTextureRead(kCratePicture, nullptr)) {
        QfMaterialSetTexture(material, picture);
        QfTextureDestroy(picture);  // the material holds it
    } else {
        material->color = kCrateColour;
    }
    QfMorphTarget& target = g->morphTarget[0];
    int i = 0;
    // Faces run x-, x+, y-, y+, z-, z+, so face i uses vertices 4i to 4i + 3 and triangles 2i and
    // 2i + 1.
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign : {-1, 1}) {
            qflevel::Face f;
            f.axis = axis;
            f.sign = sign;
            for (int a = 0; a < 3; ++a) f.lo[a] = -half, f.hi[a] = half;
            // The face's box spans the cube, then is flattened onto the side at sign × half.
            f.lo[axis] = f.hi[axis] = sign * half;
            QfVector3 c[4];
            qflevel::FaceCorners(f, c);
            const QfVector3 normal{axis == 0 ? float(sign) : 0.0f, axis == 1 ? float(sign) : 0.0f,
                                   axis == 2 ? float(sign) : 0.0f};
            const auto base = static_cast<uint16_t>(4 * i);
            for (int k = 0; k < 4; ++k) {
                target.verts[base + k] = c[k];
                target.normals[base + k] = normal;
                // Picture coordinates from the corner shifted to the face's
                // corner, so that one picture covers the face.
                const QfVector3 shifted{c[k].x + half, c[k].y + half, c[k].z + half};
                g->texCoords[0][base + k] = qflevel::FaceMapping(f, shifted, 2.0f * half);
            }
            // The triangles are (base, base+1, base+2) and (base, base+2, base+3), the same split
            // of the four corners that the level's sectors use.
            for (int t = 0; t < 2; ++t) {
                QfTriangle* tri = &g->triangles[2 * i + t];
                QfGeometryTriangleSetVertexIndices(g, tri, base, static_cast<uint16_t>(base + 1 + t),
                                                   static_cast<uint16_t>(base + 2 + t));
                QfGeometryTriangleSetMaterial(g, tri, material);
            }
            ++i;
        }
    }
    QfMaterialDestroy(material);  // the geometry's triangles hold it
    // The bounding sphere is computed from the finished vertices before the geometry is unlocked.
    QfMorphTargetCalcBoundingSphere(&target, &target.boundingSphere);
    if (QfGeometryUnlock(g) == nullptr) {
        QfGeometryDestroy(g);
        return nullptr;
    }
    return g;
}

// A crate clump (its frame at centre, one atomic) standing in no world yet.
bool MakeCrateClump(LevelCrate* crate, const QfVector3& centre, float half) {
    QfGeometry* g = CrateGeometry(half);
    QfClump* clump = QfClumpCreate();
    QfFrame* frame = QfFrameCreate();
    QfAtomic* atomic = QfAtomicCreate();
    // All four objects are made before any is linked. If any is missing, those that exist are
    // destroyed and crate is left untouched.
    const bool made = g != nullptr && clump != nullptr && frame != nullptr && atomic != nullptr;
    if (made) {
        QfFrameTranslate(frame, &centre, qfCOMBINEREPLACE);
        QfClumpSetFrame(clump, frame);
        QfAtomicSetGeometry(atomic, g, 0);
        QfAtomicSetFrame(atomic, frame);
        QfClumpAddAtomic(clump, atomic);
        crate->clump = clump;
        crate->atomic = atomic;
    } else {
        if (atomic != nullptr) QfAtomicDestroy(atomic);
        if (frame != nullptr) QfFrameDestroy(frame);
        if (clump != nullptr) QfClumpDestroy(clump);
    }
    // Released in both branches: on success the atomic keeps the geometry, and on failure nothing
    // else holds it.
    if (g != nullptr) QfGeometryDestroy(g);  // the atomic holds it
    return made;
}

// Takes the crate out of both worlds and destroys it (the body first: it
// unlinks itself from the atomic).
void DestroyCrate(LevelPhysics* physics, LevelCrate* crate) {
    if (crate->body != nullptr) {
        // A body is removed only if a manager holds it. This lets DestroyCrate undo a crate that
        // was only partly linked.
        if (crate->body->object.manager != nullptr) QfpMgrRemoveObject(physics->context->manager, &crate->body->object);
        QfpBodyObjDestroy(crate->body);
        crate->body = nullptr;
    }
    if (crate->clump != nullptr) {
        // Likewise, the clump leaves the world only if it is in one.
        if (QfClumpGetWorld(crate->clump) != nullptr) QfWorldRemoveClump(physics->world, crate->clump);
        QfClumpDestroy(crate->clump);  // its atomic and frame with it
        crate->clump = nullptr;
        crate->atomic = nullptr;
    }
}

}  // namespace

bool LevelPhysicsOpen(LevelPhysics* physics, QfWorld* world, std::string* error) {
    *physics = LevelPhysics{};
    physics->world = world;
    QfpContextSettings settings{};
    QfpContextSettingsInit(&settings);
    // The body type is one record for the process: the limit of active
    // bodies is this world's.
    QfpObjType* type = QfpBodyObjGetType();
    // Both fields are reset on every open because the record outlives any one world.
    type->activeLimit = -1;
    type->activeCount = 0;
    // Room is reserved for exactly as many bodies as LevelPhysicsDropCrate allows.
    if (QfpBodyObjReserve(&settings, kLevelPhysicsMaxCrates, kLevelPhysicsMaxCrates) == nullptr) {
        *error = "no room for the crates in the physics settings";
        return false;
    }
    settings.words[qfpSETTINGSSTATICS] = 4;
    settings.words[qfpSETTINGSCONTACTS] = 400;
    settings.words[qfpSETTINGSPAIRS] = 400;
    // The physics bounds run from -1000 to 1000 on each axis.
    const QfpBoundingBox box{{1000, 1000, 1000}, 0, {-1000, -1000, -1000}, 0};
    physics->context = QfpContextCreate(&settings, 1.0f, &box);
    if (physics->context == nullptr) {
        *error = "cannot make the physics world";
        return false;
    }
    // y is up, as in the level's shading, so crates fall down y.
    const QfVector3 gravity{0.0f, -10.0f, 0.0f};
    QfpPipelineSetGravity(physics->context->pipeline, &gravity);
    // The world's own triangles become the single static volume the crates collide with.
    physics->level = QfpTrilistCreate(world, qfpTRILISTWORLD);
    if (physics->level == nullptr || QfpContextAddStaticVolume(physics->context, physics->level, nullptr) == nullptr) {
        *error = "cannot make the level's static collision";
        // Close frees whatever was made so far, since it checks each pointer.
        LevelPhysicsClose(physics);
        return false;
    }
    return true;
}

void LevelPhysicsClose(LevelPhysics* physics) {
    // Crates go first because DestroyCrate uses the context's manager and the world. The level
    // volume goes only after the context that held it as a static volume.
    for (LevelCrate& crate : physics->crates) DestroyCrate(physics, &crate);
    physics->crates.clear();
    if (physics->context != nullptr) QfpContextDestroy(physics->context);
    physics->context = nullptr;
    if (physics->level != nullptr) QfpVolumeDestroy(physics->level);
    physics->level = nullptr;
    physics->world = nullptr;
}

bool LevelPhysicsDropCrate(LevelPhysics* physics, const QfVector3& centre, float half, std::string* error) {
    // Written as !(half > 0), so a NaN size is refused too.
    if (physics->context == nullptr || !(half > 0.0f)) {
        *error = "no physics world, or a crate of no size";
        return false;
    }
    // The cap matches the number of bodies reserved in LevelPhysicsOpen.
    if (physics->crates.size() >= static_cast<size_t>(kLevelPhysicsMaxCrates)) {
        *error = "no room for another crate";
        return false;
    }
    LevelCrate crate;
    crate.half = half;
    if (!MakeCrateClump(&crate, centre, half)) {
        *error = "cannot make the crate's model";
        return false;
    }
    QfpBodyDef* def = QfpBodyDefCreate();
    if (def != nullptr) {
        const QfVector3 extent{half, half, half};
        QfpBoxInit(def->partDef.volume, &extent);
        def->partDef.volume->friction = kCrateFriction;
        def->partDef.volume->restitution = 0.0f;
        // Mass is density × volume, and the volume is (2 × half)³. A half of 0.5 gives 1 m³, so
        // 400.
        QfpPartDefSetMass(&def->partDef, kCrateDensity * 8.0f * half * half * half, 1);
        crate.body = QfpBodyObjCreate(def);
        QfpBodyDefRelease(def);  // the body holds it
    }
    // The crate enters the manager awake and active, so it starts falling at once.
    constexpr std::uint32_t kAwake = qfpMGRADDAWAKE | qfpMGRADDMAYACTIVATE | qfpMGRADDACTIVATE;
    // The links are made in order and stop at the first failure. DestroyCrate then undoes just
    // those made, using its own checks.
    const bool linked = crate.body != nullptr && QfpBodyStdAtomicSetBody(crate.atomic, crate.body) != nullptr &&
                        QfpMgrAddObject(physics->context->manager, &crate.body->object, -1, kAwake) != nullptr &&
                        QfWorldAddClump(physics->world, crate.clump) != nullptr;
    if (!linked) {
        DestroyCrate(physics, &crate);
        *error = "cannot put the crate in the physics world";
        return false;
    }
    // The stored copy carries the crate's body, clump and atomic pointers, and Close destroys them
    // from the vector.
    physics->crates.push_back(crate);
    return true;
}

void LevelPhysicsStep(LevelPhysics* physics, float dt) {
    if (physics->context == nullptr) return;
    // dt is clamped between kLevelPhysicsMinStep and kLevelPhysicsMaxStep, so a stalled frame
    // advances the crates by no more than the largest step.
    QfpPipelineStep(physics->context->pipeline, std::clamp(dt, kLevelPhysicsMinStep, kLevelPhysicsMaxStep));
}

}  // namespace qfview
