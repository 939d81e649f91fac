/*
 * Tests QfArray, the growable array of fixed-size elements, using the counting allocator to see
 * every allocation hint and to refuse chosen allocations. The tests cover the initial capacity,
 * growth by single and bulk appends, and that a refused growth leaves data, count and capacity
 * unchanged. They also check that emptying and detaching hand back no data for an empty array. The
 * last test runs on a fully started engine, to check that growth reallocates with the caller's
 * hint and that each refusal is recorded as out of memory.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "graphics/core/memory/array.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "tests/graphics/core/counting_allocator.h"
#include "tests/support/driver/test_driver.h"

namespace {

using ArrayTest = QfMemoryLayerTest;

TEST_F(ArrayTest, CreateUsesTheDocumentedHints) {
    // Creation makes two allocations. The first carries 0x30000 whatever the caller asked for; the
    // second carries the caller's 0x30123 with 0x1000000 added, which is 0x1030123.
    QfArray* array = QfArrayCreate(8, 0x30123);
    ASSERT_NE(array, nullptr);
    // A new array starts with room for 20 elements and none in use.
    EXPECT_EQ(array->capacity, 20);
    EXPECT_EQ(array->count, 0);
    ASSERT_EQ(QfCountingAllocator::hints.size(), 2u);
    EXPECT_EQ(QfCountingAllocator::hints[0], 0x30000u);
    EXPECT_EQ(QfCountingAllocator::hints[1], 0x1030123u);
    QfArrayDestroy(array);
}

TEST_F(ArrayTest, GrowsByAQuarterAndKeepsElements) {
    QfArray* array = QfArrayCreate(static_cast<int32_t>(sizeof(int32_t)), 0);
    for (int32_t i = 0; i < 20; ++i) *static_cast<int32_t*>(QfArrayAppend(array, 0)) = i;
    // Twenty appends fit the initial capacity exactly, with no growth.
    EXPECT_EQ(array->capacity, 20);
    *static_cast<int32_t*>(QfArrayAppend(array, 0)) = 20;
    // The twenty-first append grows 20 by a quarter, to 25, and the elements already written keep
    // their values.
    EXPECT_EQ(array->capacity, 25);
    for (int32_t i = 0; i <= 20; ++i) EXPECT_EQ(*static_cast<int32_t*>(QfArrayGetElement(array, i)), i);
    QfArrayDestroy(array);
}

TEST_F(ArrayTest, AppendManyGrowsAlsoWhenItWouldFitExactly) {
    struct Case {
        int32_t count, n, capacityAfter;
    };
    // Each case is count already held, n appended, expected capacity. 15 + 5 reaches 20 exactly
    // yet still grows to 30, 15 + 4 stays at 20, 40 into an empty array gives 65, and appending 0
    // leaves 20.
    for (const Case& c : {Case{15, 5, 30}, Case{15, 4, 20}, Case{0, 40, 65}, Case{10, 0, 20}}) {
        QfArray* array = QfArrayCreate(4, 0);
        if (c.count) QfArrayAppendMany(array, c.count, 0);
        auto* first = static_cast<char*>(QfArrayAppendMany(array, c.n, 0));
        ASSERT_NE(first, nullptr);
        // The returned pointer is the first of the n new elements, just past the old count of
        // 4-byte elements.
        EXPECT_EQ(first, static_cast<char*>(array->data) + 4 * c.count);
        EXPECT_EQ(array->capacity, c.capacityAfter) << c.count << " + " << c.n;
        EXPECT_EQ(array->count, c.count + c.n);
        QfArrayDestroy(array);
    }
}

TEST_F(ArrayTest, FailedGrowthLeavesTheArrayAsItWas) {
    QfArray* array = QfArrayCreate(4, 0);
    // 19 + 1 fills the array to its capacity of 20, so the next append must grow.
    QfArrayAppendMany(array, 19, 0);
    QfArrayAppend(array, 0);
    void* data = array->data;
    // Fails exactly the next allocation, which is the growth's reallocation.
    QfCountingAllocator::failAt = QfCountingAllocator::allocations + 1;
    EXPECT_EQ(QfArrayAppend(array, 0), nullptr);
    EXPECT_EQ(array->data, data);
    EXPECT_EQ(array->count, 20);
    EXPECT_EQ(array->capacity, 20);
    // Sizes past the int range are refused before any allocation.
    EXPECT_EQ(QfArrayAppendMany(array, INT32_MAX, 0), nullptr);
    EXPECT_EQ(array->count, 20);
    QfArrayDestroy(array);
}

TEST_F(ArrayTest, CreateFailuresLeakNothing) {
    // Fails the first and then the second of the two allocations that creation makes; either way
    // create answers null.
    for (int64_t k = 1; k <= 2; ++k) {
        QfCountingAllocator::failAt = QfCountingAllocator::allocations + k;
        EXPECT_EQ(QfArrayCreate(4, 0), nullptr);
    }
}

TEST_F(ArrayTest, EmptyArraysHaveNoData) {
    QfArray* array = QfArrayCreate(4, 0);
    EXPECT_EQ(QfArrayGetData(array), nullptr);
    // An empty array owns no data, so detaching answers null.
    EXPECT_EQ(QfArrayDetachData(array), nullptr);  // frees block and header

    array = QfArrayCreate(4, 0);
    QfArrayAppend(array, 0);
    EXPECT_NE(QfArrayGetData(array), nullptr);
    // Emptying drops the data but keeps the capacity of 20 for later appends.
    QfArrayEmpty(array);
    EXPECT_EQ(QfArrayGetData(array), nullptr);
    EXPECT_EQ(array->capacity, 20);
    QfArrayAppend(array, 0);
    // Detaching hands the element block to the caller, who frees it with QfFree.
    void* detached = QfArrayDetachData(array);
    ASSERT_NE(detached, nullptr);
    QfFree(detached);
}

// On a started engine: growth reallocates with the caller's hint, and every
// refused allocation is recorded as out of memory with the array unchanged.
TEST(ArrayOnEngine, GrowthTakesTheCallersHintAndFailuresAreRecorded) {
    // Both the test driver and the allocator counters are reset before QfEngineInit, so the hints
    // and live count seen below belong to this test alone.
    QfTestDriverReset();
    QfCountingAllocator::Reset();
    const QfMemoryFunctions functions = QfCountingAllocator::Functions();
    uintptr_t window = 1;
    ASSERT_TRUE(QfEngineInit(&functions, 0, 0));
    ASSERT_TRUE(QfEngineOpen(&window));
    ASSERT_TRUE(QfEngineStart());
    QfError error;
    QfErrorGet(&error);

    QfArray* array = QfArrayCreate(4, 0x30123);
    ASSERT_NE(array, nullptr);
    QfArrayAppendMany(array, 15, 0x1030123);  // 15 of 20: fits without growing
    EXPECT_EQ(array->capacity, 20);
    QfArrayAppendMany(array, 5, 0x1030456);  // fits exactly, grows all the same
    EXPECT_EQ(array->capacity, 30);
    // The reallocation carries the hint of the append that forced the growth, not the hint given
    // at creation.
    EXPECT_EQ(QfCountingAllocator::hints.back(), 0x1030456u);

    struct Case {
        const char* name;
        void* (*operation)(QfArray*);
    };
    // The lambdas capture nothing, so each converts to the plain function pointer in Case.
    const Case cases[] = {
        {"append", [](QfArray* a) { return QfArrayAppend(a, 0x1030789); }},
        {"append many", [](QfArray* a) { return QfArrayAppendMany(a, 3, 0x1030789); }},
    };
    for (const Case& c : cases) {
        while (array->count < array->capacity) QfArrayAppend(array, 0);  // now full
        ASSERT_EQ(array->count, array->capacity);
        // A copy of the header, compared field by field after the refused growth.
        const QfArray before = *array;
        QfCountingAllocator::failAt = QfCountingAllocator::allocations + 1;
        EXPECT_EQ(c.operation(array), nullptr) << c.name;
        // The refused call still logged its hint, so the counting allocator records hints before
        // deciding to fail.
        EXPECT_EQ(QfCountingAllocator::hints.back(), 0x1030789u) << c.name;
        EXPECT_EQ(array->data, before.data) << c.name;
        EXPECT_EQ(array->count, before.count) << c.name;
        EXPECT_EQ(array->capacity, before.capacity) << c.name;
        QfErrorGet(&error);
        // Plugin id 0 and qfERRNOMEMORY, read back through QfErrorGet after each refusal.
        EXPECT_EQ(error.pluginId, 0) << c.name;
        EXPECT_EQ(error.code, qfERRNOMEMORY) << c.name;
    }
    // Fails each of creation's two allocations in turn, and each time out of memory must be
    // recorded.
    for (int64_t k = 1; k <= 2; ++k) {
        QfCountingAllocator::failAt = QfCountingAllocator::allocations + k;
        EXPECT_EQ(QfArrayCreate(4, 0), nullptr) << "allocation " << k;
        QfErrorGet(&error);
        EXPECT_EQ(error.code, qfERRNOMEMORY) << "allocation " << k;
    }
    // Clears the injected failure before the destroy and engine shutdown.
    QfCountingAllocator::failAt = 0;
    QfArrayDestroy(array);
    ASSERT_TRUE(QfEngineStop());
    ASSERT_TRUE(QfEngineClose());
    ASSERT_TRUE(QfEngineTerm());
    // After QfEngineTerm no block from the counting allocator may remain live.
    EXPECT_EQ(QfCountingAllocator::live, 0);
}

}  // namespace
