#pragma once
// graphics/core/textures/ holds textures, texture dictionaries and their
// chunks.
//
// Textures: named, reference-counted rasters with a filter mode and
// addressing modes; materials, fonts and brushes hold them. Reading by name
// runs through the texture module's find and read hooks (texture_module.h).
#include <cstdint>

#include "graphics/core/memory/link_list.h"

struct QfImage;
struct QfPluginRegistry;
struct QfRaster;
struct QfStream;
struct QfTexDictionary;

// Filter modes.
enum : uint8_t {
    qfFILTERNEAREST = 1,
    qfFILTERLINEAR = 2,
    qfFILTERMIPNEAREST = 3,
    qfFILTERMIPLINEAR = 4,
    qfFILTERLINEARMIPNEAREST = 5,
    qfFILTERLINEARMIPLINEAR = 6,
};
constexpr uint8_t qfTEXTUREADDRESSWRAP = 1;

constexpr int32_t qfTEXTURENAMELENGTH = 32;  // with the terminator

struct QfTexture {
    QfRaster* raster;  // owned: destroyed with the texture
    QfTexDictionary* dictionary;
    QfLink inDictionary;  // next and previous in the dictionary's list
    char name[qfTEXTURENAMELENGTH];
    char mask[qfTEXTURENAMELENGTH];
    uint8_t filterMode;  // 1 to 6
    uint8_t addressing;  // low nibble U, high nibble V
    int32_t refCount;
};

// Plug-in registry of textures.
extern QfPluginRegistry QfTextureRegistry;

// Reference count 1, no dictionary, empty names, filter 1, addressing 0x11.
QfTexture* QfTextureCreate(QfRaster* raster);
// Drops one reference; the last one destroys the raster and the record.
// Answers 1.
int32_t QfTextureDestroy(QfTexture* texture);
// Copies the text; 32 or more characters are cut to 31 with 0x8000001E.
QfTexture* QfTextureSetName(QfTexture* texture, const char* name);
QfTexture* QfTextureSetMaskName(QfTexture* texture, const char* name);
// With a raster, null when the driver refuses it; null clears the field.
QfTexture* QfTextureSetRaster(QfTexture* texture, QfRaster* raster);

// The 16-bit word of texture chunks: filter mode in bits 0-7, U in 8-11, V
// in 12-15.
uint32_t QfTextureGetFilterAddressing(const QfTexture* texture);
void QfTextureSetFilterAddressing(QfTexture* texture, uint32_t word);

// Find hook, then read hook; a texture read goes into the current
// dictionary. Null with core error 22 when the read hook gave nothing.
QfTexture* QfTextureRead(const char* name, const char* maskName);
// The default find hook: the current dictionary, or else every dictionary.
QfTexture* QfTextureFindDefault(const char* name);
// Through the mipmap hook: true when it answered a raster.
bool QfTextureGenerateMipmaps(QfRaster* raster, QfImage* image);

int32_t QfTextureSetMipmapping(int32_t enable);
int32_t QfTextureGetMipmapping();
int32_t QfTextureSetAutoMipmapping(int32_t enable);
int32_t QfTextureGetAutoMipmapping();

// The texture chunk (type 6): body length, write, and read (the stream just
// inside the chunk). GetSize answers -1 when the extension data would not
// fit a chunk.
int32_t QfTextureStreamGetSize(const QfTexture* texture);
const QfTexture* QfTextureStreamWrite(const QfTexture* texture, QfStream* stream);
QfTexture* QfTextureStreamRead(QfStream* stream);
