// Fonts of the 2D toolkit: the font state, the search path, reading by
// name, glyph lookup, text walking, widths and destroying.
#include "graphics/toolkits/font2d.h"

#include <climits>
#include <cstring>

#include "graphics/core/memory/array.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/freelist.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/memory/memory_hints.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/core/textures/texture.h"
#include "graphics/toolkits/font2d_build.h"
#include "graphics/toolkits/fs_stdio.h"
#include "graphics/toolkits/path2d.h"
#include "graphics/toolkits/toolkit2d_state.h"

namespace {

// Error and memory-hint id of fonts; the metrics parsers use the same value for their own errors
// and allocations.
constexpr int32_t kFontId = 0x199;
constexpr uint32_t kFontHint = QfMemoryHint(qfMEMHINTOBJECT, kFontId);
// Hint for toolkit-wide font state (the free list, the search path and the code array), kept apart
// from per-font allocations made under kFontHint.
constexpr uint32_t kFontStateHint = QfMemoryHint(qfMEMHINTGLOBAL, 0x190);
// Search path that Qf2dFontOpen installs when none is set; the entry ends in its own separator, so
// a file name is appended to it directly.
constexpr char kDefaultPath[] = "fonts\\";
// Each tag is compared whole, line feed included, so the first line must match one exactly; the
// row index becomes the format number 0, 1 or 2 in Qf2dFontReadMetrics.
constexpr char kTags[3][10] = {"METRICS1\n", "METRICS2\n", "METRICS3\n"};

// Adapts QfFsFGets to the Qf2dMetricsSource line-reader signature; the context carries the open
// file.
char* FileGets(char* buffer, int32_t size, void* context) {
    return QfFsFGets(buffer, size, static_cast<QfFsFile*>(context));
}

// Opens "entry + name + .met" for each entry of the path in turn.
QfFsFile* OpenMetrics(const char* name) {
    const QfStringFunctions& text = QfEngine->stringFunctions;
    const char* entry = Qf2dGlobals().fontPath;
    // With no path set there is no entry to try.
    if (!entry) return nullptr;
    const size_t nameLength = text.length(name);
    // Each pass builds entry + name + ".met" in a temporary buffer: for entry "fonts\\" and name
    // "arial" that is 6 + 5 + 5 bytes, the last 5 holding ".met" and its terminator. The first
    // file that opens is returned, and null comes after the last entry, the one with no ';' after
    // it.
    for (;;) {
        const char* end = text.findFirst(entry, ';');
        const size_t entryLength = end ? static_cast<size_t>(end - entry) : text.length(entry);
        auto* candidate = static_cast<char*>(QfMalloc(entryLength + nameLength + 5, qfMEMHINTTEMPORARY));
        if (!candidate) return nullptr;
        std::memcpy(candidate, entry, entryLength);
        std::memcpy(candidate + entryLength, name, nameLength);
        std::memcpy(candidate + entryLength + nameLength, ".met", 5);
        QfFsFile* file = QfFsFOpen(candidate, "r");
        QfFree(candidate);
        if (file) return file;
        if (!end) return nullptr;
        entry = end + 1;
    }
}

// Takes a font from the free list and resets it: the 0xFF fill sets every index entry to -1,
// rendering defaults to bitmaps (ParseMetrics3 switches to outlines), and the glyph array starts
// empty. If the array cannot be made, the entry goes back to the list.
Qf2dFont* CreateFont() {
    Qf2dState& state = Qf2dGlobals();
    // The free list exists only between Qf2dFontOpen and Qf2dFontClose.
    if (!state.fontFreeList) return nullptr;
    auto* font = static_cast<Qf2dFont*>(QfFreeListEntryAlloc(state.fontFreeList, kFontHint));
    if (!font) return nullptr;
    *font = Qf2dFont{};
    std::memset(font->index, 0xFF, sizeof(font->index));
    font->render = qf_font2d::RenderBitmap;
    font->glyphs = QfArrayCreate(sizeof(Qf2dGlyph), kFontHint);
    if (!font->glyphs) {
        QfFreeListEntryFree(state.fontFreeList, font);
        return nullptr;
    }
    return font;
}

}  // namespace

