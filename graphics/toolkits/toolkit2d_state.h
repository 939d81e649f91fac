#pragma once
// Internal to the 2D toolkit: its one set of globals.
#include <cstdint>

#include "graphics/core/immediate/im3d.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/toolkits/toolkit2d.h"

struct QfArray;
struct QfCamera;
struct QfFreeList;
struct QfTexDictionary;
struct Qf2dFont;
struct Qf2dPath;

constexpr int32_t qf2DVERTICES = 256;
constexpr int32_t qf2DQUADINDICES = 384;

struct Qf2dState {
    QfCamera* camera;
    // What the mapping was made for, compared with the camera at each
    // mapping: its frame buffer in pixels, twice its view window.
    int32_t rasterWidth;
    int32_t rasterHeight;
    float viewWidth2;
    float viewHeight2;
    QfMatrix stack[qf2DCTMLEVELS];
    int32_t depth;  // pushed levels
    QfMatrix device;
    float layerDepth;
    float tolerance;  // pixels
    int32_t subdivisionDepth;
    // Caches, each with its valid flag.
    QfMatrix toCamera;
    QfMatrix fromCamera;
    bool matrixValid;
    float toleranceSquared;  // path units
    bool toleranceValid;
    QfMatrix transform;  // the last answer of Qf2dGetTransform
    QfIm3DVertex vertices[qf2DVERTICES];
    uint16_t quadIndices[qf2DQUADINDICES];  // filled by the font code
    uint16_t stripIndices[qf2DVERTICES];    // 0 to 255
    Qf2dPath* scratch;  // flattened sub-paths
    QfFreeList* brushFreeList;
    QfFreeList* subPathFreeList;
    bool open;
    // Fonts.
    QfFreeList* fontFreeList;
    char* fontPath;  // grows
    int32_t fontPathCapacity;
    QfTexDictionary* fontDictionary;
    QfArray* fontCodes;  // per glyph of the font being read: its code of 128 or more, or -1
    Qf2dFont* (*fontReadHook)(const char* name);
};

Qf2dState& Qf2dGlobals();
