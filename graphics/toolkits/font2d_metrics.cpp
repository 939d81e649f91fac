// The three metrics-file formats: glyph rectangles (METRICS1), marker-cell
// pages (METRICS2) and outlines (METRICS3), and what they share.
#include <cstdio>
#include <cstring>

#include "graphics/core/memory/array.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/images/image.h"
#include "graphics/core/images/image_format.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/memory/memory_hints.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/core/textures/texture.h"
#include "graphics/toolkits/font2d_build.h"
#include "graphics/toolkits/fs_stdio.h"
#include "graphics/toolkits/path2d.h"
#include "graphics/toolkits/toolkit2d_state.h"

namespace qf_font2d {

namespace {

constexpr int32_t kFontPagesId = 0x199;  // the 2D toolkit's fonts
constexpr uint32_t kFontHint = QfMemoryHint(qfMEMHINTOBJECT, kFontPagesId);
// The glyph array grows to 256 entries at the first glyph, then by 32 at a time.
constexpr int32_t kFirstGlyphs = 256;
constexpr int32_t kMoreGlyphs = 32;
// AddGlyph refuses once glyphCount reaches this value, so glyph numbers 0 to 32766 fit the int16
// index and range map.
constexpr int32_t kMostGlyphs = 32767;  // glyph numbers are signed 16-bit

// Appends n elements and zero-fills them, so glyph entries not yet handed out have a null texture
// and outline.
bool Grow(QfArray* array, int32_t n) {
    void* room = QfArrayAppendMany(array, n, kFontHint);
    if (!room) return false;
    std::memset(room, 0, static_cast<size_t>(n) * static_cast<size_t>(array->elementSize));
    return true;
}

// The name, or "m" + name when that exists under one of the font path's
// entries.
void AutomaticMask(const char* image, char* mask) {
    mask[0] = '\0';
    const QfStringFunctions& text = QfEngine->stringFunctions;
    const char* entry = Qf2dGlobals().fontPath;
    const size_t imageLength = text.length(image);
    // Each entry is tried as entry + "m" + image, with one extra byte for the 'm' and one for the
    // terminator; the first that exists wins. mask must hold image length + 2 bytes, which is why
    // ParseMetrics1 passes a 257-byte buffer. If allocation fails or no entry matches, mask stays
    // empty and the page is read without a mask.
    while (entry) {
        const char* end = text.findFirst(entry, ';');
        const size_t entryLength = end ? static_cast<size_t>(end - entry) : text.length(entry);
        auto* candidate = static_cast<char*>(QfMalloc(entryLength + imageLength + 2, qfMEMHINTTEMPORARY));
        if (!candidate) return;
        std::memcpy(candidate, entry, entryLength);
        candidate[entryLength] = 'm';
        std::memcpy(candidate + entryLength + 1, image, imageLength + 1);
        const bool exists = QfFsFExists(candidate) != 0;
        QfFree(candidate);
        if (exists) {
            mask[0] = 'm';
            std::memcpy(mask + 1, image, imageLength + 1);
            return;
        }
        entry = end ? end + 1 : nullptr;
    }
}

// Turns pixel coordinates into texture coordinates by dividing by the raster size; a left edge of
// 0.5 on a 128-pixel-wide raster gives u0 = 0.00390625.
void SetUVs(Qf2dGlyph* glyph, float left, float top, float right, float bottom, float width, float height) {
    glyph->u0 = left / width;
    glyph->v0 = top / height;
    glyph->u1 = right / width;
    glyph->v1 = bottom / height;
}

// The page text of METRICS2: characters taken one at a time across lines.
struct PageText {
    char line[qf2DFONTLINELENGTH + 1];
    // strlen of line; at is the byte offset of the next character within it.
    int32_t length;
    int32_t at;
};

// The next character's code, or -1 at the end of the text or for a bad
// character.
int32_t NextCharacter(Reader* reader, PageText* text) {
    // At the end of the held line, or at its line feed, the next line is pulled in; when the
    // source runs out the result is -1, which AddGlyph then refuses.
    while (text->at >= text->length || text->line[text->at] == '\n') {
        if (!NextLine(reader)) return -1;
        std::memcpy(text->line, reader->line, sizeof(text->line));
        text->length = static_cast<int32_t>(std::strlen(text->line));
        text->at = 0;
    }
    int32_t used = 0;
    // A bad character still uses up one byte, so the walk goes on after it.
    const int32_t code = DecodeUtf8(text->line + text->at, text->length - text->at, &used);
    text->at += used;
    return code;
}

// Pixels are 4 bytes each, with stride bytes per row; any pixel whose 4 bytes equal the marker's
// counts as a marker.
bool IsMarker(const QfImage* image, int32_t x, int32_t y, const uint8_t* marker) {
    return std::memcmp(image->pixels + static_cast<size_t>(y) * image->stride + 4 * x, marker, 4) == 0;
}

// Reads one METRICS2 page: the current line names the image and an optional mask, the next line
// gives the baseline in pixels, and the page text then supplies one character per cell found. The
// texture is stored in the font before later steps can fail, so Qf2dFontDestroy frees it. *scratch
// is reused across pages of the same size and is left for the caller to destroy, also on failure.
bool ReadPage(Reader* reader, int32_t page, QfImage** scratch, float* baseline) {
    Qf2dFont* font = reader->font;
    char image[qf2DFONTLINELENGTH + 1];
    char mask[qf2DFONTLINELENGTH + 1];
    if (!ScanNames(reader->line, image, mask)) return false;
    QfTexture* texture = ReadPageTexture(image, mask[0] ? mask : nullptr);
    if (!texture) return false;
    font->textures[page] = texture;
    QfRaster* raster = texture->raster;
    const int32_t width = raster->width;
    const int32_t height = raster->height;
    if (*scratch && ((*scratch)->width != width || (*scratch)->height != height)) {
        QfImageDestroy(*scratch);
        *scratch = nullptr;
    }
    if (!*scratch) {
        *scratch = QfImageCreate(width, height, 32);
        if (!*scratch) return false;
        if (!QfImageAllocatePixels(*scratch)) return false;
    }
    QfImage* picture = *scratch;
    if (!QfImageSetFromRaster(picture, raster)) return false;
    int32_t b = 0;
    if (!NextLine(reader) || std::sscanf(reader->line, "%d", &b) != 1) return false;
    uint8_t marker[4];
    // The colour of the top-left pixel is the marker.
    std::memcpy(marker, picture->pixels, 4);
    int32_t cell = 0;
    // The cell height is the first row below the top whose left pixel is a marker; if none is
    // found, cell stays 0.
    for (int32_t y = 1; y < height && cell == 0; ++y) {
        if (IsMarker(picture, 0, y, marker)) cell = y;
    }
    // Advances divide by the cell height less its 3 border pixels.
    if (cell <= 3) return false;
    PageText text{};
    // Each band of cell rows is scanned along its top row, and each marker at x closes a cell that
    // began at the previous marker o. Two adjacent markers end the band early.
    for (int32_t y = 0; y < height; y += cell) {
        int32_t o = 0;
        for (int32_t x = 1; x < width; ++x) {
            if (!IsMarker(picture, x, y, marker)) continue;
            if (x - o == 1) break;
            const int32_t code = NextCharacter(reader, &text);
            Qf2dGlyph* glyph = AddGlyph(font, code);
            if (!glyph) return false;
            // The advance is the cell width less 3 border pixels over the cell height less 3:
            // markers at 0 and 12 with a cell of 20 give 9 / 17.
            glyph->advance = static_cast<float>(x - o - 3) / static_cast<float>(cell - 3);
            glyph->texture = texture;
            glyph->page = static_cast<uint8_t>(page);
            // The texture rectangle leaves out the border, running from o + 2.5, y + 2.5 to x -
            // 0.5, y + cell - 0.5 in pixels.
            SetUVs(glyph, o + 2.5f, y + 2.5f, x - 0.5f, static_cast<float>(y + cell) - 0.5f,
                   static_cast<float>(width), static_cast<float>(height));
            o = x;
        }
    }
    *baseline = static_cast<float>(b) / static_cast<float>(cell - 3);
    return true;
}

bool StartsWith(const char* line, const char* word) { return std::strncmp(line, word, std::strlen(word)) == 0; }

}  // namespace

// The line is cleared first so a failed read leaves it empty, and its last byte is forced to a
// terminator.
bool NextLine(Reader* reader) {
    reader->line[0] = '\0';
    if (!reader->source->gets(reader->line, sizeof(reader->line), reader->source->context)) return false;
    reader->line[qf2DFONTLINELENGTH] = '\0';
    return true;
}

// Glyph numbers are handed out in call order, and each call appends one entry to fontCodes, so
// entry i belongs to glyph i. Codes below 128 go straight into the index and are noted as -1;
// higher codes are noted for FinishGlyphs and mark the font as wide-coded. When a code repeats,
// the newest glyph wins.
Qf2dGlyph* AddGlyph(Qf2dFont* font, int32_t code) {
    if (code < 0 || code > qf2DFONTMAXCODE || font->glyphCount >= kMostGlyphs) return nullptr;
    QfArray* codes = Qf2dGlobals().fontCodes;
    QfArray* glyphs = font->glyphs;
    if (glyphs->count == 0 && !Grow(glyphs, kFirstGlyphs)) return nullptr;
    // glyphs->count is the room made and glyphCount the glyphs handed out, so the 257th glyph
    // grows the array from 256 to 288 entries.
    if (font->glyphCount == glyphs->count && !Grow(glyphs, kMoreGlyphs)) return nullptr;
    auto* noted = static_cast<int32_t*>(QfArrayAppend(codes, kFontHint));
    if (!noted) return nullptr;
    const int32_t number = font->glyphCount++;
    if (code < 128) {
        font->index[code] = static_cast<int16_t>(number);
        *noted = -1;
    } else {
        font->flags |= qf2DFONTWIDECODES;
        *noted = code;
    }
    return static_cast<Qf2dGlyph*>(QfArrayGetElement(glyphs, number));
}

// The range map covers the lowest to the highest noted code, with -1 where there is no glyph:
// codes 0x410 and 0x412 give 3 entries, rangeFirst 0x410, and entry 1 stays -1. If no code is 128
// or above, the font gets no map and the call succeeds.
bool FinishGlyphs(Qf2dFont* font) {
    QfArray* codes = Qf2dGlobals().fontCodes;
    const auto* noted = static_cast<const int32_t*>(codes->data);
    int32_t lowest = -1;
    int32_t highest = -1;
    for (int32_t i = 0; i < codes->count; ++i) {
        if (noted[i] < 0) continue;
        if (lowest < 0 || noted[i] < lowest) lowest = noted[i];
        if (noted[i] > highest) highest = noted[i];
    }
    if (lowest < 0) return true;
    const int32_t count = highest - lowest + 1;
    font->rangeMap = static_cast<int16_t*>(QfMalloc(sizeof(int16_t) * static_cast<size_t>(count), kFontHint));
    if (!font->rangeMap) return false;
    std::memset(font->rangeMap, 0xFF, sizeof(int16_t) * static_cast<size_t>(count));
    for (int32_t i = 0; i < codes->count; ++i) {
        if (noted[i] >= 0) font->rangeMap[noted[i] - lowest] = static_cast<int16_t>(i);
    }
    font->rangeFirst = lowest;
    font->rangeCount = count;
    return true;
}

// Example: D0 B0 has a lead byte matching 0xC0 with 5 payload bits 0x10, and 0x10 << 6 | 0x30
// gives 0x430 with 2 bytes used. *used is 1 on any failure and 0 on empty input. The running code
// is checked after every continuation byte.
int32_t DecodeUtf8(const char* text, int32_t length, int32_t* used) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    *used = length > 0 ? 1 : 0;
    if (length <= 0) return -1;
    const uint8_t lead = bytes[0];
    int32_t extra = 0;
    int32_t code = 0;
    if (lead < 0x80) return lead;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, code = lead & 0x07;
    } else if ((lead & 0xFC) == 0xF8) {
        extra = 4, code = lead & 0x03;
    } else if ((lead & 0xFE) == 0xFC) {
        extra = 5, code = lead & 0x01;
    } else {
        return -1;
    }
    // A sequence needs 1 + extra bytes within length.
    if (extra >= length) return -1;
    for (int32_t i = 1; i <= extra; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return -1;
        code = code << 6 | (bytes[i] & 0x3F);
        if (code > qf2DFONTMAXCODE) return -1;
    }
    *used = 1 + extra;
    return code;
}

