// ai/core/engine/ holds the engine state, the host's flat interface, worlds,
// time budget and vectors.
//
// The record of host services the game hands to AiInit, and the engine's own
// parameter record built from it. A typed record: function pointers and
// integers, never an array of 32-bit words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ai/core/memory/ai_memory.h"

namespace Tavo {

class CEntity;
class CRayHit;
class CVec3;

// Points handed to the host: plain triples of floats, y up.
struct CHostPoint {
    float x;
    float y;
    float z;
};

struct CHostInterface {
    int maxEntities;                                                    // 0
    void* (*allocate)(std::size_t bytes);                               // 1
    void* (*reallocate)(void* pointer, std::size_t bytes);              // 2, not used
    void (*free)(void* pointer);                                        // 3
    AllocationHook allocationHook;                                      // 4, may be null
    FreeHook freeHook;                                                  // 5, may be null
    int childCapacity;                                                  // 6
    double (*clock)(std::uintptr_t context);                            // 7, seconds
    std::uintptr_t clockContext;                                        // 8
    // 9: distance to the first hit along from->to, `length` when nothing is
    // hit; the hit face's normal goes to `normalOut`.
    float (*rayCast)(const CHostPoint* from, const CHostPoint* to, CEntity* entity, int flags,
                     float length, CHostPoint* normalOut);
    int (*segmentClear)(const CHostPoint* from, const CHostPoint* to, CEntity* entity,
                        int flags);                                     // 10
    int (*thickSegmentClear)(const CHostPoint* from, const CHostPoint* to, float radius,
                             CEntity* entity, int flags);               // 11
    void* unused[7];                                                    // 12-18
    void (*drawLine)(const CHostPoint* from, const CHostPoint* to, int red, int green,
                     int blue);                                         // 19
    void (*drawCross)(const CHostPoint* point, int red, int green, int blue);  // 20
    void* (*fileOpen)(const char* name, const char* mode);              // 21
    int (*fileClose)(void* file);                                       // 22
    int (*fileEof)(void* file);                                         // 23, not used
    char* (*fileGets)(char* buffer, int size, void* file);              // 24, not used
    std::size_t (*fileWrite)(const void* data, std::size_t size, std::size_t count,
                             void* file);                               // 25
    std::size_t (*fileRead)(void* data, std::size_t size, std::size_t count,
                            void* file);                                // 26
    int (*fileSeek)(void* file, long offset, int origin);               // 27, not used
};

// The engine's global record: the source of every host service.
struct CEngineParams {
    int maxEntities = 100;
    int maxWorlds = 1;
    double (*clock)(std::uintptr_t context) = nullptr;
    std::uintptr_t clockContext = 0;
    void* (*allocate)(std::size_t bytes) = nullptr;
    void* (*reallocate)(void* pointer, std::size_t bytes) = nullptr;
    void (*free)(void* pointer) = nullptr;
    void (*rayCast)(const CVec3& from, const CVec3& to, CEntity* entity, CRayHit& hit,
                    int flags) = nullptr;
    int (*segmentClear)(const CVec3& from, const CVec3& to, CEntity* entity, int flags) = nullptr;
    int (*thickSegmentClear)(const CVec3& from, const CVec3& to, float radius, CEntity* entity,
                             int flags) = nullptr;
    void (*drawLine)(const CVec3& from, const CVec3& to, int red, int green, int blue) = nullptr;
    void (*drawCross)(const CVec3& point, int red, int green, int blue) = nullptr;
    void* (*fileOpen)(const char* name, const char* mode) = nullptr;
    int (*fileClose)(void* file) = nullptr;
    int (*fileEof)(void* file) = nullptr;
    char* (*fileGets)(char* buffer, int size, void* file) = nullptr;
    std::size_t (*fileWrite)(const void* data, std::size_t size, std::size_t count,
                             void* file) = nullptr;
    std::size_t (*fileRead)(void* data, std::size_t size, std::size_t count, void* file) = nullptr;
    int (*fileSeek)(void* file, long offset, int origin) = nullptr;
};

}  // namespace Tavo
