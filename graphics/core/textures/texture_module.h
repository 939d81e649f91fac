#pragma once
// graphics/core/textures/ holds textures, texture dictionaries and their
// chunks.
//
// Internal to the core: core module 0x408, textures and texture dictionaries,
// with the replaceable hooks of reading by name. No setter is offered for the
// hooks: open installs the defaults (tests reach them through the module data).
#include <cstdint>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/memory/link_list.h"

struct QfFreeList;
struct QfImage;
struct QfRaster;
struct QfTexDictionary;
struct QfTexture;

using QfTextureFindHook = QfTexture* (*)(const char* name);
using QfTextureReadHook = QfTexture* (*)(const char* name, const char* maskName);
using QfTextureMipmapHook = QfRaster* (*)(QfRaster* raster, QfImage* image);
// name and mask buffers, the level, the raster's type-and-format word.
using QfTextureMipNameHook = int32_t (*)(char* name, char* mask, uint8_t level, int32_t format);

struct QfTextureModule {
    QfLink dictionaries;  // every dictionary, newest first
    QfFreeList* textureFreeList;
    QfFreeList* dictionaryFreeList;
    QfTexDictionary* currentDictionary;
    QfTextureReadHook readHook;
    QfTextureFindHook findHook;
    int32_t mipmapping;
    int32_t autoMipmapping;
    QfTextureMipmapHook mipmapHook;
    QfTextureMipNameHook mipNameHook;
    QfTexDictionary* defaultDictionary;  // made at open; null once destroyed
};

// Offset of the module's extension in the engine instance (-1 until registered).
extern int32_t QfTextureModuleOffset;

inline QfTextureModule* QfTextureModuleData() {
    return QfEngineExtension<QfTextureModule>(QfTextureModuleOffset);
}

void* QfTextureModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfTextureModuleClose(void* instance, int32_t offset, int32_t size);
