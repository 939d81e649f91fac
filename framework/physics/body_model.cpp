#include "framework/physics/body_model.h"

#include "framework/application/framework_globals.h"
#include "framework/models/model.h"
#include "framework/world/game_world.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "physics/body/body_obj.h"
#include "physics/body/body_std.h"
#include "physics/context/context.h"
#include "physics/context/mgr.h"

namespace {

// Awake, may be activated, activated now; any free slot.
constexpr std::uint32_t kAddFlags = 7;
constexpr std::int32_t kAnySlot = -1;
constexpr char kNoJointRoom[] =
    "Too many physics joints.\nPlease increase 'max' in the 'Joints' section of your XML file";
constexpr char kNoRoom[] =
    "Too many physics objects.\nPlease increase 'maxRegistered' in the 'PhysicsGlobalSettings' section of your XML "
    "file";

}  // namespace

CModel* CreateBodyModel(const char* name, const char* clumpFile, QfpBodyObj* body, bool rayTestTarget) {
    QfpContext* context = gWorld != nullptr ? gWorld->GetPhysicsContext() : nullptr;
    CModel* model = context != nullptr ? new CModel() : nullptr;
    QfAtomic* atomic = nullptr;
    QfFrame* frame = nullptr;
    if (model != nullptr) {
        model->SetName(name);
        if (model->Load(clumpFile)) {
            model->SetScale(1.0f);
            model->m_RayTestTarget = rayTestTarget ? 1 : 0;
            atomic = model->GetFirstAtomic();
            frame = atomic != nullptr ? QfFrameCreate() : nullptr;
        }
    }
    if (frame == nullptr) {
        if (model != nullptr) {
            model->Unload();
            delete model;
        }
        QfpBodyObjDestroy(body);
        return nullptr;
    }
    // The clump's own frames hang below the new one, so that the clump
    // still owns (and destroys) every frame it was read with.
    if (QfFrame* old = QfClumpGetFrame(model->GetClump())) QfFrameAddChild(frame, old);
    QfAtomicSetFrame(atomic, frame);
    QfClumpSetFrame(model->GetClump(), frame);
    QfpBodyStdAtomicSetBody(atomic, body);
    model->m_PhysicsBody = &body->object;
    gWorld->AddModel(model);
    if (QfpMgrAddObject(QfpContextGetMgr(context), &body->object, kAnySlot, kAddFlags) == nullptr) {
        // Every slot of the physics world is taken: a body outside it would
        // neither move nor ever be destroyed with the world's contents. One
        // full table, one message: the bodies after the first go silently.
        ShowNoBodyRoom();
        gWorld->RemoveModel(model);
        QfpBodyObjDestroy(body);
        model->Unload();
        delete model;
        return nullptr;
    }
    return model;
}

void ShowNoBodyRoom() {
    if (gWorld != nullptr && gWorld->FirstBodyWithoutRoom()) ShowErrorMessage(kNoRoom);
}

void ShowNoJointRoom() { ShowErrorMessage(kNoJointRoom); }