// Each step runs only if the step before it produced its object, and it keeps whatever an earlier
// call made, so calling this again does no harm; a non-null fontCodes therefore means every step
// succeeded.
int32_t Qf2dFontOpen() {
    Qf2dState& state = Qf2dGlobals();
    if (!state.fontFreeList) state.fontFreeList = QfFreeListCreate(sizeof(Qf2dFont), 4, 8, kFontStateHint);
    if (!state.fontPath && state.fontFreeList) Qf2dFontSetPath(kDefaultPath);
    if (!state.fontDictionary && state.fontPath) {
        // Made without becoming current: the caller's current one stays.
        QfTexDictionary* current = QfTexDictionaryGetCurrent();
        state.fontDictionary = QfTexDictionaryCreate();
        QfTexDictionarySetCurrent(current);
    }
    if (!state.fontCodes && state.fontDictionary) state.fontCodes = QfArrayCreate(sizeof(int32_t), kFontStateHint);
    // Fills the shared quad index table: quad k uses vertices 4k to 4k+3 as the triangles (0,2,3)
    // and (0,3,1), so for k = 1 that gives 4, 6, 7, 4, 7, 5.
    for (int32_t k = 0; k < qf2DQUADINDICES / 6; ++k) {
        const uint16_t base = static_cast<uint16_t>(4 * k);
        const uint16_t quad[6] = {base, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3), base,
                                  static_cast<uint16_t>(base + 3), static_cast<uint16_t>(base + 1)};
        std::memcpy(state.quadIndices + 6 * k, quad, sizeof(quad));
    }
    // The read hook goes back to the default on every open.
    state.fontReadHook = Qf2dFontReadDefault;
    return state.fontCodes != nullptr;
}

// Releases the state in the reverse order of creation and clears every field, capacity included,
// so a later Qf2dFontOpen rebuilds everything and Qf2dFontSetPath allocates afresh.
void Qf2dFontClose() {
    Qf2dState& state = Qf2dGlobals();
    if (state.fontCodes) QfArrayDestroy(state.fontCodes);
    if (state.fontDictionary) QfTexDictionaryDestroy(state.fontDictionary);
    if (state.fontPath) QfFree(state.fontPath);
    if (state.fontFreeList) QfFreeListDestroy(state.fontFreeList);
    state.fontCodes = nullptr;
    state.fontDictionary = nullptr;
    state.fontPath = nullptr;
    state.fontPathCapacity = 0;
    state.fontFreeList = nullptr;
}

// The buffer only grows, and its capacity counts the terminator. Sizes above INT32_MAX are refused
// because the capacity is a 32-bit int. The function answers the caller's pointer, not the copy.
const char* Qf2dFontSetPath(const char* path) {
    if (!path) return nullptr;
    Qf2dState& state = Qf2dGlobals();
    const size_t needed = QfEngine->stringFunctions.length(path) + 1;
    if (needed > static_cast<size_t>(state.fontPathCapacity)) {
        void* grown = needed > INT32_MAX ? nullptr : QfRealloc(state.fontPath, needed, kFontStateHint | qfMEMHINTREALLOCATED);
        if (!grown) return nullptr;
        state.fontPath = static_cast<char*>(grown);
        state.fontPathCapacity = static_cast<int32_t>(needed);
    }
    // The path may be a tail of the one held (it then fits without growing).
    std::memmove(state.fontPath, path, needed);
    return path;
}

const char* Qf2dFontGetPath() { return Qf2dGlobals().fontPath; }

QfTexDictionary* Qf2dGetTextureDictionary() { return Qf2dGlobals().fontDictionary; }

Qf2dFont* Qf2dFontRead(const char* name) {
    Qf2dFontReadHook hook = Qf2dGlobals().fontReadHook;
    return hook && name ? hook(name) : nullptr;
}

// Pairs the opened file with FileGets as the metrics source; the file is closed whether or not
// parsing succeeds.
Qf2dFont* Qf2dFontReadDefault(const char* name) {
    QfFsFile* file = OpenMetrics(name);
    if (!file) return nullptr;
    const Qf2dMetricsSource source{FileGets, file};
    Qf2dFont* font = Qf2dFontReadMetrics(&source);
    QfFsFClose(file);
    return font;
}

