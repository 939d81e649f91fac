// Constant-register layout of generated vertex shaders.
#include <algorithm>

#include "graphics/d3d9/shaders/vertex_shader_key.h"
#include "graphics/d3d9/shaders/vertex_shader_registers.h"

using namespace qfd3d9key;

namespace {

// Rounds a light count up to whole groups of four, one group per range register: 5 lights give 2
// groups, 4 give 1 and 0 give 0.
int32_t Groups(uint32_t lights) { return static_cast<int32_t>((lights + 3) / 4); }

}  // namespace

// Modes not listed here (0, 4, 5 and 12 to 63) read no texture-generation registers. A mode's
// registers sit one after another from the layout's textureGeneration.
int32_t QfD3D9TexGenRegisterCount(uint32_t mode) {
    switch (mode) {
        case 1:
        case 2:
        case 6:
        case 7: return 2;
        case 3:
        case 10: return 4;
        case 11: return 6;
        case 8: return 1;  // the light-vector constants only
        case 9: return 3;  // two coordinate rows and the light-vector constants
        default: return 0;
    }
}

// Each directional light takes 2 registers. Each point group takes one range register plus 2 per
// light, and each spot group one plus 4 per light. Example: 3 directional, 5 point, linear fog
// gives 5 + 6 + (2 + 10) + 1 = 24.
int32_t QfD3D9VertexShaderConstantCount(QfD3D9VertexShaderKey key) {
    const auto p = Points(key), s = Spots(key);
    return 5 + 2 * static_cast<int32_t>(Directional(key)) + (p ? Groups(p) + 2 * static_cast<int32_t>(p) : 0) +
           (s ? Groups(s) + 4 * static_cast<int32_t>(s) : 0) + (Fog(key) ? 1 : 0) + (MaterialColour(key) ? 1 : 0) +
           QfD3D9TexGenRegisterCount(TexGenMode(key)) + (Morphing(key) ? 1 : 0);
}

// Places registers in this order: lights, material colour, fog (only without w fog), morph
// weights, then bones. Example without bones: 1 directional light, material colour and mode 1 give
// material 7 and texture generation 8.
QfD3D9VertexShaderRegisters QfD3D9VertexShaderRegistersGet(QfD3D9VertexShaderKey key,
                                                           const QfD3D9VertexShaderTarget& target) {
    QfD3D9VertexShaderRegisters r{};
    const auto p = Points(key), s = Spots(key);
    r.firstDirectional = 5;
    r.firstPointGroup = 5 + 2 * static_cast<int32_t>(Directional(key));
    r.firstSpotGroup = r.firstPointGroup + (p ? Groups(p) + 2 * static_cast<int32_t>(p) : 0);
    int32_t next = r.firstSpotGroup + (s ? Groups(s) + 4 * static_cast<int32_t>(s) : 0);
    r.materialColour = MaterialColour(key) ? next++ : -1;
    r.fog = Fog(key) && !target.wFog ? next++ : -1;
    r.morph = Morphing(key) ? next++ : -1;
    r.firstBone = BoneWeights(key) ? next : -1;
    const int32_t texGen = QfD3D9TexGenRegisterCount(TexGenMode(key));
    if (texGen == 0) {
        r.textureGeneration = -1;
    } else {
        // With bones at the top of the constant space, but never starting at
        // 255: the layout's byte could not name it (0xFF says none).
        r.textureGeneration = BoneWeights(key) ? std::min(target.usableConstants - texGen, 254) : next;
    }
    return r;
}

QfD3D9VertexShaderLayout QfD3D9VertexShaderLayoutGet(QfD3D9VertexShaderKey key, const QfD3D9VertexShaderTarget& target) {
    const QfD3D9VertexShaderRegisters r = QfD3D9VertexShaderRegistersGet(key, target);
    // Any register outside 0 to 254, including -1 for unused, is narrowed to qfD3D9NOREGISTER.
    auto byte = [](int32_t reg) { return reg < 0 || reg > 254 ? qfD3D9NOREGISTER : static_cast<uint8_t>(reg); };
    QfD3D9VertexShaderLayout layout{};
    layout.materialColour = byte(r.materialColour);
    layout.fog = byte(r.fog);
    layout.textureGeneration = byte(r.textureGeneration);
    layout.morphWeights = byte(r.morph);
    layout.firstBone = byte(r.firstBone);
    layout.spare[0] = layout.spare[1] = layout.spare[2] = qfD3D9NOREGISTER;
    return layout;
}
