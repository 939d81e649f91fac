// Feeds arbitrary bytes to the texture chunk reader: a run of texture chunks
// read one after another into a fresh current dictionary (found names gain
// references), with a read hook that makes textures and a texture plug-in
// that reads its own data; then the dictionary is destroyed.
#include <cstddef>
#include <cstdint>

#include "fuzz/picture_fuzz_engine.h"
#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/core/textures/texture.h"
#include "graphics/core/textures/texture_module.h"

namespace {

QfTexture* ReadHook(const char* name, const char* mask) {
    QfTexture* texture = QfTextureCreate(QfRasterCreate(2, 2, 32, qfRASTERTYPETEXTURE));
    if (!texture) return nullptr;
    QfTextureSetName(texture, name);
    QfTextureSetMaskName(texture, mask);
    return texture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = qffuzz::StartEngine(qffuzz::RegisterTexturePlugin);
    if (!started) return 0;
    QfTextureModuleData()->readHook = ReadHook;
    qffuzz::FuzzStream input(data, size);
    if (!input.stream) return 0;
    QfTexDictionary* previous = QfTexDictionaryGetCurrent();
    QfTexDictionary* dictionary = QfTexDictionaryCreate();
    if (!dictionary) return 0;
    QfTexDictionarySetCurrent(dictionary);
    for (int i = 0; i < 16; ++i) {
        if (!QfStreamFindChunk(input.stream, qfCHUNKTEXTURE, nullptr, nullptr)) break;
        QfTexture* texture = QfTextureStreamRead(input.stream);
        if (!texture) break;
        // A found texture gained a reference the dictionary does not hold.
        if (texture->refCount > 1) QfTextureDestroy(texture);
    }
    QfTexDictionarySetCurrent(previous);
    QfTexDictionaryDestroy(dictionary);
    // A reference left behind would keep a texture and its raster alive.
    if (QfTestDriverRasterCount() != 0) __builtin_trap();
    return 0;
}
