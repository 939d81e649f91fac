// The material-effects sub-chunk (0x120) on its own, as the material's
// extension writes it inside the material chunk.
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/effects/material_effects.h"
#include "graphics/plugins/effects/material_effects_internal.h"
#include "tools/scene_writer/scene_writers.h"

namespace qfscene {

bool WriteMaterialEffects(ChunkWriter& out, const QfMaterial* material) {
    const int32_t size = QfMaterialEffectsMaterialStreamGetSize(material, 0, 0);
    if (size < 0) return false;
    out.Begin(qfMATERIALEFFECTSPLUGINID);
    const bool ok = size == 0 || out.Engine([&](QfStream* stream) {
        return QfMaterialEffectsMaterialStreamWrite(stream, size, material, 0, 0) != nullptr;
    });
    out.End();
    return ok && out.ok();
}

}  // namespace qfscene
