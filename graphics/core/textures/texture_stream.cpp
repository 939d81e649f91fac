// The texture chunk: a struct word (filter and addressing), the name and
// mask string chunks and the texture plug-ins' extension chunk.
#include "graphics/core/textures/texture_stream.h"

#include <climits>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/images/image_format.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/core/streams/string_stream.h"
#include "graphics/core/textures/texture.h"
#include "graphics/core/textures/texture_module.h"

namespace {

// Header bytes of the struct, name, mask and extension chunks, and the word.
constexpr int32_t fixedBytes = 4 * static_cast<int32_t>(qfCHUNKHEADERSIZE) + 4;

// Holds the module's two mipmap flags so a chunk read can set them for its texture and then give
// the caller's values back.
struct MipmapSettings {
    int32_t mipmapping;
    int32_t autoMipmapping;
};

MipmapSettings Save() { return {QfTextureGetMipmapping(), QfTextureGetAutoMipmapping()}; }

void Restore(const MipmapSettings& saved) {
    QfTextureSetMipmapping(saved.mipmapping);
    QfTextureSetAutoMipmapping(saved.autoMipmapping);
}

// True for the mip filters 3 to 6 in the low byte: 0x1104 is true, 0x1102 false.
bool UsesMipLevels(uint32_t word) {
    const uint32_t filter = word & 0xFF;
    return filter >= qfFILTERMIPNEAREST && filter <= qfFILTERLINEARMIPLINEAR;
}

}  // namespace

int32_t QfTextureStreamReadWord(QfStream* stream, int32_t pluginId, uint32_t* word) {
    // Every chunk that is not a struct chunk is skipped by its length; a failed header read or
    // skip answers 0 without recording an error.
    for (;;) {
        uint32_t type = 0, length = 0, version = 0;
        if (!QfStreamReadChunkHeader(stream, &type, &length, &version, nullptr)) return 0;
        if (type != qfCHUNKSTRUCT) {
            if (!QfStreamSkip(stream, length)) return 0;
            continue;
        }
        if (!QfChunkVersionSupported(version)) {
            QfErrorRecord(pluginId, QfErrorMakeCode(qfERRCHUNKVERSION, "Texture version %x", version));
            return 0;
        }
        uint8_t bytes[4];
        if (length < sizeof bytes) {
            QfErrorRecord(pluginId, QfErrorMakeCode(qfERRSTREAMREAD, "Texture struct of %u bytes", length));
            return 0;
        }
        if (!QfStreamRead32(stream, bytes, sizeof bytes)) return 0;
        // Only the first word has meaning.
        if (length > sizeof bytes && !QfStreamSkip(stream, length - sizeof bytes)) return 0;
        *word = QfReadLittleEndian32(bytes);
        // A zero V nibble takes the U mode: 0x0104 becomes 0x1104, while 0x2104 stays as it is.
        if ((*word & 0xF000) == 0) *word |= (*word & 0x0F00) << 4;
        return 1;
    }
}

int32_t QfTextureStreamReadNames(QfStream* stream, char* name, char* mask) {
    // The mask is read only after the name read succeeded, and both must succeed for the answer to
    // be 1.
    return QfStringStreamRead(name, qfTEXTURECHUNKNAMECAPACITY, stream) &&
                   QfStringStreamRead(mask, qfTEXTURECHUNKNAMECAPACITY, stream)
               ? 1
               : 0;
}

