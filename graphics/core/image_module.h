#pragma once
// Core module 0x406: images, image formats, the search path and the gamma table.
#include <cstdint>

struct QfFreeList;
struct QfImageFormat;

struct QfImageModule {
    QfFreeList* imageFreeList;
    char* path;  // image search path, grows
    int32_t pathCapacity;
    uint8_t gammaTable[256];
    char* scratch;  // candidate path names, grows
    int32_t scratchCapacity;
    QfFreeList* formatFreeList;
    QfImageFormat* formats;
};

// Offset of the module's extension in the engine instance (-1 until registered).
extern int32_t QfImageModuleOffset;

void* QfImageModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfImageModuleClose(void* instance, int32_t offset, int32_t size);

// Fills the gamma table for the display gamma g. Answers 1.
int32_t QfImageSetGamma(float gamma);
