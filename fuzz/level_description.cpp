// Fuzz target: the level generator's description reader over arbitrary
// text. A refusal must name its line; what is accepted must write back to
// text that reads to the same records, and must build into sectors whose
// every index stays inside its arrays and every position and texture
// coordinate is finite (or be refused with a reason).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/level_generator/level_description.h"
#include "tools/level_generator/level_file.h"

namespace {

// Keeps a run's face building short; the arena needs about 800.
constexpr size_t kFuzzFaces = 3000;

void Check(const qfscene::BspNode& node, size_t materials) {
    if (!node.leaf) {
        if (!node.left || !node.right) std::abort();
        Check(*node.left, materials);
        Check(*node.right, materials);
        return;
    }
    const qfscene::SectorData& s = node.sector;
    if (s.triangles.size() > 0xFFFF || s.vertices.size() > 0xFFFF) std::abort();
    // Positions and texture coordinates go into the file as they are: none
    // may be infinite or not a number.
    for (const QfVector3& v : s.vertices) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) std::abort();
    }
    for (const auto& set : s.texCoords) {
        for (const QfTexCoords& uv : set) {
            if (!std::isfinite(uv.u) || !std::isfinite(uv.v)) std::abort();
        }
    }
    for (const QfTriangle& t : s.triangles) {
        for (uint16_t v : t.vertIndex) {
            if (v >= s.vertices.size()) std::abort();
        }
        if (size_t(s.materialBase) + t.matIndex >= materials) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qflevel::LevelDescription level;
    std::string error;
    if (!qflevel::ParseLevel(text, &level, &error)) {
        if (error.rfind("line ", 0) != 0) std::abort();
        return 0;
    }
    const std::string written = qflevel::FormatLevel(level);
    qflevel::LevelDescription again;
    if (!qflevel::ParseLevel(written, &again, &error) || qflevel::FormatLevel(again) != written) std::abort();
    qfscene::WorldData world;
    if (qflevel::BuildLevelWorld(level, &world, &error, kFuzzFaces)) {
        Check(world.root, level.materials.size());
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
