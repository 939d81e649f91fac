#pragma once
// graphics/core/memory/ holds the engine's memory functions and hints,
// freelists, arrays, lists and the resources arena.
//
// The four replaceable memory functions of the graphics engine. The record is
// copied into the engine instance when the memory layer opens.
#include <cstddef>
#include <cstdint>

using QfAllocateFunction = void* (*)(size_t size, uint32_t hint);
using QfFreeFunction = void (*)(void* block);
using QfReallocateFunction = void* (*)(void* block, size_t size, uint32_t hint);
using QfZeroAllocateFunction = void* (*)(size_t count, size_t size, uint32_t hint);

struct QfMemoryFunctions {
    QfAllocateFunction allocate;
    QfFreeFunction free;
    QfReallocateFunction reallocate;
    QfZeroAllocateFunction zeroAllocate;
};

// The C library's heap, used when the host passes no memory functions.
extern const QfMemoryFunctions QfMemoryFunctionsCLibrary;
