#pragma once
// graphics/core/images/ holds picture records, formats, resampling, palettes
// and their chunks.
//
// Palette quantiser: one palette of at most 256 entries for one or several
// images (all mip levels of a texture share one), built by splitting boxes of
// a 16-way colour tree over red, green, blue and alpha so as to minimise the
// luminance-weighted squared error. Lifecycle: Init, AddImage for every image
// that shares the palette, MakePalette once, MapImage for each of them,
// Deinit. Callers keep the quantiser in a local variable.
#include <cstdint>

struct QfFreeList;
struct QfImage;

constexpr int32_t qfPALETTEQUANTIZERDEPTH = 6;  // tree levels: bits 7 to 2 of each channel
constexpr int32_t qfPALETTEQUANTIZERMAXCOLOURS = 256;

struct QfPaletteQuantizerNode {
    float weight;
    float sum[4];  // weighted sums of the scaled red, green, blue, alpha
    float error;   // sum of squares while adding; squared error about the mean after the statistics pass
    int32_t index;
    QfPaletteQuantizerNode* children[16];  // bit 3 red, 2 green, 1 blue, 0 alpha
};

struct QfPaletteQuantizerBox {
    int32_t lower[4];  // 6-bit channel prefixes, 0 to 64
    int32_t upper[4];  // exclusive
};

struct QfPaletteQuantizerStatistics {
    float weight;
    float sum[4];
    float error;
    int32_t index;
};

struct QfPaletteQuantizer {
    QfPaletteQuantizerBox boxes[qfPALETTEQUANTIZERMAXCOLOURS];
    float score[qfPALETTEQUANTIZERMAXCOLOURS];  // error still worth splitting, 0 when final
    QfPaletteQuantizerStatistics statistics[qfPALETTEQUANTIZERMAXCOLOURS];
    QfPaletteQuantizerNode* root;
    QfFreeList* nodeFreeList;
};

// Answers 1, or 0 when the node freelist or the root cannot be made.
int32_t QfPaletteQuantizerInit(QfPaletteQuantizer* quantizer);
// Adds every pixel of a 4-, 8- (through its palette) or 32-bit image; other
// depths add nothing. Answers 1, or 0 when a node could not be allocated.
int32_t QfPaletteQuantizerAddImage(QfPaletteQuantizer* quantizer, const QfImage* image, float weight);
// Writes at most n (limited to 256) four-byte entries; answers the number of
// leaves when they all fit, else n. Once per quantiser.
int32_t QfPaletteQuantizerMakePalette(uint8_t (*palette)[4], int32_t n, QfPaletteQuantizer* quantizer);
// Writes each pixel's palette index (two per byte, first in the low nibble,
// for depth 4 with pack set). A colour that was never added maps to 0.
void QfPaletteQuantizerMapImage(uint8_t* pixels, int32_t stride, int32_t depth, int32_t pack,
                                const QfPaletteQuantizer* quantizer, const QfImage* image);
void QfPaletteQuantizerDeinit(QfPaletteQuantizer* quantizer);
