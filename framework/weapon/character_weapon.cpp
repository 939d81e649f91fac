/*
 * Gives a character a rifle. Init places the muzzle-flash model in the world and makes sure the
 * shared spark rings exist. Each Update counts the fire interval while the trigger is on and calls
 * Fire, which takes a free tracer from the pool, works out the start and direction, settles the
 * hit against the characters first and the level second, arms the tracer up to the impact and sets
 * off sparks. UpdateFlash then either puts the flash on the hand bone or parks it far below.
 * RenderBullets draws the tracers that are still in flight.
 */
#include "framework/weapon/character_weapon.h"

#include <cmath>

#include "framework/characters/character.h"
#include "framework/application/framework_globals.h"
#include "framework/models/model.h"
#include "framework/weapon/spark_emitter.h"
#include "framework/world/game_world.h"
#include "graphics/core/frames/frame.h"
#include "physics/context/dyn.h"
#include "physics/context/mgr.h"
#include "physics/context/obj.h"

namespace {

constexpr char kFlashFile[] = "MODELS/FIRE.QFM";
constexpr float kSparkScale = 0.01f;
// Where a detached (first-person) shot starts above the feet.
constexpr float kEyeHeight = 1.4f;
// The speed of the push: the direction passed in is normalised, so the body moves at 2 units per
// second along the shot.
constexpr float kPush = 2.0f;

float Dot(const QfVector3& a, const QfVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
QfVector3 Add(const QfVector3& a, const QfVector3& b) { return QfVector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
QfVector3 Sub(const QfVector3& a, const QfVector3& b) { return QfVector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
QfVector3 Scaled(const QfVector3& a, float s) { return QfVector3{a.x * s, a.y * s, a.z * s}; }
// A zero vector comes back unchanged, so there is no division by zero.
QfVector3 Normalised(const QfVector3& v) {
    const float length = std::sqrt(Dot(v, v));
    return length > 0.0f ? Scaled(v, 1.0f / length) : v;
}

// False when the character has no frame; otherwise it gives the frame's modelling position, which
// Fire treats as the feet.
bool PositionOf(CCharacter* character, QfVector3* position) {
    QfFrame* frame = character->GetFrame();
    if (frame == nullptr) return false;
    *position = frame->modelling.pos;
    return true;
}

// The physics object a shot hit starts moving along the shot.
void PushBody(QfpObj* body, const QfVector3& direction) {
    if (body == nullptr || body->manager == nullptr || body->partCount == 0) return;
    // A body with no dynamics part yet is activated and woken so that it gets one; if it still has
    // none, it is left alone.
    if (body->parts[0].dyn == nullptr) {
        QfpMgrActivateObject(body->manager, body);
        QfpMgrSetObjectAwake(body->manager, body, 1);
    }
    QfpDyn* dyn = body->parts[0].dyn;
    if (dyn == nullptr) return;
    // Replaces the body's linear velocity rather than adding to it.
    dyn->manager->dynArrays.velocity.data[dyn->index].linear.v = Scaled(direction, kPush);
}

}  // namespace

int CCharacterWeapon::Init(CCharacter* owner) {
    m_Owner = owner;
    m_FlashModel = new CModel;
    m_FlashModel->Load(kFlashFile);
    // A starting place only: UpdateFlash either copies the hand matrix over it or parks the model
    // on every update.
    const QfVector3 place{13.0f, 1.0f, 1.97f};
    m_FlashModel->SetPosition(&place);
    m_FlashModel->SetScale(1.0f);
    if (gWorld != nullptr) gWorld->AddModel(m_FlashModel);
    // Only fills empty ring slots, so later weapons share the emitters the first one made.
    CreateSparks(kSparkScale);
    return 1;
}

void CCharacterWeapon::SetAim(int mode, const QfVector3* target) {
    m_AimMode = mode;
    if (target != nullptr) m_AimTarget = *target;
}

bool CCharacterWeapon::GetMuzzleFrame(QfVector3* position, QfVector3* up, QfVector3* at, QfVector3* right) {
    const QfMatrix* hand = m_Owner != nullptr ? m_Owner->GetBoneMatrix(kHandNode) : nullptr;
    if (hand == nullptr) return false;
    // Normalising strips any scale from the bone matrix axes.
    const QfVector3 r = Normalised(hand->right);
    const QfVector3 u = Normalised(hand->up);
    const QfVector3 a = Normalised(hand->at);
    if (right != nullptr) *right = r;
    if (up != nullptr) *up = u;
    if (at != nullptr) *at = a;
    if (position != nullptr) *position = Add(Add(Add(hand->pos, Scaled(u, 0.05f)), Scaled(a, 0.11f)), Scaled(r, 0.6f));
    return true;
}

void CCharacterWeapon::Fire() {
    CBullet* bullet = nullptr;
    for (CBullet& b : m_Bullets) {
        if (!b.m_InFlight) {
            bullet = &b;
            break;
        }
    }
    // With all 32 tracers in flight, the whole shot is skipped, hit test included.
    if (bullet == nullptr) return;
    QfVector3 start;
    QfVector3 up;
    QfVector3 at;
    QfVector3 barrel;
    if (!GetMuzzleFrame(&start, &up, &at, &barrel)) return;
    // Detached, the start moves to eye height above the feet, but the direction still comes from
    // the barrel or the aim.
    if (!m_Attached) {
        QfVector3 feet;
        if (!PositionOf(m_Owner, &feet)) return;
        start = Add(feet, QfVector3{0.0f, kEyeHeight, 0.0f});
    }
    QfVector3 direction = barrel;
    // Attached, an aimed shot is fired only when the target lies within the kAimCosine cone around
    // the barrel. m_CanFire also gates the flash. A target exactly at the start keeps the barrel
    // direction and leaves m_CanFire as it was.
    if (m_AimMode == 1) {
        const QfVector3 d = Sub(m_AimTarget, start);
        if (Dot(d, d) > 0.0f) {
            const QfVector3 unit = Normalised(d);
            m_CanFire = Dot(barrel, unit) > kAimCosine || !m_Attached;
            if (!m_CanFire) return;
            direction = unit;
        }
    } else {
        m_CanFire = true;
    }
    const QfVector3 end = Add(start, Scaled(direction, kRange));
    const QfVector3 line = Sub(end, start);
    const float lineSquared = Dot(line, line);
    CCharacter* hit = nullptr;
    // Above any clamped t, which is at most 1, so the first character within reach is taken.
    float best = 2.0f;
    for (int i = 0; i < gCharacterCount; ++i) {
        CCharacter* c = gCharacters[i];
        QfVector3 position;
        if (c == m_Owner || c->m_Dead || !PositionOf(c, &position)) continue;
        const QfVector3 target = Add(position, QfVector3{0.0f, 1.0f, 0.0f});
        // t places the closest point of the segment, clamped to 0..1. Example: start at the
        // origin, line (30,0,0), target (15,0,0.5): t = 450/900 = 0.5, offset 0.5 < 0.85, so it is
        // a hit at distance 15.
        float t = Dot(Sub(target, start), line) / lineSquared;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        const QfVector3 offset = Sub(target, Add(start, Scaled(line, t)));
        if (std::sqrt(Dot(offset, offset)) < kHitRadius && t < best) {
            best = t;
            hit = c;
        }
    }
    float distance = kRange;
    bool world = false;
    CModel* model = nullptr;
    // Characters come first: the level is asked only when no character was found.
    if (hit != nullptr) {
        hit->TakeHit();
        distance = best * kRange;
    } else if (gWorld != nullptr) {
        float fraction = 1.0f;
        if (gWorld->IntersectSegment(start, end, true, &fraction, nullptr, &model)) {
            distance = fraction * kRange;
            world = true;
        }
    }
    // The tracer's range is the impact distance, so it stops where the shot landed.
    bullet->Init(start, at, direction, up, distance);
    const QfVector3 impact = Add(start, Scaled(direction, distance));
    if (hit != nullptr) {
        EmitHitSparks(impact);
    } else if (world) {
        EmitWorldSparks(impact);
        // A push happens only when the level query named a model.
        if (model != nullptr) PushBody(model->m_PhysicsBody, direction);
    }
}

void CCharacterWeapon::UpdateFlash(float dt) {
    const QfMatrix* hand = m_Owner != nullptr ? m_Owner->GetBoneMatrix(kHandNode) : nullptr;
    if (m_Attached && m_CanFire && m_Trigger && hand != nullptr) {
        m_FlashTimer += 10.0f * dt;
        // Shown during the first quarter of every 0.1 s.
        if (std::ceil(m_FlashTimer) - m_FlashTimer >= 0.75f) {
            if (QfFrame* frame = m_FlashModel->GetFrame()) {
                frame->modelling = *hand;
                // Marked dirty so the engine picks up the copied matrix.
                QfFrameMarkDirty(frame);
            }
            return;
        }
    }
    // The flash is parked 1000 units down rather than taken out of the world.
    const QfVector3 away{0.0f, -1000.0f, 0.0f};
    m_FlashModel->SetPosition(&away);
}

void CCharacterWeapon::Update(float dt) {
    // Without a flash model (before Init or after Release), nothing moves, tracers included.
    if (m_FlashModel == nullptr) return;
    if (m_Trigger) {
        m_FireTimer += dt;
        // The remainder past the interval is dropped and at most one shot fires per update.
        // Example: dt 0.1 fires on every second update, so once per 0.2 s.
        if (m_FireTimer > kFireInterval) {
            m_FireTimer = 0.0f;
            Fire();
        }
    }
    UpdateFlash(dt);
    for (CBullet& b : m_Bullets) {
        if (b.m_InFlight) b.Update(dt);
    }
}

void CCharacterWeapon::RenderBullets() {
    if (m_Owner == nullptr) return;
    for (CBullet& b : m_Bullets) {
        if (b.m_InFlight) b.Render();
    }
}

void CCharacterWeapon::Release() {
    if (m_FlashModel != nullptr) {
        // Leaves the world before it is unloaded and deleted.
        if (gWorld != nullptr) gWorld->RemoveModel(m_FlashModel);
        m_FlashModel->Unload();
        delete m_FlashModel;
        m_FlashModel = nullptr;
    }
}
