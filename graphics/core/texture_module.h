#pragma once
// Core module 0x408: textures and texture dictionaries.
#include <cstdint>

#include "graphics/core/link_list.h"

struct QfFreeList;
struct QfTexDictionary;
struct QfTextureModule {
    QfLink dictionaries;  // every dictionary
    QfFreeList* textureFreeList;
    QfFreeList* dictionaryFreeList;
    QfTexDictionary* currentDictionary;
    void (*readHook)();
    void (*findHook)();
    int32_t mipmapping;
    int32_t autoMipmapping;
    void (*mipmapHook)();
    void (*mipNameHook)();
    QfTexDictionary* defaultDictionary;
};

// Offset of the module's extension in the engine instance (-1 until registered).
extern int32_t QfTextureModuleOffset;

void* QfTextureModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfTextureModuleClose(void* instance, int32_t offset, int32_t size);
