#include "framework/teleporters/teleporter.h"

#include <cmath>
#include <cstdint>

#include "framework/characters/character.h"
#include "graphics/core/driver/render_state.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/images/image_format.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/particles/particle_container.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/shared/skel/win/skeleton.h"

static_assert(kTeleporterArrivals == kMaxCharacters);

namespace {

// Positions and colours per particle, constant texture coordinates, one
// array per property.
constexpr std::uint32_t kContainerFlags = 0x10080003u;
// Additive blending: one times the source plus one times what is there.
constexpr std::int32_t kBlendOne = 2;
constexpr float kParticleSize = 0.05f;

void SetRenderState(std::int32_t state, std::intptr_t value) {
    if (QfRenderStateSetFunction set = QfEngine->deviceBlock.renderStateSet) set(state, reinterpret_cast<void*>(value));
}

QfMaterial* ContainerMaterial(QfAtomic* atomic) {
    QfGeometry* geometry = QfAtomicGetGeometry(atomic);
    if (geometry == nullptr || QfMaterialListGetNumMaterials(&geometry->matList) == 0) return nullptr;
    return QfMaterialListGetMaterial(&geometry->matList, 0);
}

float DistanceSquared(const QfVector3& a, const QfVector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Where the character stands (its frame's position); false without a frame.
bool CharacterPosition(CCharacter* character, QfVector3* position) {
    QfFrame* frame = character->GetFrame();
    if (frame == nullptr) return false;
    *position = QfFrameGetMatrix(frame)->pos;
    return true;
}

}  // namespace

int CTeleporter::Setup() {
    if (char* path = SkelMakeNativePath("MODELS/TEXTURES/")) {
        QfImageSetPath(path);
        SkelFreeNativePath(path);
    }
    m_Texture = QfTextureRead("particle.png", nullptr);
    if (m_Texture == nullptr) return 0;
    m_Container = QfParticleContainerCreate(kTeleporterParticles, kContainerFlags, 0);
    m_Frame = m_Container != nullptr ? QfFrameCreate() : nullptr;
    if (m_Frame == nullptr) {
        if (m_Container != nullptr) QfAtomicDestroy(m_Container);
        m_Container = nullptr;
        QfTextureDestroy(m_Texture);
        m_Texture = nullptr;
        return 0;
    }
    // The particles' positions are world positions: the frame stays at the
    // origin.
    const QfVector3 origin{0.0f, 0.0f, 0.0f};
    QfFrameTranslate(m_Frame, &origin, qfCOMBINEREPLACE);
    QfAtomicSetFrame(m_Container, m_Frame);
    QfFrameMarkDirty(m_Frame);
    QfParticleContainerData* data = QfParticleContainerGetData(m_Container);
    QfParticleContainerSetActiveCount(m_Container, data->maxCount);
    data->vertexAlpha = 1;
    data->srcBlend = kBlendOne;
    data->destBlend = kBlendOne;
    if (QfMaterial* material = ContainerMaterial(m_Container)) QfMaterialSetTexture(material, m_Texture);
    data->constTexCoords[0] = 0.0f;
    data->constTexCoords[1] = 0.0f;
    data->constTexCoords[2] = 1.0f;
    data->constTexCoords[3] = 1.0f;
    data->constSize = QfVector2{kParticleSize, kParticleSize};
    data->changedSet |= qfPARTICLETEXCOORDS2 | qfPARTICLESIZE;
    return 1;
}

bool CTeleporter::StartElement(const char*, const char** attributes) {
    return ReadPointAttributes("Teleporter", attributes, 0, "p1", &m_P1) &&
           ReadPointAttributes("Teleporter", attributes, 3, "p2", &m_P2);
}

void CTeleporter::Update(float timeStep) {
    AnimateParticles(timeStep);
    TeleportCharacters();
}

void CTeleporter::AnimateParticles(float dt) {
    if (m_FirstAnimation) {
        for (int i = 0; i < kTeleporterParticles; ++i) {
            m_Particles[i] = QfVector3{m_P1.x, m_P1.y + kHelixSpacing * static_cast<float>(i), m_P1.z};
        }
        m_FirstAnimation = false;
    }
    QfParticleArray positions{};
    QfParticleArray colours{};
    if (m_Container != nullptr) {
        QfParticleContainerLock(m_Container, &positions, qfPARTICLEPOSITION, qfPARTICLELOCKWRITE);
        QfParticleContainerLock(m_Container, &colours, qfPARTICLECOLOR, qfPARTICLELOCKWRITE);
    }
    for (int i = 0; i < kTeleporterParticles; ++i) {
        QfVector3& p = m_Particles[i];
        p.y += kHelixRise * dt;
        const float a = (p.y - m_P1.y) * kHelixTurn;
        // Odd and even particles climb on opposite sides of the axis.
        const float side = (i % 2 == 1) ? 1.0f : -1.0f;
        p.x = m_P1.x + side * kHelixRadius * std::cos(a);
        p.z = m_P1.z + side * kHelixRadius * std::sin(a);
        if (p.y > m_P1.y + kHelixHeight) p.y = m_P1.y;
        if (colours.data != nullptr) {
            auto* colour = static_cast<std::uint8_t*>(colours.data) + i * colours.stride;
            for (int c = 0; c < 4; ++c) colour[c] = m_Colour[c];
        }
        if (positions.data != nullptr) {
            *reinterpret_cast<QfVector3*>(static_cast<char*>(positions.data) + i * positions.stride) = p;
        }
    }
    if (m_Container != nullptr) QfParticleContainerUnlock(m_Container);
}

bool CTeleporter::JustArrived(const CCharacter* character) const {
    for (int i = 0; i < m_ArrivedCount; ++i) {
        if (m_Arrived[i] == character) return true;
    }
    return false;
}

void CTeleporter::TeleportCharacters() {
    const float reach = kTeleportRadius * kTeleportRadius;
    // Characters that have left the entry's reach may be sent again.
    int kept = 0;
    for (int i = 0; i < m_ArrivedCount; ++i) {
        const CCharacter* arrived = m_Arrived[i];
        bool stillNear = false;
        for (CCharacter* c : gCharacters) {
            QfVector3 at{};
            if (c == arrived && CharacterPosition(c, &at)) stillNear = DistanceSquared(at, m_P1) < reach;
        }
        if (stillNear) m_Arrived[kept++] = arrived;
    }
    m_ArrivedCount = kept;

    const bool exitInReach = DistanceSquared(m_P2, m_P1) < reach;
    for (CCharacter* c : gCharacters) {
        QfVector3 at{};
        if (c == nullptr || !CharacterPosition(c, &at) || !(DistanceSquared(at, m_P1) < reach)) continue;
        if (JustArrived(c)) continue;
        c->SetPosition(&m_P2);
        if (exitInReach && m_ArrivedCount < kTeleporterArrivals) {
            m_Arrived[m_ArrivedCount++] = c;
        }
    }
}

void CTeleporter::Render() {
    if (m_Container == nullptr) return;
    SetRenderState(qfRSZTESTENABLE, 1);
    SetRenderState(qfRSZWRITEENABLE, 0);
    QfAtomicRender(m_Container);
    SetRenderState(qfRSZWRITEENABLE, 1);
}

int CTeleporter::Release() {
    if (m_Container != nullptr) QfAtomicDestroy(m_Container);
    if (m_Frame != nullptr) QfFrameDestroy(m_Frame);
    if (m_Texture != nullptr) QfTextureDestroy(m_Texture);
    m_Container = nullptr;
    m_Frame = nullptr;
    m_Texture = nullptr;
    return 1;
}