QfTexture* ReadPageTexture(const char* image, const char* mask) {
    // The page names come from the metrics file: one that climbs out of the
    // font folder or names a place of its own would draw whatever picture
    // lies there.
    const char* outside = !QfPathStaysInside(image) ? image : mask != nullptr && !QfPathStaysInside(mask) ? mask : nullptr;
    if (outside != nullptr) {
        QfErrorRecord(kFontPagesId, QfErrorMakeCode(qfERRBADARGUMENT,
                                                    "font page \"%.200s\" refused: it names a place outside the font folder",
                                                    outside));
        return nullptr;
    }
    // The image path is set to the whole font search path, and the font dictionary is current only
    // around the read; the caller's dictionary is restored even when the read fails.
    Qf2dState& state = Qf2dGlobals();
    QfTexDictionary* current = QfTexDictionaryGetCurrent();
    QfImageSetPath(state.fontPath);
    QfTexDictionarySetCurrent(state.fontDictionary);
    QfTexture* texture = QfTextureRead(image, mask);
    QfTexDictionarySetCurrent(current);
    return texture;
}

bool ScanNames(const char* line, char* image, char* mask) {
    image[0] = '\0';
    mask[0] = '\0';
    // The 255 widths match the 256-byte buffers. A line with only one name leaves mask empty, and
    // the result is true whenever an image name was found.
    return std::sscanf(line, "%255s %255s", image, mask) >= 1;
}

