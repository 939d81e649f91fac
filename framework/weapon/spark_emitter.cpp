/*
 * Runs the spark bursts and the two shared emitter rings. An emitter's Init makes its texture and
 * particle container. Emit puts all particles at a point with random velocities and starts a 2 s
 * life. Update lets them fall, writes them to the container and releases them gradually through an
 * accumulator. Render draws only while the emitter is live. The free functions fill the rings,
 * pick the next emitter of a ring for each impact, and update, draw and release every emitter.
 */
#include "framework/weapon/spark_emitter.h"

#include <cstdint>

#include "framework/application/framework_globals.h"
#include "framework/particles/particle_set.h"
#include "graphics/core/textures/texture.h"
#include "platform/crt/rand.h"

// The slots stay null until CreateSparks fills them.
CSparkEmitter* gHitSparks[kSparkRingSize] = {};
CSparkEmitter* gWorldSparks[kSparkRingSize] = {};
int gHitSparkRing = 0;
int gWorldSparkRing = 0;

namespace {

// Each emitter whose Init cannot read the picture shows this.
constexpr char kTextureMissing[] = "Texture file 'PARTICLE.PNG' not found\nPlease check your data";

// A random velocity component: -1 .. 0.99 in steps of 0.01.
float Spread() { return static_cast<float>(qfcrt::rand() % 200 - 100) * 0.01f; }

void Emit(CSparkEmitter** ring, int* position, const QfVector3& point) {
    // An empty slot emits nothing, but the position still moves on, taken modulo kSparkRingSize.
    if (ring[*position] != nullptr) ring[*position]->Emit(point);
    *position = (*position + 1) % kSparkRingSize;
}

}  // namespace

int CSparkEmitter::Init(float scale, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    m_Scale = scale;
    m_Texture = ReadParticlePicture("PARTICLE.PNG");
    if (m_Texture == nullptr) {
        ShowErrorMessage(kTextureMissing);
        return 0;
    }
    // The particles are drawn in world coordinates: the frame only places
    // the container's bounding sphere.
    m_Container = CreateParticleContainer(m_Texture, kSparkParticles, QfVector3{150.0f, 30.97f, -776.0f},
                                          kParticleBlendSourceAlpha, kParticleBlendInverseSourceAlpha, 1.4f * scale,
                                          &m_Frame);
    // On failure the colour stays the default; alpha always stays 192.
    if (m_Container == nullptr) return 0;
    m_Colour[0] = red;
    m_Colour[1] = green;
    m_Colour[2] = blue;
    return 1;
}

void CSparkEmitter::Emit(const QfVector3& point) {
    for (SParticle& p : m_Particles) {
        p.position = point;
        const float x = Spread() * 80.0f * m_Scale;
        // The vertical component is biased upward by 20. With scale 0.01, x and z fall in
        // -0.8..0.792 and y in -1.3..1.685.
        const float y = (Spread() * 150.0f + 20.0f) * m_Scale;
        const float z = Spread() * 80.0f * m_Scale;
        p.velocity = QfVector3{x, y, z};
    }
    // Restarted at zero so the particles appear over the following updates through the
    // accumulator.
    m_LiveCount = 0;
    m_Accumulator = 0.0f;
    // Just above zero, so IsLive turns true; an emitter never fired keeps age 0 and stays idle.
    m_Age = 0.001f;
}

void CSparkEmitter::Update(float dt) {
    if (m_Container == nullptr || !IsLive()) return;
    {
        CParticleWriter writer(m_Container);
        for (int i = 0; i < m_LiveCount && i < kSparkParticles; ++i) {
            SParticle& p = m_Particles[i];
            // The gravity scales with the emitter: at scale 0.01 it is -2.94 per second squared.
            p.velocity.y += dt * kGravity * m_Scale;
            p.position = QfVector3{p.position.x + dt * p.velocity.x, p.position.y + dt * p.velocity.y,
                                   p.position.z + dt * p.velocity.z};
            writer.Write(i, p.position, m_Colour);
        }
    }
    // 960 per second: dt 0.005 gives 4.8, so 4 particles are live; a 1/60 s step gives 16, capped
    // at all 8.
    m_Accumulator += kEmissionRate * dt;
    // Compared before the conversion: a step that is not a number or huge
    // must not reach it.
    if (m_Accumulator < static_cast<float>(kSparkParticles)) {
        m_LiveCount = m_Accumulator > 0.0f ? static_cast<int>(m_Accumulator) : 0;
    } else {
        m_LiveCount = kSparkParticles;
    }
    // Once the age reaches 2 s, IsLive is false and Update and Render skip the emitter until the
    // next Emit.
    m_Age += dt;
}

void CSparkEmitter::Render() {
    if (IsLive()) RenderParticleContainer(m_Container);
}

void CSparkEmitter::Release() {
    DestroyParticleContainer(&m_Container, &m_Frame);
    // The texture goes after the container that uses it.
    if (m_Texture != nullptr) QfTextureDestroy(m_Texture);
    m_Texture = nullptr;
}

void CreateSparks(float scale) {
    for (int i = 0; i < kSparkRingSize; ++i) {
        if (gHitSparks[i] == nullptr) {
            gHitSparks[i] = new CSparkEmitter;
            // Init's result is not checked; an emitter that failed stays in its slot.
            gHitSparks[i]->Init(scale, 224, 16, 16);
            // Each new emitter is live for its first 2 s, at the origin.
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
        // Deleting a null slot does nothing, so empty slots are fine here.
        delete e;
        e = nullptr;
    }
    for (CSparkEmitter*& e : gWorldSparks) {
        if (e != nullptr) e->Release();
        delete e;
        e = nullptr;
    }
    // Both positions restart at zero, so rings made again start at slot 0.
    gHitSparkRing = 0;
    gWorldSparkRing = 0;
}
