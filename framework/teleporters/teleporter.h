// A teleporter: a rising double helix of 50 glowing particles at its entry
// point, and every character that comes within kTeleportRadius of the entry
// is moved to the exit point.
//
// A character put down at an exit that lies within reach of the entry would
// be sent again on every frame; a teleporter therefore sends a character
// only after it has been seen outside the entry's reach since it last
// arrived there.
#pragma once

#include <cstdint>

#include "framework/world/gameplay_object.h"
#include "graphics/core/maths/vector.h"

class CCharacter;
struct QfAtomic;
struct QfFrame;
struct QfTexture;

constexpr int kTeleporterParticles = 50;
// As many characters as gCharacters holds.
constexpr int kTeleporterArrivals = 256;
constexpr float kTeleportRadius = 1.0f;
// The helix: radius, rise per second, height before the particles start at
// the bottom again, turn per unit of height (radians) and the particles'
// first spacing.
constexpr float kHelixRadius = 0.5f;
constexpr float kHelixRise = 0.4f;
constexpr float kHelixHeight = 2.0f;
constexpr float kHelixTurn = 5.0f;
constexpr float kHelixSpacing = 0.04f;

class CTeleporter : public CGameplayObject {
public:
    CTeleporter() = default;
    CTeleporter(const CTeleporter&) = delete;
    CTeleporter& operator=(const CTeleporter&) = delete;

    // Reads "particle.png" from "MODELS/TEXTURES/" and makes the particle
    // container: 1, or 0 with nothing made when the picture is missing (no
    // message: the teleporter then only teleports).
    int Setup();
    // "Teleporter": p1x..p1z, p2x..p2z by position.
    bool StartElement(const char* name, const char** attributes) override;
    // AnimateParticles, then TeleportCharacters.
    void Update(float timeStep) override;
    // Moves the helix (kept even without a container).
    void AnimateParticles(float timeStep);
    void TeleportCharacters();
    void Render() override;
    int Release() override;

    const QfVector3& GetParticle(int i) const { return m_Particles[i]; }
    bool HasContainer() const { return m_Container != nullptr; }

    // Fields, in order.
    QfVector3 m_P1 = {0.0f, 0.0f, 0.0f};  // entry
    QfVector3 m_P2 = {0.0f, 0.0f, 0.0f};  // exit
    bool m_FirstAnimation = true;
    QfTexture* m_Texture = nullptr;
    std::uint8_t m_Colour[4] = {255, 255, 255, 255};
    QfAtomic* m_Container = nullptr;
    QfFrame* m_Frame = nullptr;
    QfVector3 m_Particles[kTeleporterParticles] = {};

    // Bookkeeping past the fields above: the characters put down at the
    // exit that have not yet left the entry's reach.
    const CCharacter* m_Arrived[kTeleporterArrivals] = {};
    int m_ArrivedCount = 0;

private:
    bool JustArrived(const CCharacter* character) const;
};