// The sum is made in 64 bits, so a total past INT32_MAX answers -1 instead of wrapping; a negative
// extension size also answers -1.
int32_t QfTextureStreamGetSize(const QfTexture* texture) {
    const int32_t extensions = QfPluginRegistryGetExtensionsSize(&QfTextureRegistry, texture);
    if (extensions < 0) return -1;
    const int64_t size = int64_t{fixedBytes} + QfStringStreamGetSize(texture->name) +
                         QfStringStreamGetSize(texture->mask) + extensions;
    return size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

const QfTexture* QfTextureStreamWrite(const QfTexture* texture, QfStream* stream) {
    // The size is checked before any byte is written, so an oversized chunk leaves the stream
    // untouched.
    const int32_t size = QfTextureStreamGetSize(texture);
    if (size < 0) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRSTREAMWRITE, "Texture chunk too large"));
        return nullptr;
    }
    uint32_t word = QfTextureGetFilterAddressing(texture);
    // Bit 16 is set only when a raster exists and its format lacks the automatic-mipmap bit; a
    // texture without a raster writes the plain word.
    if (texture->raster && !(texture->raster->format & qfRASTERFORMATBYTEAUTOMIPMAP)) {
        word |= qfTEXTURECHUNKNOAUTOMIPMAP;
    }
    const auto signedWord = static_cast<int32_t>(word);
    // The chain stops at the first failed write and answers null.
    if (!QfStreamWriteChunkHeader(stream, qfCHUNKTEXTURE, static_cast<uint32_t>(size), qfENGINEVERSION,
                                  qfENGINEBUILD) ||
        !QfStreamWriteChunkHeader(stream, qfCHUNKSTRUCT, 4, qfENGINEVERSION, qfENGINEBUILD) ||
        !QfStreamWriteInt32(stream, &signedWord, 4) || !QfStringStreamWrite(texture->name, stream) ||
        !QfStringStreamWrite(texture->mask, stream) ||
        !QfPluginRegistryWriteExtensions(&QfTextureRegistry, stream, texture)) {
        return nullptr;
    }
    return texture;
}

QfTexture* QfTextureStreamRead(QfStream* stream) {
    uint32_t word = 0;
    if (!QfTextureStreamReadWord(stream, 0, &word)) return nullptr;
    const MipmapSettings saved = Save();
    // Both flags are set before the texture is loaded, so the read hooks run with them: 0x1104
    // sets both to 1, 0x11104 sets mipmapping only and 0x1102 sets neither.
    QfTextureSetMipmapping(UsesMipLevels(word) ? 1 : 0);
    QfTextureSetAutoMipmapping(UsesMipLevels(word) && !(word & qfTEXTURECHUNKNOAUTOMIPMAP) ? 1 : 0);
    char name[qfTEXTURECHUNKNAMECAPACITY];
    char mask[qfTEXTURECHUNKNAMECAPACITY];
    if (!QfTextureStreamReadNames(stream, name, mask)) {
        Restore(saved);
        return nullptr;
    }
    // Names come from the file: one that climbs out of the search path or
    // names a place of its own would load whatever picture lies there.
    if (!QfPathStaysInside(name) || !QfPathStaysInside(mask)) {
        Restore(saved);
        // The name is reported when it is the one outside the search path; otherwise the mask is
        // reported.
        const char* refused = QfPathStaysInside(name) ? mask : name;
        constexpr const char* kOutside = "texture \"%s\" refused: it names a place outside the search path";
        QfErrorWarn(0, QfErrorMakeCode(qfERRBADARGUMENT, kOutside, refused));
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, kOutside, refused));
        // Extensions are the last part of the chunk, so skipping them leaves the stream past this
        // texture even though it is refused.
        QfPluginRegistrySkipExtensions(&QfTextureRegistry, stream);
        return nullptr;
    }
    QfTexture* texture = QfTextureRead(name, mask);
    Restore(saved);
    if (!texture) {
        QfPluginRegistrySkipExtensions(&QfTextureRegistry, stream);
        return nullptr;
    }
    // A count above 1 means the find hook gave back a loaded texture with an added reference; its
    // filter, addressing and plug-in data stay as they are.
    if (texture->refCount > 1) {
        // Already loaded: its plug-in data stands.
        if (!QfPluginRegistrySkipExtensions(&QfTextureRegistry, stream)) {
            // Drops only the reference this read added.
            QfTextureDestroy(texture);
            return nullptr;
        }
        return texture;
    }
    // Only the low 16 bits are stored, because bit 16 is a chunk flag and not an addressing mode.
    QfTextureSetFilterAddressing(texture, word & 0xFFFF);
    if (!QfPluginRegistryReadExtensions(&QfTextureRegistry, stream, texture)) {
        // Drops the single reference; at count 1 that frees the texture, unlinks it from its
        // dictionary and destroys its raster.
        QfTextureDestroy(texture);
        return nullptr;
    }
    return texture;
}
