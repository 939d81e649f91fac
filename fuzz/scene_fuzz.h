// What the scene-chunk fuzz targets share: an engine with every plug-in the
// game attaches (the world family, collision trees, animation, hierarchies,
// skins, material effects), over memory functions that count live blocks and report a
// request larger than the input could justify as a finding
// (justified_allocation.h), with
// freelists on the plain heap so every record is counted. After each input
// the live count must be back where it was, and a failed read must have
// recorded why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/justified_allocation.h"
#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory_functions.h"
#include "graphics/core/streams/stream.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/effects/material_effects.h"
#include "graphics/plugins/skin/skin.h"
#include "graphics/plugins/world/world_plugin.h"
#include "tools/scene_writer/chunk_writer.h"

namespace scenefuzz {

inline int64_t gLive = 0;
using qffuzz::Justified;

inline void* Allocate(size_t size, uint32_t) {
    Justified(size);
    void* block = std::malloc(size ? size : 1);
    if (block) ++gLive;
    return block;
}
inline void Free(void* block) {
    if (block) --gLive;
    std::free(block);
}
inline void* Reallocate(void* block, size_t size, uint32_t) {
    Justified(size);
    void* grown = std::realloc(block, size ? size : 1);
    if (grown && !block) ++gLive;
    return grown;
}
inline void* ZeroAllocate(size_t count, size_t size, uint32_t) {
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes)) __builtin_trap();
    Justified(bytes);
    void* block = std::calloc(count ? count : 1, size ? size : 1);
    if (block) ++gLive;
    return block;
}

// Plug-ins a target attaches after the family (set by a static initialiser
// of the target, before the first input).
inline bool (*gAttachMore)() = nullptr;
// The body length of the chunk the current input was found as.
inline uint32_t gChunkLength = 0;

// Every plug-in the game attaches to its models and levels, so that any
// extension a clump or world of the game carries is read, not skipped.
inline bool AttachGamePlugins() {
    return QfWorldPluginAttach() && QfCollisionPluginAttach() && QfAnimPluginAttach() &&
           QfAnimHierarchyPluginAttach() && QfSkinPluginAttach() && QfMaterialEffectsPluginAttach() == 1;
}

inline bool Start() {
    static QfMemoryFunctions functions{Allocate, Free, Reallocate, ZeroAllocate};
    static int window = 1;
    return QfEngineInit(&functions, qfENGINEINITPLAINHEAP, 0) && AttachGamePlugins() &&
           (!gAttachMore || gAttachMore()) && QfEngineOpen(&window) && QfEngineStart();
}

// Reads the input as a chunk of the type with read; a result goes through
// check and then release. Aborts on a leak or on a silent failure.
template <typename Read, typename Check, typename Release>
int Run(const uint8_t* data, size_t size, uint32_t type, Read read, Check check, Release release) {
    static const bool started = Start();
    if (!started) return 0;
    const int64_t live = gLive;
    // An exact-size copy, so that any read past the end is caught.
    std::vector<uint8_t> bytes(data, data + size);
    QfMemoryBlock block{bytes.data(), bytes.size()};
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
    if (!stream) return 0;
    decltype(read(stream)) result = nullptr;
    {
        const qffuzz::InputScope input(size);
        if (QfStreamFindChunk(stream, type, &gChunkLength, nullptr) == 1) result = read(stream);
    }
    QfStreamClose(stream, nullptr);
    QfError error;
    QfErrorGet(&error);
    if (!result && error.code == qfERRNONE) __builtin_trap();  // every failure says why
    if (result) {
        check(result);
        release(result);
    }
    QfErrorGet(&error);
    if (gLive != live) __builtin_trap();  // a read left blocks behind
    return 0;
}

// Writing a read object, reading that back and writing again gives the same
// bytes: what the reader accepted, the writer carries unchanged.
template <typename T, typename Write, typename Read, typename Destroy>
void CheckRoundTrip(const T* object, uint32_t type, Write write, Read read, Destroy destroy) {
    qfscene::ChunkWriter first;
    if (!write(first, object)) __builtin_trap();
    std::vector<uint8_t> bytes = first.Take();
    QfMemoryBlock block{bytes.data(), bytes.size()};
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
    if (!stream) __builtin_trap();
    T* again = QfStreamFindChunk(stream, type, &gChunkLength, nullptr) ? read(stream) : nullptr;
    QfStreamClose(stream, nullptr);
    if (!again) __builtin_trap();
    qfscene::ChunkWriter second;
    const bool wrote = write(second, again);
    destroy(again);
    if (!wrote || second.bytes() != bytes) __builtin_trap();
}

}  // namespace scenefuzz
