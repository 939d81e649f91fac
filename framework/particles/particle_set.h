// framework/particles/ holds the framework's glowing particle sets: one
// particle container drawn in world coordinates, a picture on every
// particle, a colour per particle and one size for all. The weapons' sparks
// and the teleporters' helix are both made, filled and drawn this way.
//
// The caller owns what these functions make: the picture, the container
// and its frame, and gives them back (DestroyParticleContainer, then
// QfTextureDestroy) before the engine stops.
#pragma once

#include <cstdint>

#include "graphics/core/maths/vector.h"
#include "graphics/plugins/particles/particle_container.h"

struct QfAtomic;
struct QfFrame;
struct QfTexture;

// Engine blend values for a set's source and destination factors.
constexpr std::int32_t kParticleBlendOne = 2;
constexpr std::int32_t kParticleBlendSourceAlpha = 5;
constexpr std::int32_t kParticleBlendInverseSourceAlpha = 6;

// The picture file read from "MODELS/TEXTURES/" (the image path is set to
// that folder first, as every reader of pictures does); null when missing.
QfTexture* ReadParticlePicture(const char* file);

// A container of count particles (positions and colours in arrays of
// their own, constant texture coordinates over the whole picture, every
// particle size x size, blended srcBlend/destBlend) with the picture as
// its material's texture. Its new frame stands at place: the particles'
// positions are world positions, the frame only places the container's
// bounding sphere. Null, with nothing made, when the container or the
// frame cannot be made; *frame receives the frame.
QfAtomic* CreateParticleContainer(QfTexture* picture, std::int32_t count, const QfVector3& place,
                                  std::int32_t srcBlend, std::int32_t destBlend, float size, QfFrame** frame);

// Draws the container with the depth test on and depth writes off, then
// turns depth writes back on.
void RenderParticleContainer(QfAtomic* container);

// Destroys the container, then its frame; both become null.
void DestroyParticleContainer(QfAtomic** container, QfFrame** frame);

// Writes particles' positions and colours between one lock of both arrays
// (made by the constructor) and their unlock (by the destructor). Without
// a container it writes nothing.
class CParticleWriter {
public:
    explicit CParticleWriter(QfAtomic* container);
    ~CParticleWriter();
    CParticleWriter(const CParticleWriter&) = delete;
    CParticleWriter& operator=(const CParticleWriter&) = delete;

    // Particle i (below the container's count) at position in colour
    // (red, green, blue, alpha).
    void Write(std::int32_t i, const QfVector3& position, const std::uint8_t colour[4]);

private:
    QfAtomic* m_Container;
    QfParticleArray m_Positions{};
    QfParticleArray m_Colours{};
};