Qf2dFont* Qf2dFontReadMetrics(const Qf2dMetricsSource* source) {
    Qf2dState& state = Qf2dGlobals();
    // The parsers note each glyph's code in fontCodes, which exists only after a complete
    // Qf2dFontOpen.
    if (!state.fontCodes) return nullptr;
    Qf2dFont* font = CreateFont();
    if (!font) return nullptr;
    qf_font2d::Reader reader{source, font, {}};
    // A missing first line leaves reader.line empty, so no tag matches and format stays -1.
    bool ok = qf_font2d::NextLine(&reader);
    int32_t format = -1;
    for (int32_t i = 0; ok && i < 3; ++i) {
        if (std::strcmp(reader.line, kTags[i]) == 0) format = i;
    }
    QfTexDictionary* current = QfTexDictionaryGetCurrent();
    // The array is emptied before parsing so its entries line up one for one with glyph numbers,
    // and emptied again afterwards so no codes outlive this font.
    QfArrayEmpty(state.fontCodes);
    if (format == 0) ok = qf_font2d::ParseMetrics1(&reader);
    if (format == 1) ok = qf_font2d::ParseMetrics2(&reader);
    if (format == 2) ok = qf_font2d::ParseMetrics3(&reader);
    // FinishGlyphs runs only after a known format has parsed cleanly; an unknown tag fails here
    // even though no parser ran.
    ok = ok && format >= 0 && qf_font2d::FinishGlyphs(font);
    QfArrayEmpty(state.fontCodes);
    QfTexDictionarySetCurrent(current);
    if (!ok) {
        QfErrorRecord(kFontId, QfErrorMakeCode(qfERRBADARGUMENT, "Metrics text refused"));
        // Destroying the font frees whatever the parse left in it: outlines, the range map and
        // page textures.
        Qf2dFontDestroy(font);
        return nullptr;
    }
    return font;
}

// Walks the whole glyph array, including entries that were grown but never handed out; those are
// zero-filled, so their outline is null and they are skipped.
int32_t Qf2dFontDestroy(Qf2dFont* font) {
    if (!font) return 0;
    if (font->glyphs) {
        auto* glyphs = static_cast<Qf2dGlyph*>(font->glyphs->data);
        for (int32_t i = 0; i < font->glyphs->count; ++i) {
            if (glyphs[i].outline) Qf2dPathDestroy(glyphs[i].outline);
        }
        QfArrayDestroy(font->glyphs);
    }
    if (font->rangeMap) QfFree(font->rangeMap);
    for (QfTexture* texture : font->textures) {
        if (texture) QfTextureDestroy(texture);
    }
    QfFreeListEntryFree(Qf2dGlobals().fontFreeList, font);
    return 1;
}

// font must be non-null. Codes below 128 use the direct index and all others the range map, both
// holding -1 where there is no glyph. For example, with rangeFirst 0x410 and rangeCount 64, code
// 0x411 reads rangeMap[1]. A glyph number at or past glyphCount also gives null.
const Qf2dGlyph* Qf2dFontFindGlyph(const Qf2dFont* font, int32_t code) {
    int32_t glyph = -1;
    if (code >= 0 && code < 128) {
        glyph = font->index[code];
    } else if (code - font->rangeFirst >= 0 && code - font->rangeFirst < font->rangeCount) {
        glyph = font->rangeMap[code - font->rangeFirst];
    }
    if (glyph < 0 || glyph >= font->glyphCount) return nullptr;
    return static_cast<const Qf2dGlyph*>(QfArrayGetElement(font->glyphs, glyph));
}

// Without wide codes each byte is one code. With them, two bytes form one code, low byte first:
// bytes 0x10 0x04 give 0x0410 and move the position by 2. A code of 0 means the end, so the walk
// stops there as well.
int32_t Qf2dFontNextCode(const Qf2dFont* font, const char* text, int32_t byteLength, int32_t* position) {
    const int32_t at = *position;
    if (at >= byteLength) return 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    if (!(font->flags & qf2DFONTWIDECODES) || at + 1 >= byteLength) {
        // A lone last byte of a 16-bit text is a code of its own.
        *position = at + 1;
        return bytes[at];
    }
    *position = at + 2;
    return bytes[at] | bytes[at + 1] << 8;
}

// Adds advance + spacing for each code that has a glyph, in glyph-height units, then scales the
// sum by factor; codes without a glyph add nothing. Two glyphs of advance 0.5 with spacing 0 and
// factor 20 give 20.
float Qf2dFontGetStringWidth(const Qf2dFont* font, const char* text, float factor) {
    if (!font || !text) return 0.0f;
    const int32_t length = static_cast<int32_t>(QfEngine->stringFunctions.length(text));
    float width = 0.0f;
    int32_t position = 0;
    while (int32_t code = Qf2dFontNextCode(font, text, length, &position)) {
        if (const Qf2dGlyph* glyph = Qf2dFontFindGlyph(font, code)) width += glyph->advance + font->spacing;
    }
    return factor * width;
}

void Qf2dFontRenderString(Qf2dFont* font, const char* text, float height, QfVector2* anchor,
                          const Qf2dBrush* brush) {
    // Nothing is drawn when any argument or the render function is null.
    if (font && text && anchor && brush && font->render) font->render(font, text, height, anchor, brush);
}
