// Feeds arbitrary bytes to the material chunk reader with the
// material-effects plug-in attached (its sub-chunk 0x120 and the texture
// chunks of its passes); the textures the seeds name are in the current
// dictionary. An accepted material must write, read and write again to the
// same bytes.
#include "fuzz/scene_fuzz.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/effects/material_effects.h"
#include "tools/scene_writer/scene_writers.h"

namespace {

QfMaterial* ReadMaterial(QfStream* stream) { return QfMaterialStreamRead(stream); }
void DestroyMaterial(QfMaterial* material) { QfMaterialDestroy(material); }

int RunOne(const uint8_t* data, size_t size) {
    return scenefuzz::Run(
        data, size, qfCHUNKMATERIAL, ReadMaterial,
        [](QfMaterial* material) {
            scenefuzz::CheckRoundTrip(material, qfCHUNKMATERIAL, qfscene::WriteMaterial, ReadMaterial,
                                      DestroyMaterial);
        },
        DestroyMaterial);
}

// The engine is started by a first, empty input; the dictionary lives as
// long as the process.
bool Prepare() {
    RunOne(nullptr, 0);
    QfTexDictionary* dictionary = QfTexDictionaryCreate();
    if (!dictionary) return false;
    QfTexDictionarySetCurrent(dictionary);
    for (const char* name : {"brick", "bump", "height", "shine", "decal"}) {
        QfTexture* texture = QfTextureCreate(nullptr);
        if (!texture) return false;
        QfTextureSetName(texture, name);
        QfTexDictionaryAddTexture(dictionary, texture);
    }
    QfError none{};
    QfErrorGet(&none);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    if (!ready) return 0;
    return RunOne(data, size);
}
