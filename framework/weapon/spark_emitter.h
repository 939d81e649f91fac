// Sparks where a shot landed: a small particle emitter of 8 particles that
// bursts from a point, falls and fades out after 2 s. Two global rings of
// eight emitters are shared by all weapons: gHitSparks (red-orange, hits on
// characters) and gWorldSparks (grey, hits on the level); each impact takes
// the ring's next emitter, the oldest first. The frame loop updates and
// draws them all (UpdateSparks, RenderSparks); the framework's shut-down
// releases them (ReleaseSparks) after every weapon is gone.
#pragma once

#include <cstdint>

#include "graphics/core/maths/vector.h"

struct QfAtomic;
struct QfFrame;
struct QfTexture;

constexpr int kSparkParticles = 8;
constexpr int kSparkRingSize = 8;

class CSparkEmitter {
public:
    static constexpr float kLifetime = 2.0f;          // seconds
    static constexpr float kGravity = -294.0f;        // x scale, per second squared
    static constexpr float kEmissionRate = 960.0f;    // particles per second

    CSparkEmitter() = default;
    virtual ~CSparkEmitter() = default;
    CSparkEmitter(const CSparkEmitter&) = delete;
    CSparkEmitter& operator=(const CSparkEmitter&) = delete;

    // Reads "PARTICLE.PNG" from "MODELS/TEXTURES/" and makes the particle
    // container. 0 after the error message when the picture is missing, 0
    // when the container cannot be made; the emitter then stays idle.
    int Init(float scale, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // Bursts all 8 particles from the point with random velocities (the
    // 15-bit generator); the emitter lives for 2 s from now.
    void Emit(const QfVector3& point);
    void Update(float dt);
    void Render();
    void Release();
    bool IsLive() const { return m_Age > 0.0f && m_Age < kLifetime; }

    struct SParticle {
        QfVector3 position;
        QfVector3 velocity;
    };

    // Fields in order.
    std::uint8_t m_Colour[4] = {223, 0, 0, 192};  // red, green, blue, alpha
    QfAtomic* m_Container = nullptr;
    QfFrame* m_Frame = nullptr;
    QfTexture* m_Texture = nullptr;
    std::int32_t m_LiveCount = 0;
    float m_Accumulator = 0.0f;
    float m_Age = 0.0f;
    float m_Scale = 0.0f;
    SParticle m_Particles[kSparkParticles] = {};
};

// The two rings and their positions (the emitter the next impact uses).
extern CSparkEmitter* gHitSparks[kSparkRingSize];
extern CSparkEmitter* gWorldSparks[kSparkRingSize];
extern int gHitSparkRing;
extern int gWorldSparkRing;

// Fills the empty slots of both rings (each new emitter fired once at the
// origin); the first weapon's Init calls it.
void CreateSparks(float scale);
// Emits from the ring's next emitter and moves the ring on (7 wraps to 0).
void EmitHitSparks(const QfVector3& point);
void EmitWorldSparks(const QfVector3& point);
void UpdateSparks(float dt);
void RenderSparks();
// Releases and deletes every emitter of both rings (shut-down).
void ReleaseSparks();
