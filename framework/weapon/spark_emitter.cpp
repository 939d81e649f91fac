#include "framework/weapon/spark_emitter.h"

#include <cstdint>

#include "framework/framework_globals.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/images/image_format.h"
#include "graphics/core/driver/render_state.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/particles/particle_container.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "platform/crt/rand.h"

CSparkEmitter* gHitSparks[kSparkRingSize] = {};
CSparkEmitter* gWorldSparks[kSparkRingSize] = {};
int gHitSparkRing = 0;
int gWorldSparkRing = 0;

namespace {

constexpr char kTextureMissing[] = "Texture file 'PARTICLE.PNG' not found\nPlease check your data";
// Positions and colours per particle, constant texture coordinates, one
// array per property.
constexpr std::uint32_t kContainerFlags = 0x10080003u;
constexpr std::int32_t kBlendSourceAlpha = 5;
constexpr std::int32_t kBlendInverseSourceAlpha = 6;

void SetRenderState(std::int32_t state, std::intptr_t value) {
    if (QfRenderStateSetFunction set = QfEngine->deviceBlock.renderStateSet) {
        set(state, reinterpret_cast<void*>(value));
    }
}

// A random velocity component: -1 .. 0.99 in steps of 0.01.
float Spread() { return static_cast<float>(qfcrt::rand() % 200 - 100) * 0.01f; }

QfMaterial* ContainerMaterial(QfAtomic* atomic) {
    QfGeometry* geometry = QfAtomicGetGeometry(atomic);
    if (geometry == nullptr || QfMaterialListGetNumMaterials(&geometry->matList) == 0) return nullptr;
    return QfMaterialListGetMaterial(&geometry->matList, 0);
}

void Emit(CSparkEmitter** ring, int* position, const QfVector3& point) {
    if (ring[*position] != nullptr) ring[*position]->Emit(point);
    *position = (*position + 1) % kSparkRingSize;
}

}  // namespace

int CSparkEmitter::Init(float scale, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    m_Scale = scale;
    // Every reader sets the picture folder right before it reads.
    if (char* path = SkelMakeNativePath("MODELS/TEXTURES/")) {
        QfImageSetPath(path);
        SkelFreeNativePath(path);
    }
    m_Texture = QfTextureRead("PARTICLE.PNG", nullptr);
    if (m_Texture == nullptr) {
        ShowErrorMessage(kTextureMissing);
        return 0;
    }
    m_Container = QfParticleContainerCreate(kSparkParticles, kContainerFlags, 0);
    if (m_Container == nullptr) return 0;
    m_Frame = QfFrameCreate();
    if (m_Frame == nullptr) {
        QfAtomicDestroy(m_Container);
        m_Container = nullptr;
        return 0;
    }
    // The particles are drawn in world coordinates: the frame only places
    // the container's bounding sphere.
    const QfVector3 place{150.0f, 30.97f, -776.0f};
    QfFrameTranslate(m_Frame, &place, qfCOMBINEREPLACE);
    QfAtomicSetFrame(m_Container, m_Frame);
    QfParticleContainerData* data = QfParticleContainerGetData(m_Container);
    QfParticleContainerSetActiveCount(m_Container, data->maxCount);
    data->vertexAlpha = 1;
    data->srcBlend = kBlendSourceAlpha;
    data->destBlend = kBlendInverseSourceAlpha;
    if (QfMaterial* material = ContainerMaterial(m_Container)) QfMaterialSetTexture(material, m_Texture);
    data->constTexCoords[0] = 0.0f;
    data->constTexCoords[1] = 0.0f;
    data->constTexCoords[2] = 1.0f;
    data->constTexCoords[3] = 1.0f;
    data->constSize = QfVector2{1.4f * scale, 1.4f * scale};
    data->changedSet |= qfPARTICLETEXCOORDS2 | qfPARTICLESIZE;
    m_Colour[0] = red;
    m_Colour[1] = green;
    m_Colour[2] = blue;
    return 1;
}

void CSparkEmitter::Emit(const QfVector3& point) {
    for (SParticle& p : m_Particles) {
        p.position = point;
        const float x = Spread() * 80.0f * m_Scale;
        const float y = (Spread() * 150.0f + 20.0f) * m_Scale;
        const float z = Spread() * 80.0f * m_Scale;
        p.velocity = QfVector3{x, y, z};
    }
    m_LiveCount = 0;
    m_Accumulator = 0.0f;
    m_Age = 0.001f;
}

