// Reading portable texture dictionaries: per entry, the level images become
// one raster of the driver's choice (resampled when the driver asks for
// another size), and a texture on it.
#include "graphics/toolkits/portable_tex_dictionary.h"

#include <cstring>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/images/image.h"
#include "graphics/core/images/image_resample.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/core/textures/texture.h"
#include "graphics/core/textures/texture_stream.h"

namespace {

constexpr uint32_t levelArrayHint = QfMemoryHint(qfMEMHINTTEMPORARY, qfPORTABLETEXDICTIONARYID);
// Layout A's fixed part: the texture name and mask name from byte 0, then the level count at byte
// 64 and the filter and addressing word at byte 68.
constexpr size_t layoutAFixedBytes = 72;

// The caller stops only on stopped; read and skipped both go on to the next entry.
enum class Outcome {
    read,
    skipped,  // failed, with the stream at the end of the entry
    stopped,  // failed inside the entry: nothing after it can be trusted
};

// Owns the level images and their array; count is set before any image is read and unread entries
// stay null, so Release frees a half-read set.
struct Levels {
    QfImage** images = nullptr;
    int32_t count = 0;

    void Release() {
        for (int32_t i = 0; i < count; ++i) {
            if (images[i]) QfImageDestroy(images[i]);
        }
        QfFree(images);
        images = nullptr;
        count = 0;
    }
};

// Where an entry stands: its place, counted from 1, among the count the
// dictionary's header gives.
struct EntryPlace {
    uint32_t number;
    uint32_t count;
};

bool ReadLevelCount(const uint8_t* bytes, EntryPlace place, int32_t* n) {
    const uint32_t stored = QfReadLittleEndian32(bytes);
    // Zero passes here; each entry reader decides what a zero count means.
    if (stored > static_cast<uint32_t>(qfPORTABLETEXDICTIONARYMAXLEVELS)) {
        // Bytes of another kind (a name) read as the count give a huge one.
        QfErrorRecord(qfPORTABLETEXDICTIONARYID,
                      QfErrorMakeCode(qfERRBADARGUMENT, "texture %u of %u: its level count %u is more than %d",
                                      place.number, place.count, stored, qfPORTABLETEXDICTIONARYMAXLEVELS));
        return false;
    }
    *n = static_cast<int32_t>(stored);
    return true;
}

// One image chunk, read within its own length so that the stream ends up
// after it whatever the image body held.
QfImage* ReadLevel(QfStream* stream) {
    uint32_t length = 0;
    if (!QfStreamFindChunk(stream, qfCHUNKIMAGE, &length, nullptr)) return nullptr;
    const uint64_t start = stream->offset;
    QfImage* image = QfImageStreamRead(stream);
    if (!image) return nullptr;
    const uint64_t used = stream->offset - start;
    // An image that read past its chunk is an error; one that read less is skipped forward, so
    // length 100 with 80 used skips 20. A skip that fails is the same error.
    if (used > length || (used < length && !QfStreamSkip(stream, static_cast<size_t>(length - used)))) {
        QfErrorRecord(qfPORTABLETEXDICTIONARYID, QfErrorMakeCode(qfERRSTREAMREAD, "Image runs past its chunk"));
        QfImageDestroy(image);
        return nullptr;
    }
    if (!(image->flags & qfIMAGEGAMMACORRECTED) && !QfImageApplyGamma(image)) {
        QfImageDestroy(image);
        return nullptr;
    }
    return image;
}

bool ReadLevels(QfStream* stream, int32_t n, Levels* levels) {
    // No array for zero levels: both entry readers check n before MakeRaster, which reads
    // images[0].
    if (n == 0) return true;
    levels->images = static_cast<QfImage**>(QfCalloc(static_cast<size_t>(n), sizeof(QfImage*), levelArrayHint));
    if (!levels->images) {
        QfErrorRecord(qfPORTABLETEXDICTIONARYID, QfErrorMakeCode(qfERRNOMEMORY, "No level array"));
        return false;
    }
    levels->count = n;
    for (int32_t j = 0; j < n; ++j) {
        levels->images[j] = ReadLevel(stream);
        // Stops at the first level that fails; the levels read so far stay in levels for Release.
        if (!levels->images[j]) return false;
    }
    return true;
}

// Two or more stored levels give a mipmapped raster filled from them; a single level gives a plain
// raster under nearest or linear filtering, and automatic mipmaps under any other filter mode.
int32_t RasterWord(int32_t n, uint32_t filterMode) {
    if (n >= 2) return qfRASTERTYPETEXTURE | qfRASTERFORMATMIPMAP;
    if (filterMode == qfFILTERNEAREST || filterMode == qfFILTERLINEAR) return qfRASTERTYPETEXTURE;
    return qfRASTERTYPETEXTURE | qfRASTERFORMATMIPMAP | qfRASTERFORMATAUTOMIPMAP;
}

int32_t Smaller(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t AtLeastOne(int32_t value) { return value > 0 ? value : 1; }

// Replaces each level the raster has by the image resampled to its size.
bool ResampleLevels(Levels* levels, int32_t width, int32_t height, int32_t rasterLevels) {
    // Level j gets the raster's size halved j times, never below 1: 256 x 64 at level 7 is 2 x 1.
    // Stored levels past the raster's count are neither resampled nor written.
    for (int32_t j = 0; j < Smaller(levels->count, rasterLevels); ++j) {
        QfImage* resampled =
            QfImageCreateResampled(levels->images[j], AtLeastOne(width >> j), AtLeastOne(height >> j));
        if (!resampled) return false;
        QfImageDestroy(levels->images[j]);
        levels->images[j] = resampled;
    }
    return true;
}

bool WriteLevels(QfRaster* raster, Levels* levels, int32_t rasterLevels) {
    const uint8_t savedFormat = raster->format;
    // With two or more stored levels the automatic-mipmap bit is cleared while they are written,
    // and the saved format is put back whatever the outcome.
    if (levels->count >= 2) raster->format &= static_cast<uint8_t>(~qfRASTERFORMATBYTEAUTOMIPMAP);
    bool ok = true;
    for (int32_t j = 0; ok && j < Smaller(levels->count, rasterLevels); ++j) {
        if (!QfRasterLock(raster, static_cast<uint8_t>(j), qfRASTERLOCKWRITE)) {
            ok = false;
            break;
        }
        ok = QfRasterSetFromImage(raster, levels->images[j]) != nullptr;
        QfRasterUnlock(raster);
    }
    raster->format = savedFormat;
    return ok;
}

// The raster of the driver's choice for the levels, written; null on failure.
QfRaster* MakeRaster(Levels* levels, uint32_t filterMode) {
    // Needs at least one level; the driver picks the size, depth and format for the first one.
    const int32_t word = RasterWord(levels->count, filterMode);
    QfImage* first = levels->images[0];
    int32_t width = 0, height = 0, depth = 0, format = 0;
    if (!QfImageFindRasterFormat(first, word, &width, &height, &depth, &format)) return nullptr;
    QfRaster* raster = QfRasterCreate(width, height, depth, word | format);
    if (!raster) return nullptr;
    const bool resize = raster->width != first->width || raster->height != first->height;
    if (resize && depth == 8) {
        // Resampled levels are 32-bit: no palettised raster for them.
        QfRasterDestroy(raster);
        // Keeps the rest of the word, drops the pixel format and palette bits, and asks for 8888,
        // then 1555.
        const int32_t kept = (word | format) & ~(qfRASTERFORMATPIXELFORMATMASK | qfRASTERFORMATPAL8 | qfRASTERFORMATPAL4);
        raster = QfRasterCreate(width, height, 32, kept | qfRASTERFORMAT8888);
        if (!raster) raster = QfRasterCreate(width, height, 16, kept | qfRASTERFORMAT1555);
        if (!raster) return nullptr;
    }
    const int32_t rasterLevels = QfRasterGetNumLevels(raster);
    // A raster reporting no levels fails too; on any failure the raster is destroyed and the
    // levels stay with the caller to release.
    if (rasterLevels < 1 || (resize && !ResampleLevels(levels, raster->width, raster->height, rasterLevels)) ||
        !WriteLevels(raster, levels, rasterLevels)) {
        QfRasterDestroy(raster);
        return nullptr;
    }
    return raster;
}

// The mode given for this axis, else the other axis's, else wrap: own 0 with other 3 gives 3; both
// 0 give wrap.
uint8_t AddressMode(uint32_t own, uint32_t other) {
    if (own) return static_cast<uint8_t>(own);
    return static_cast<uint8_t>(other ? other : qfTEXTUREADDRESSWRAP);
}

void CopyStoredName(char* out, const uint8_t* stored) {
    // Stored names need not be terminated.
    std::memcpy(out, stored, qfTEXTURENAMELENGTH);
    out[qfTEXTURENAMELENGTH] = '\0';
}

Outcome ReadEntryA(QfStream* stream, EntryPlace place, QfTexDictionary* dictionary) {
    uint8_t fixed[layoutAFixedBytes];
    // A short fixed part, a bad level count or a failed level leaves the stream somewhere inside
    // the entry, so reading stops.
    if (QfStreamRead(stream, fixed, sizeof fixed) != sizeof fixed) return Outcome::stopped;
    int32_t n = 0;
    if (!ReadLevelCount(fixed + 64, place, &n)) return Outcome::stopped;
    const uint32_t word = QfReadLittleEndian32(fixed + 68);
    Levels levels;
    if (!ReadLevels(stream, n, &levels)) {
        levels.Release();
        return Outcome::stopped;
    }
    // No levels: nothing to make, and the stream is already past the entry.
    if (n == 0) return Outcome::skipped;
    QfRaster* raster = MakeRaster(&levels, word & 0xFF);
    levels.Release();
    // From here the stream is past the entry, so a failure only leaves this texture out.
    if (!raster) return Outcome::skipped;
    QfTexture* texture = QfTextureCreate(raster);
    if (!texture) {
        QfRasterDestroy(raster);
        return Outcome::skipped;
    }
    char name[qfTEXTURENAMELENGTH + 1];
    CopyStoredName(name, fixed);
    QfTextureSetName(texture, name);
    CopyStoredName(name, fixed + qfTEXTURENAMELENGTH);
    QfTextureSetMaskName(texture, name);
    // u comes from bits 8-11 and v from bits 12-15, stored as u in the low nibble and v in the
    // high, the split SetTexture in the stroke code reads: word 0x3002 gives filter 2, u 3 (taken
    // from v), v 3, addressing 0x33.
    const uint32_t u = (word >> 8) & 0xF;
    const uint32_t v = (word >> 12) & 0xF;
    texture->filterMode = static_cast<uint8_t>(word & 0xFF);
    texture->addressing = static_cast<uint8_t>(AddressMode(u, v) | AddressMode(v, u) << 4);
    QfTexDictionaryAddTexture(dictionary, texture);
    return Outcome::read;
}

// Layout B: any failure fails the whole read.
bool ReadEntryB(QfStream* stream, EntryPlace place, QfTexDictionary* dictionary) {
    uint8_t count[4];
    int32_t n = 0;
    // Layout B gives the level count, the level images, then a texture chunk with the filter and
    // addressing word and the names.
    if (QfStreamRead(stream, count, sizeof count) != sizeof count || !ReadLevelCount(count, place, &n)) return false;
    Levels levels;
    uint32_t word = 0;
    char name[qfTEXTURECHUNKNAMECAPACITY];
    char mask[qfTEXTURECHUNKNAMECAPACITY];
    // Zero levels fails the whole read too, since there is nothing to make the raster from.
    if (!ReadLevels(stream, n, &levels) || n == 0 || !QfStreamFindChunk(stream, qfCHUNKTEXTURE, nullptr, nullptr) ||
        !QfTextureStreamReadWord(stream, qfPORTABLETEXDICTIONARYID, &word) ||
        !QfTextureStreamReadNames(stream, name, mask)) {
        levels.Release();
        return false;
    }
    // The texture is made with no raster; its raster is set only once the levels are written.
    QfTexture* texture = QfTextureCreate(nullptr);
    if (!texture) {
        levels.Release();
        QfPluginRegistrySkipExtensions(&QfTextureRegistry, stream);
        return false;
    }
    QfTextureSetName(texture, name);
    QfTextureSetMaskName(texture, mask);
    // The low 16 bits carry the filter and both addressing modes; MakeRaster takes the filter from
    // the low byte alone.
    QfTextureSetFilterAddressing(texture, word & 0xFFFF);
    QfRaster* raster = MakeRaster(&levels, word & 0xFF);
    levels.Release();
    if (!raster) {
        QfTextureDestroy(texture);
        return false;
    }
    if (!QfTextureSetRaster(texture, raster)) {
        QfRasterDestroy(raster);
        QfTextureDestroy(texture);
        return false;
    }
    // After QfTextureSetRaster succeeds the raster is not destroyed on its own: only the texture
    // is.
    if (!QfPluginRegistryReadExtensions(&QfTextureRegistry, stream, texture)) {
        QfTextureDestroy(texture);
        return false;
    }
    QfTexDictionaryAddTexture(dictionary, texture);
    return true;
}

}  // namespace

QfTexDictionary* QfPortableTexDictionaryRead(QfStream* stream) {
    uint8_t header[4];
    if (QfStreamRead(stream, header, sizeof header) != sizeof header) return nullptr;
    // The header is the entry count and the layout, 16 bits each; layout 0 is A and any other
    // value is B.
    const uint16_t count = QfReadLittleEndian16(header);
    const uint16_t layout = QfReadLittleEndian16(header + 2);
    QfTexDictionary* dictionary = QfTexDictionaryCreate();
    if (!dictionary) return nullptr;
    if (layout == 0) {
        for (uint32_t i = 0; i < count; ++i) {
            // Skipped entries are left out and reading goes on; the dictionary is returned even
            // when it holds none.
            if (ReadEntryA(stream, {i + 1, count}, dictionary) == Outcome::stopped) break;
        }
        return dictionary;
    }
    // The new dictionary is the current one while layout B entries are read; the previous current
    // one is put back on every return.
    QfTexDictionary* remembered = QfTexDictionaryGetCurrent();
    QfTexDictionarySetCurrent(dictionary);
    for (uint32_t i = 0; i < count; ++i) {
        if (!ReadEntryB(stream, {i + 1, count}, dictionary)) {
            QfTexDictionarySetCurrent(remembered);
            QfTexDictionaryDestroy(dictionary);
            return nullptr;
        }
    }
    QfTexDictionarySetCurrent(remembered);
    return dictionary;
}
