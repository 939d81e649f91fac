// The game world's calls on the physics engine.
#include "framework/world/world_physics.h"

#include <algorithm>

#include "framework/physics/physics_bridge.h"
#include "framework/world/game_world.h"
#include "physics/body/body_obj.h"
#include "physics/context/context.h"
#include "physics/pipeline/pipeline.h"
#include "physics/pipeline/pipeline_step.h"
#include "physics/volume/volume.h"


QfpContext* CWorldPhysics::CreateContext(const CPhysicsSettings& s) {
    QfpContextSettings settings{};
    QfpContextSettingsInit(&settings);
    // If the body reservation fails, null is returned before any context exists, so there is
    // nothing to free.
    if (QfpBodyObjReserve(&settings, s.m_MaxRegisteredBodies, s.m_MaxActiveBodies) == nullptr) return nullptr;
    QfpContextSettingsSetNumJoints(&settings, s.m_MaxJoints);
    // Room for the triangles of every world file and of the dynamic
    // collision triangles.
    settings.words[qfpSETTINGSSTATICS] = std::max(settings.words[qfpSETTINGSSTATICS], kMaxWorlds + 1);
    const QfpBoundingBox box{{s.m_Box[0], s.m_Box[1], s.m_Box[2]}, 0, {s.m_Box[3], s.m_Box[4], s.m_Box[5]}, 0};
    // Scale 1.0 with the box from m_Box, whose first three values form one corner and last three
    // the other.
    QfpContext* context = QfpContextCreate(&settings, 1.0f, &box);
    if (context == nullptr) return nullptr;
    const QfVector3 gravity{s.m_Gravity[0], s.m_Gravity[1], s.m_Gravity[2]};
    // Gravity is set on the pipeline after creation; the settings do not carry it.
    QfpPipelineSetGravity(context->pipeline, &gravity);
    return context;
}

QfpVolume* CWorldPhysics::AddTriangleList(QfpContext* context, QfWorld* world, QfpTrilistCallback callback,
                                          float friction) {
    if (context == nullptr) return nullptr;
    // Given a graphics world, the list covers that world's triangles; otherwise it takes its
    // triangles from the callback.
    QfpVolume* volume = QfpTrilistCreate(world, world != nullptr ? qfpTRILISTWORLD : qfpTRILISTNONE);
    if (volume == nullptr) return nullptr;
    if (callback != nullptr) QfpTrilistSetTriangleCallback(volume, callback);
    volume->friction = friction;
    // A volume the context refuses is destroyed here, so the caller gets null and nothing stays
    // allocated.
    if (QfpContextAddStaticVolume(context, volume, nullptr) == nullptr) {
        QfpVolumeDestroy(volume);
        return nullptr;
    }
    return volume;
}

void CWorldPhysics::RemoveTriangleList(QfpContext* context, QfpVolume* volume) {
    if (volume == nullptr) return;
    // With no context, the volume is still destroyed.
    if (context != nullptr) QfpContextRemoveStaticVolume(context, volume);
    QfpVolumeDestroy(volume);
}

void CWorldPhysics::Step(QfpContext* context, float timeStep) {
    // A missing context makes the step a no-op.
    if (context != nullptr) QfpPipelineStep(context->pipeline, timeStep);
}

void CWorldPhysics::Destroy(QfpContext* context) {
    if (context == nullptr) return;
    // The contents are destroyed before the context that holds them.
    DestroyPhysicsContents(context);
    QfpContextDestroy(context);
}
