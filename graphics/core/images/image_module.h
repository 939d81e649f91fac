#pragma once
// graphics/core/images/ holds picture records, formats, resampling, palettes
// and their chunks.
//
// Internal to the core: core module 0x406, images, image formats, the search
// path and the gamma table.
#include <cstdint>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/memory/memory_hints.h"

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
    QfImageFormat* formats;  // newest first
};

// Memory hints of the module.
constexpr uint32_t qfIMAGEMODULEID = 0x406;
constexpr uint32_t qfIMAGEFREELISTHINT = QfMemoryHint(qfMEMHINTGLOBAL, 0x18);
constexpr uint32_t qfIMAGESCRATCHHINT = QfMemoryHint(qfMEMHINTGLOBAL, 0x18) | qfMEMHINTREALLOCATED;
constexpr uint32_t qfIMAGEFORMATHINT = QfMemoryHint(qfMEMHINTGLOBAL, qfIMAGEMODULEID);
constexpr uint32_t qfIMAGEPATHHINT = QfMemoryHint(qfMEMHINTGLOBAL, qfIMAGEMODULEID) | qfMEMHINTREALLOCATED;

// Offset of the module's extension in the engine instance (-1 until registered).
extern int32_t QfImageModuleOffset;

inline QfImageModule* QfImageModuleData() {
    return QfEngineExtension<QfImageModule>(QfImageModuleOffset);
}

void* QfImageModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfImageModuleClose(void* instance, int32_t offset, int32_t size);

// Fills the gamma table for the display gamma g. Answers 1; a gamma of 0 or
// below (or not a number) answers 0 with 0x80000016 and keeps the table.
int32_t QfImageSetGamma(float gamma);