// METRICS1 holds a names line, a baseline line, then one line per glyph giving code, left, top,
// right and bottom in pixels.
bool ParseMetrics1(Reader* reader) {
    Qf2dFont* font = reader->font;
    char image[qf2DFONTLINELENGTH + 1];
    char mask[qf2DFONTLINELENGTH + 2];
    if (!NextLine(reader) || !ScanNames(reader->line, image, mask)) return false;
    // When no mask is named, the "m"-prefixed file next to the image is tried.
    if (mask[0] == '\0') AutomaticMask(image, mask);
    QfTexture* texture = ReadPageTexture(image, mask[0] ? mask : nullptr);
    if (!texture) return false;
    font->textures[0] = texture;
    const float width = static_cast<float>(texture->raster->width);
    const float height = static_cast<float>(texture->raster->height);
    // B: the baseline's height in pixels above the glyph box's bottom, as the
    // font record and the render take it.
    int32_t b = 0;
    if (!NextLine(reader) || std::sscanf(reader->line, "%d", &b) != 1) return false;
    int64_t box = 0;  // glyph box height of the last glyph line
    while (NextLine(reader)) {
        int32_t code = 0, left = 0, top = 0, right = 0, bottom = 0;
        // Lines that are not five integers are skipped; %i also accepts hex and octal forms.
        if (std::sscanf(reader->line, "%i %i %i %i %i", &code, &left, &top, &right, &bottom) != 5) continue;
        // A glyph of no height has no advance.
        if (bottom == top) return false;
        Qf2dGlyph* glyph = AddGlyph(font, code);
        if (!glyph) return false;
        // Differences of any two scanned ints fit in 64 bits.
        const int64_t across = static_cast<int64_t>(right) - left;
        box = static_cast<int64_t>(bottom) - top;
        // The advance is the glyph box's width over its height: left 10, right 30, top 0 and
        // bottom 40 give 0.5.
        glyph->advance = static_cast<float>(across) / static_cast<float>(box);
        glyph->texture = texture;
        SetUVs(glyph, left + 0.5f, top + 0.5f, right + 0.5f, bottom + 0.5f, width, height);
    }
    // Without glyph lines there is no box: baseline 0.
    font->baseline = box ? static_cast<float>(b) / static_cast<float>(box) : 0.0f;
    font->spacing = 0.0f;
    return true;
}

