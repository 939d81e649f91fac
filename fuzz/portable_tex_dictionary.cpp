// Feeds arbitrary bytes to the portable texture dictionary reader (the body
// of a type-35 chunk), with a texture plug-in that reads its own data.
#include <cstddef>
#include <cstdint>

#include "fuzz/picture_fuzz_engine.h"
#include "graphics/core/plugin_registry.h"
#include "graphics/core/stream_words.h"
#include "graphics/core/tex_dictionary.h"
#include "graphics/core/texture.h"
#include "graphics/toolkits/portable_tex_dictionary.h"

namespace {

QfStream* PluginRead(QfStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    uint8_t bytes[4];
    if (length < 4 || !QfStreamRead32(stream, bytes, 4)) return nullptr;
    *QfPluginExtension<uint32_t>(object, offset) = QfReadLittleEndian32(bytes);
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = qffuzz::StartEngine([] {
        QfPluginRegistryAddPlugin(&QfTextureRegistry, 4, 0x7A1, QfPluginExtensionZero, nullptr, nullptr);
        QfPluginRegistryAddStream(&QfTextureRegistry, 0x7A1, PluginRead, nullptr, nullptr);
    });
    if (!started) return 0;
    qffuzz::FuzzStream input(data, size);
    if (!input.stream) return 0;
    QfTexDictionary* current = QfTexDictionaryGetCurrent();
    QfTexDictionary* dictionary = QfPortableTexDictionaryRead(input.stream);
    if (QfTexDictionaryGetCurrent() != current) __builtin_trap();
    if (dictionary) QfTexDictionaryDestroy(dictionary);
    return 0;
}