void CSparkEmitter::Update(float dt) {
    if (m_Container == nullptr || !IsLive()) return;
    QfParticleArray positions{};
    QfParticleArray colours{};
    QfParticleContainerLock(m_Container, &positions, qfPARTICLEPOSITION, qfPARTICLELOCKWRITE);
    QfParticleContainerLock(m_Container, &colours, qfPARTICLECOLOR, qfPARTICLELOCKWRITE);
    for (int i = 0; i < m_LiveCount && i < kSparkParticles; ++i) {
        SParticle& p = m_Particles[i];
        p.velocity.y += dt * kGravity * m_Scale;
        p.position = QfVector3{p.position.x + dt * p.velocity.x, p.position.y + dt * p.velocity.y,
                               p.position.z + dt * p.velocity.z};
        if (colours.data != nullptr) {
            auto* colour = reinterpret_cast<std::uint8_t*>(static_cast<char*>(colours.data) + i * colours.stride);
            for (int c = 0; c < 4; ++c) colour[c] = m_Colour[c];
        }
        if (positions.data != nullptr) {
            *reinterpret_cast<QfVector3*>(static_cast<char*>(positions.data) + i * positions.stride) = p.position;
        }
    }
    QfParticleContainerUnlock(m_Container);
    m_Accumulator += kEmissionRate * dt;
    // Compared before the conversion: a step that is not a number or huge
    // must not reach it.
    if (m_Accumulator < static_cast<float>(kSparkParticles)) {
        m_LiveCount = m_Accumulator > 0.0f ? static_cast<int>(m_Accumulator) : 0;
    } else {
        m_LiveCount = kSparkParticles;
    }
    m_Age += dt;
}

void CSparkEmitter::Render() {
    if (m_Container == nullptr || !IsLive()) return;
    SetRenderState(qfRSZTESTENABLE, 1);
    SetRenderState(qfRSZWRITEENABLE, 0);
    QfAtomicRender(m_Container);
    SetRenderState(qfRSZWRITEENABLE, 1);
}

void CSparkEmitter::Release() {
    if (m_Container != nullptr && m_Frame != nullptr) {
        QfAtomicDestroy(m_Container);
        QfFrameDestroy(m_Frame);
        m_Container = nullptr;
        m_Frame = nullptr;
    }
    if (m_Texture != nullptr) QfTextureDestroy(m_Texture);
    m_Texture = nullptr;
}

void CreateSparks(float scale) {
    for (int i = 0; i < kSparkRingSize; ++i) {
        if (gHitSparks[i] == nullptr) {
            gHitSparks[i] = new CSparkEmitter;
            gHitSparks[i]->Init(scale, 224, 16, 16);
            gHitSparks[i]->Emit(QfVector3{0, 0, 0});
        }
        if (gWorldSparks[i] == nullptr) {
            gWorldSparks[i] = new CSparkEmitter;
            gWorldSparks[i]->Init(scale, 144, 144, 144);
            gWorldSparks[i]->Emit(QfVector3{0, 0, 0});
        }
    }
}

void EmitHitSparks(const QfVector3& point) { Emit(gHitSparks, &gHitSparkRing, point); }

void EmitWorldSparks(const QfVector3& point) { Emit(gWorldSparks, &gWorldSparkRing, point); }

void UpdateSparks(float dt) {
    for (CSparkEmitter* e : gHitSparks) {
        if (e != nullptr) e->Update(dt);
    }
    for (CSparkEmitter* e : gWorldSparks) {
        if (e != nullptr) e->Update(dt);
    }
}

void RenderSparks() {
    for (CSparkEmitter* e : gHitSparks) {
        if (e != nullptr) e->Render();
    }
    for (CSparkEmitter* e : gWorldSparks) {
        if (e != nullptr) e->Render();
    }
}

void ReleaseSparks() {
    for (CSparkEmitter*& e : gHitSparks) {
        if (e != nullptr) e->Release();
        delete e;
        e = nullptr;
    }
    for (CSparkEmitter*& e : gWorldSparks) {
        if (e != nullptr) e->Release();
        delete e;
        e = nullptr;
    }
    gHitSparkRing = 0;
    gWorldSparkRing = 0;
}
