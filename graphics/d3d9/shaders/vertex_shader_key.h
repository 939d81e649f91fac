#pragma once
// graphics/d3d9/shaders/ holds generated vertex shaders, their keys, constants
// and matrix cache.
//
// Generated vertex shaders: a 4-byte key says what a vertex needs (lights of
// each kind, bone weights, morphing, colours, normals, fog, a texture
// coordinate generation mode); the key becomes assembly text, the text a
// shader, kept in a cache of 256 keys. Each shader comes with the layout of
// the constant registers it reads; the values are the caller's
// (vertex_shader_constants.h).
//
// Fixed registers: c0-c3 world-view-projection (transposed), c4 the ambient
// colour, from c5 the lights; then the material colour, the fog constant and
// the morph weights; then the bones, or the texture-generation registers.
#include <cstdint>

#include "platform/d3d9/d3d9.h"

// Byte 0 bits 0-3 directional lights, 4-7 point lights; byte 1 bits 0-3 spot
// lights, 4-7 texture-coordinate sets; byte 2 bit 0 morphing, bits 1-3 bone
// weights, bit 4 vertex colours, bit 5 normals, bit 6 normalise, bit 7
// material colour; byte 3 bits 0-1 fog (0 none, 1 linear, 2 exponential,
// 3 squared exponential), bits 2-7 texture-coordinate generation mode.
using QfD3D9VertexShaderKey = uint32_t;

namespace qfd3d9key {
inline uint32_t Directional(QfD3D9VertexShaderKey k) { return k & 0xF; }
inline uint32_t Points(QfD3D9VertexShaderKey k) { return (k >> 4) & 0xF; }
inline uint32_t Spots(QfD3D9VertexShaderKey k) { return (k >> 8) & 0xF; }
inline uint32_t TexCoordSets(QfD3D9VertexShaderKey k) { return (k >> 12) & 0xF; }
inline bool Morphing(QfD3D9VertexShaderKey k) { return (k >> 16) & 0x1; }
inline uint32_t BoneWeights(QfD3D9VertexShaderKey k) { return (k >> 17) & 0x7; }
inline bool Colours(QfD3D9VertexShaderKey k) { return (k >> 20) & 0x1; }
inline bool Normals(QfD3D9VertexShaderKey k) { return (k >> 21) & 0x1; }
inline bool Normalise(QfD3D9VertexShaderKey k) { return (k >> 22) & 0x1; }
inline bool MaterialColour(QfD3D9VertexShaderKey k) { return (k >> 23) & 0x1; }
inline uint32_t Fog(QfD3D9VertexShaderKey k) { return (k >> 24) & 0x3; }
inline uint32_t TexGenMode(QfD3D9VertexShaderKey k) { return (k >> 26) & 0x3F; }

// A key from its fields (tests and callers that build keys).
constexpr QfD3D9VertexShaderKey Make(uint32_t directional, uint32_t points, uint32_t spots, uint32_t sets,
                                     bool morph, uint32_t bones, bool colours, bool normals, bool normalise,
                                     bool material, uint32_t fog, uint32_t mode) {
    return (directional & 0xF) | (points & 0xF) << 4 | (spots & 0xF) << 8 | (sets & 0xF) << 12 |
           static_cast<uint32_t>(morph) << 16 | (bones & 0x7) << 17 | static_cast<uint32_t>(colours) << 20 |
           static_cast<uint32_t>(normals) << 21 | static_cast<uint32_t>(normalise) << 22 |
           static_cast<uint32_t>(material) << 23 | (fog & 0x3) << 24 | (mode & 0x3F) << 26;
}
}  // namespace qfd3d9key

constexpr uint8_t qfD3D9NOREGISTER = 0xFF;

// The constant registers a shader reads besides the fixed ones; 0xFF where
// the key uses none. Two words, bytes in this order.
struct QfD3D9VertexShaderLayout {
    uint8_t materialColour;
    uint8_t fog;
    uint8_t textureGeneration;  // the first of the mode's registers
    uint8_t morphWeights;       // x = 1 - t, y = t
    uint8_t firstBone;          // three registers (a 4x3 matrix) per bone
    uint8_t spare[3];
};
static_assert(sizeof(QfD3D9VertexShaderLayout) == 8);

enum QfD3D9VertexShaderProfile : int32_t {
    qfD3D9VSNONE = 0,
    qfD3D9VS11 = 1,
    qfD3D9VS20 = 2,
    qfD3D9VS2X = 3,
};

// What the text depends on besides the key.
struct QfD3D9VertexShaderTarget {
    QfD3D9VertexShaderProfile profile;
    int32_t wFog;              // the device fogs from w (RasterCaps WFOG)
    int32_t usableConstants;   // MaxVertexShaderConst, at most 256
};

// Registers a texture-generation mode reads. Modes 8 and 9 (tangent space)
// read one more than their coordinate rows: the light-vector constants
// (attenuation scale, attenuation bias, packing factor 0.5, floor 0), so that
// they never take light registers for constants.
int32_t QfD3D9TexGenRegisterCount(uint32_t mode);
// 5 + 2 x directional + points in groups + spots in groups + fog + material
// colour + texture generation + morphing; bones not counted.
int32_t QfD3D9VertexShaderConstantCount(QfD3D9VertexShaderKey key);
// The layout of the key's shader on a target.
QfD3D9VertexShaderLayout QfD3D9VertexShaderLayoutGet(QfD3D9VertexShaderKey key, const QfD3D9VertexShaderTarget& target);

// The key's assembly text, NUL-terminated, in a block from QfMalloc that the
// caller frees (QfFree); *length its length. Null when the key cannot be
// drawn by a shader (no profile, more than four bone weights) or memory ran
// out. The text grows as the key needs: 15 lights of each kind fit.
char* QfD3D9VertexShaderText(QfD3D9VertexShaderKey key, const QfD3D9VertexShaderTarget& target, uint32_t* length);

// The cache (256 keys, sorted, least recently used replaced).
int32_t QfD3D9VertexShaderCacheOpen();
void QfD3D9VertexShaderCacheClear();
// The key's shader (generated on a miss; a key that fails is cached as
// none) and its layout. Null when the key has no shader.
IDirect3DVertexShader9* QfD3D9VertexShaderCacheFind(QfD3D9VertexShaderKey key, QfD3D9VertexShaderLayout* layout);
// The pipeline node's get callback; the node is not read.
IDirect3DVertexShader9* QfD3D9VertexShaderGetCallback(void* node, QfD3D9VertexShaderKey key,
                                                      QfD3D9VertexShaderLayout* layout);
// Text, assembly and creation of one key's shader; null on any failure.
IDirect3DVertexShader9* QfD3D9VertexShaderGenerate(QfD3D9VertexShaderKey key, QfD3D9VertexShaderLayout* layout);
// The cache's target (chosen at open from the device caps).
const QfD3D9VertexShaderTarget& QfD3D9VertexShaderCacheTarget();
// Inspection for tests: entries, and the key and stamp of entry i.
int32_t QfD3D9VertexShaderCacheCount();
QfD3D9VertexShaderKey QfD3D9VertexShaderCacheKey(int32_t i);
uint16_t QfD3D9VertexShaderCacheStamp(int32_t i);
