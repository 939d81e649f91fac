/*
 * Manages a growable array of fixed-size elements in one reallocated block. Create reserves 20
 * elements. Appends grow the block by a quarter (at least one) when it is full. A growth failure
 * records out of memory and leaves the array untouched. Empty keeps the storage. Destroy and
 * detach both free the array record, and detach hands the data to the caller.
 */
#include "graphics/core/memory/array.h"

#include <cstddef>

#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"

namespace {

constexpr int32_t initialCapacity = 20;

// Grows the element block to newCapacity elements; records out of memory and
// leaves the array as it was on failure.
bool Grow(QfArray* array, int64_t newCapacity, uint32_t hint) {
    const int64_t bytes = newCapacity * array->elementSize;
    // Rejects capacities beyond int32 and byte counts that went negative or exceed PTRDIFF_MAX
    // before realloc is called.
    if (newCapacity > INT32_MAX || bytes < 0 ||
        static_cast<uint64_t>(bytes) > static_cast<uint64_t>(PTRDIFF_MAX)) {
        QfErrorRecord(qfPLUGINCORE, QfErrorMakeCode(qfERRNOMEMORY, "Array too large"));
        return false;
    }
    void* data = QfRealloc(array->data, static_cast<size_t>(bytes), hint);
    if (!data) {
        QfErrorRecord(qfPLUGINCORE, QfErrorMakeCode(qfERRNOMEMORY, "Unable to grow array"));
        return false;
    }
    array->data = data;
    array->capacity = static_cast<int32_t>(newCapacity);
    return true;
}

// A quarter more, and at least one element.
int64_t GrownCapacity(const QfArray* array) {
    // Capacity 20 grows to 25. Capacity 3 grows to 4, since its quarter rounds to 0.
    const int64_t quarter = array->capacity / 4;
    return static_cast<int64_t>(array->capacity) + (quarter > 0 ? quarter : 1);
}

}  // namespace

QfArray* QfArrayCreate(int32_t elementSize, uint32_t hint) {
    // A non-positive element size returns null without recording an error.
    if (elementSize <= 0) return nullptr;
    auto* array = static_cast<QfArray*>(QfMalloc(sizeof(QfArray), qfMEMHINTOBJECT));
    if (!array) {
        QfErrorRecord(qfPLUGINCORE, QfErrorMakeCode(qfERRNOMEMORY, "Unable to allocate array"));
        return nullptr;
    }
    array->data = QfMalloc(static_cast<size_t>(initialCapacity) * static_cast<size_t>(elementSize),
                           hint | qfMEMHINTREALLOCATED);
    if (!array->data) {
        QfFree(array);
        QfErrorRecord(qfPLUGINCORE, QfErrorMakeCode(qfERRNOMEMORY, "Unable to allocate array"));
        return nullptr;
    }
    array->count = 0;
    array->capacity = initialCapacity;
    array->elementSize = elementSize;
    return array;
}

void* QfArrayAppend(QfArray* array, uint32_t hint) {
    if (array->count >= array->capacity && !Grow(array, GrownCapacity(array), hint)) {
        return nullptr;
    }
    void* element = QfArrayGetElement(array, array->count);
    ++array->count;
    return element;
}

void* QfArrayAppendMany(QfArray* array, int32_t n, uint32_t hint) {
    if (n < 0) return nullptr;
    // Grows when count plus n reaches capacity, to capacity plus a quarter plus n: count 18,
    // capacity 20 and n 2 give 27.
    if (static_cast<int64_t>(array->count) + n >= array->capacity &&
        !Grow(array, static_cast<int64_t>(array->capacity) + array->capacity / 4 + n, hint)) {
        return nullptr;
    }
    void* first = QfArrayGetElement(array, array->count);
    array->count += n;
    return first;
}

// An empty array answers null even though storage is allocated.
void* QfArrayGetData(QfArray* array) { return array->count == 0 ? nullptr : array->data; }

QfArray* QfArrayEmpty(QfArray* array) {
    array->count = 0;
    return array;
}

int32_t QfArrayDestroy(QfArray* array) {
    if (array->data && array->capacity != 0) QfFree(array->data);
    QfFree(array);
    return 1;
}

void* QfArrayDetachData(QfArray* array) {
    void* data = array->data;
    // An empty array's storage is freed and null returned, so the caller only takes ownership of
    // data that holds elements.
    if (array->count == 0) {
        if (data) QfFree(data);
        data = nullptr;
    }
    QfFree(array);
    return data;
}
