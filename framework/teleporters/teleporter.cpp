/*
 * Runs a teleporter: a two-stranded helix of additive particles climbs over the entry point p1,
 * and each frame any character within kTeleportRadius of p1 is moved to p2. Setup must succeed
 * before Update and Render, because both use the particle container it makes. A short list of
 * characters just sent stops one whose exit still lies within the entry's reach from being sent
 * again every frame until it walks away.
 */
#include "framework/teleporters/teleporter.h"

#include <cmath>
#include <cstdint>

#include "framework/characters/character.h"
#include "framework/particles/particle_set.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/textures/texture.h"

// The arrival list can hold every character at once.
static_assert(kTeleporterArrivals == kMaxCharacters);

namespace {

// Each particle is a square of this side.
constexpr float kParticleSize = 0.05f;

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
    m_Texture = ReadParticlePicture("particle.png");
    if (m_Texture == nullptr) return 0;
    // Additive blending: the helix glows over what is behind it. The
    // particles' positions are world positions: the frame stays at the
    // origin.
    m_Container = CreateParticleContainer(m_Texture, kTeleporterParticles, QfVector3{0.0f, 0.0f, 0.0f},
                                          kParticleBlendOne, kParticleBlendOne, kParticleSize, &m_Frame);
    // Without the container the texture is freed too, so a failed Setup leaves neither behind.
    if (m_Container == nullptr) {
        QfTextureDestroy(m_Texture);
        m_Texture = nullptr;
        return 0;
    }
    return 1;
}

bool CTeleporter::StartElement(const char*, const char** attributes) {
    // p1 takes attributes 0 to 2 and p2 attributes 3 to 5; p2 is not read when p1 fails.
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
            // On the first call only, the particles start stacked up the axis, kHelixSpacing
            // apart.
            m_Particles[i] = QfVector3{m_P1.x, m_P1.y + kHelixSpacing * static_cast<float>(i), m_P1.z};
        }
        m_FirstAnimation = false;
    }
    CParticleWriter writer(m_Container);
    for (int i = 0; i < kTeleporterParticles; ++i) {
        QfVector3& p = m_Particles[i];
        p.y += kHelixRise * dt;
        // The angle follows the particle's height above p1, so each particle rises along a fixed
        // helix.
        const float a = (p.y - m_P1.y) * kHelixTurn;
        // Odd and even particles climb on opposite sides of the axis.
        const float side = (i % 2 == 1) ? 1.0f : -1.0f;
        p.x = m_P1.x + side * kHelixRadius * std::cos(a);
        p.z = m_P1.z + side * kHelixRadius * std::sin(a);
        // Past kHelixHeight, a particle drops back to the entry's height and climbs again.
        if (p.y > m_P1.y + kHelixHeight) p.y = m_P1.y;
        writer.Write(i, p, m_Colour);
    }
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
    // The list is compacted in place and in order; a character no longer in gCharacters, or
    // without a frame, is dropped.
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

    // Only an exit within the entry's reach needs the list; otherwise the sent character already
    // stands outside it.
    const bool exitInReach = DistanceSquared(m_P2, m_P1) < reach;
    for (CCharacter* c : gCharacters) {
        QfVector3 at{};
        // The test is strict: a character exactly at the radius is not sent.
        if (c == nullptr || !CharacterPosition(c, &at) || !(DistanceSquared(at, m_P1) < reach)) continue;
        if (JustArrived(c)) continue;
        c->SetPosition(&m_P2);
        if (exitInReach && m_ArrivedCount < kTeleporterArrivals) {
            m_Arrived[m_ArrivedCount++] = c;
        }
    }
}

void CTeleporter::Render() { RenderParticleContainer(m_Container); }

int CTeleporter::Release() {
    DestroyParticleContainer(&m_Container, &m_Frame);
    // The pointer is cleared so that a second Release does not destroy the texture again.
    if (m_Texture != nullptr) QfTextureDestroy(m_Texture);
    m_Texture = nullptr;
    return 1;
}
