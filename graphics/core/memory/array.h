#pragma once
// graphics/core/memory/ holds the engine's memory functions and hints,
// freelists, arrays, lists and the resources arena.
//
// Growable array of equal elements.
#include <cstddef>
#include <cstdint>

struct QfArray {
    void* data;
    int32_t count;
    int32_t capacity;
    int32_t elementSize;
};

QfArray* QfArrayCreate(int32_t elementSize, uint32_t hint);
void* QfArrayAppend(QfArray* array, uint32_t hint);
void* QfArrayAppendMany(QfArray* array, int32_t n, uint32_t hint);
void* QfArrayGetData(QfArray* array);
// No bounds check: callers stay below the count.
inline void* QfArrayGetElement(QfArray* array, int32_t i) {
    return static_cast<char*>(array->data) + static_cast<ptrdiff_t>(i) * array->elementSize;
}
QfArray* QfArrayEmpty(QfArray* array);
int32_t QfArrayDestroy(QfArray* array);
void* QfArrayDetachData(QfArray* array);