// METRICS2 holds up to four pages, each starting at its names line. Parsing stops at the end of
// the text or at the first page that fails, needs at least one page, and destroys the scratch
// image on every path.
bool ParseMetrics2(Reader* reader) {
    QfImage* scratch = nullptr;
    bool ok = true;
    int32_t page = 0;
    while (ok && page < qf2DFONTPAGES && NextLine(reader)) {
        ok = ReadPage(reader, page, &scratch, &reader->font->baseline);
        ++page;
    }
    if (scratch) QfImageDestroy(scratch);
    reader->font->spacing = 0.0f;
    return ok && page > 0;
}

// METRICS3 holds a name line, then glyph blocks of a character line, "begin", path commands and
// "end"; the font renders through outlines with zero baseline and spacing.
bool ParseMetrics3(Reader* reader) {
    Qf2dFont* font = reader->font;
    font->baseline = 0.0f;
    font->spacing = 0.0f;
    font->render = RenderOutline;
    char name[qf2DFONTLINELENGTH + 1];
    // With no name line the font has no glyphs and still counts as read.
    if (!NextLine(reader) || std::sscanf(reader->line, "%255[^\n]", name) != 1) return true;
    int32_t code = -1;  // the open glyph's character
    Qf2dPath* path = nullptr;
    float advance = 0.0f;
    bool ok = true;
    while (ok && NextLine(reader)) {
        const char* line = reader->line;
        if (code < 0) {
            const int32_t length = static_cast<int32_t>(std::strlen(line));
            int32_t used = 0;
            // The character is decoded from the bytes after the line's first; a line shorter than
            // two bytes, or a bad character, fails the parse.
            code = length >= 2 ? DecodeUtf8(line + 1, length - 1, &used) : -1;
            ok = code >= 0;
        } else if (StartsWith(line, "begin")) {
            if (!path) path = Qf2dPathCreate();
            ok = path != nullptr;
        } else if (StartsWith(line, "end")) {
            // "end" hands the pruned, locked path to the glyph, which then owns it; an "end"
            // without a "begin" makes a glyph with no outline. The advance is the p[0] of the last
            // moveto, lineto or curveto.
            Qf2dGlyph* glyph = AddGlyph(font, code);
            ok = glyph != nullptr;
            if (ok) {
                glyph->outline = path ? Qf2dPathPrune(path) : nullptr;
                if (glyph->outline) Qf2dPathLock(glyph->outline);
                glyph->advance = advance;
                path = nullptr;
            }
            code = -1;
            advance = 0.0f;
        } else if (path) {
            float p[6];
            if (std::sscanf(line, "moveto %f %f", &p[0], &p[1]) == 2) {
                ok = Qf2dPathMoveTo(path, p[0], p[1]) != nullptr;
                advance = p[0];
            } else if (std::sscanf(line, "lineto %f %f", &p[0], &p[1]) == 2) {
                ok = Qf2dPathLineTo(path, p[0], p[1]) != nullptr;
                advance = p[0];
            } else if (std::sscanf(line, "curveto %f %f %f %f %f %f", &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]) == 6) {
                ok = Qf2dPathCurveTo(path, p[0], p[1], p[2], p[3], p[4], p[5]) != nullptr;
                advance = p[0];
            } else if (StartsWith(line, "closepath")) {
                ok = Qf2dPathClose(path) != nullptr;
            }
        }
    }
    // A path still open when the text ends or a step fails is destroyed here.
    if (path) Qf2dPathDestroy(path);
    return ok;
}

}  // namespace qf_font2d
