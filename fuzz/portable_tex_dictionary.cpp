// Feeds arbitrary bytes to the portable texture dictionary reader (the body
// of a type-35 chunk), with a texture plug-in that reads its own data.
#include <cstddef>
#include <cstdint>

#include "fuzz/picture_fuzz_engine.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/core/textures/texture.h"
#include "graphics/toolkits/portable_tex_dictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = qffuzz::StartEngine(qffuzz::RegisterTexturePlugin);
    if (!started) return 0;
    qffuzz::FuzzStream input(data, size);
    if (!input.stream) return 0;
    QfTexDictionary* current = QfTexDictionaryGetCurrent();
    QfTexDictionary* dictionary = QfPortableTexDictionaryRead(input.stream);
    if (QfTexDictionaryGetCurrent() != current) __builtin_trap();
    if (dictionary) QfTexDictionaryDestroy(dictionary);
    // Every texture and raster was the dictionary's: nothing may outlive it.
    if (QfTestDriverRasterCount() != 0) __builtin_trap();
    return 0;
}
