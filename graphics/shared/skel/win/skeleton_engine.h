// The graphics-engine calls the shell makes while it starts and stops the
// engine and lists devices, as one table of functions. The engine's own
// functions fill it by default; tests install a recording double to check
// the order in which start-up is undone.
#pragma once

#include <cstdint>

#include "graphics/core/driver/driver.h"
#include "graphics/core/memory/memory_functions.h"
#include "graphics/core/textures/tex_dictionary.h"

struct SkelEngineFunctions {
    std::int32_t (*init)(const QfMemoryFunctions* functions, std::int32_t flags,
                         std::int32_t arenaSize);
    std::int32_t (*open)(void* deviceParameter);
    std::int32_t (*start)();
    std::int32_t (*stop)();
    std::int32_t (*close)();
    std::int32_t (*term)();
    std::int32_t (*charsetOpen)();
    void (*charsetClose)();
    int (*fsManagerOpen)(int maxFileSystems);
    void (*fsManagerClose)();
    // SkelInitFileSystem by default.
    std::int32_t (*initFileSystem)();
    std::int32_t (*texDictionaryForEach)(QfTexDictionaryCallback callback, void* data);
    std::int32_t (*texDictionaryDestroy)(QfTexDictionary* dictionary);
    std::int32_t (*numSubSystems)();
    QfSubSystemInfo* (*subSystemInfo)(QfSubSystemInfo* info, std::int32_t n);
    std::int32_t (*currentSubSystem)();
    std::int32_t (*setSubSystem)(std::int32_t n);
    std::int32_t (*numVideoModes)();
    QfVideoMode* (*videoModeInfo)(QfVideoMode* info, std::int32_t n);
    std::int32_t (*currentVideoMode)();
    std::int32_t (*setVideoMode)(std::int32_t n);
};

// The table in use (never null).
const SkelEngineFunctions* SkelGetEngineFunctions();
// Null puts the engine's own functions back.
void SkelSetEngineFunctions(const SkelEngineFunctions* functions);
const SkelEngineFunctions& SkelEngineDefaultFunctions();
