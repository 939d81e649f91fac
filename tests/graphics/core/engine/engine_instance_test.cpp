#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "graphics/core/engine/core_modules.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/images/image_module.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/engine/open_counter_module.h"
#include "graphics/core/memory/spare_freelist_module.h"
#include "tests/graphics/core/counting_allocator.h"
#include "tests/support/driver/test_driver.h"

namespace {

class EngineInstance : public ::testing::Test {
protected:
    void SetUp() override {
        QfTestDriverReset();
        QfCountingAllocator::Reset();
        functions = QfCountingAllocator::Functions();
    }
    void TearDown() override {
        if (QfEngine->state == qfENGINESTATESTARTED) QfEngineStop();
        if (QfEngine->state == qfENGINESTATEOPENED) QfEngineClose();
        QfEngineTerm();
        EXPECT_EQ(QfCountingAllocator::live, 0);
    }
    QfMemoryFunctions functions{};
    uintptr_t window = 1;
};

// Init registers the fourteen core modules in their fixed order, ahead of
// anything the host registers; the open counter has no extension.
TEST_F(EngineInstance, CoreModulesAreRegisteredInTheirFixedOrder) {
    ASSERT_TRUE(QfEngineInit(&functions, 0, 0));
    ASSERT_GE(QfEngineRegisterPlugin(4, 0x501, nullptr, nullptr), 0);
    const std::vector<int32_t> expected = {0x40F, 0x401, 0x40D, 0x402, 0x403, 0x404, 0x405,
                                           0x406, 0x407, 0x408, 0x409, 0x412, 0x40A, 0x40B,
                                           0x501};
    std::vector<int32_t> ids;
    int32_t previousOffset = -1;
    for (const QfPluginEntry* entry = QfEngineRegistry.first; entry; entry = entry->next) {
        ids.push_back(entry->pluginId);
        EXPECT_GE(entry->offset, previousOffset) << std::hex << entry->pluginId;
        previousOffset = entry->offset;
        if (entry->pluginId == 0x40D) {
            EXPECT_EQ(entry->size, 0);
        }
    }
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(QfEngineGetPluginOffset(0x40F), QfPluginRoundSize(sizeof(QfEngineInstance)));
}

// Init flag bit 0 chooses the freelist slots; the arena size, the string
// slots and the memory functions land in the static instance, and open copies
// the fixed part to the heap instance and close copies it back.
TEST_F(EngineInstance, InitFillsTheFixedPartAndOpenAndCloseCarryIt) {
    struct Case {
        int32_t flags;
        QfFreeListAllocFunction alloc;
        QfFreeListFreeFunction free;
        int32_t arena;
    };
    const Case cases[] = {
        {0, QfFreeListAlloc, QfFreeListFree, 0x400000},
        {qfENGINEINITPLAINHEAP, QfHeapFreeListAlloc, QfHeapFreeListFree, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(QfEngineInit(&functions, c.flags, c.arena));
        QfEngineInstance* instance = QfEngineStaticInstance();
        EXPECT_EQ(QfEngine, instance);
        EXPECT_EQ(instance->freeListAlloc, c.alloc) << c.flags;
        EXPECT_EQ(instance->freeListFree, c.free) << c.flags;
        EXPECT_EQ(instance->arenaSize, c.arena);
        EXPECT_EQ(instance->memoryFunctions.allocate, functions.allocate);
        EXPECT_EQ(instance->stringFunctions.compareNoCase, QfStringCompareNoCase);
        // Preallocation follows the flag: a new freelist has one block or none.
        QfFreeList* list = QfFreeListCreate(16, 4, 0, 0x40000);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(QfFreeListGetBlockCount(list), c.flags ? 0 : 1);
        QfFreeListDestroy(list);

        ASSERT_TRUE(QfEngineOpen(&window));
        ASSERT_NE(QfEngine, instance);
        EXPECT_EQ(QfEngine->arenaSize, c.arena);
        EXPECT_EQ(QfEngine->freeListAlloc, c.alloc);
        EXPECT_TRUE(QfLinkIsEmpty(&QfEngine->dirtyFrameList));
        QfEngine->renderFrame = 77;
        QfEngine->lightingFrame = 9;
        ASSERT_TRUE(QfEngineClose());
        EXPECT_EQ(QfEngine, instance);
        EXPECT_EQ(instance->renderFrame, 77);
        EXPECT_EQ(instance->lightingFrame, 9);
        // The list head points at the static instance's own field again.
        EXPECT_TRUE(QfLinkIsEmpty(&instance->dirtyFrameList));
        EXPECT_EQ(instance->dirtyFrameList.next, &instance->dirtyFrameList);
        ASSERT_TRUE(QfEngineTerm());
        instance->renderFrame = 0;
        instance->lightingFrame = 0;
    }
}

// Start hands the device block's gamma to the image module after the modules
// opened.
TEST_F(EngineInstance, StartAppliesTheDriverGamma) {
    QfDeviceBlock* driverBlock = QfTestDriverDeviceBlock();
    const float saved = driverBlock->gamma;
    driverBlock->gamma = 2.0f;
    ASSERT_TRUE(QfEngineInit(&functions, 0, 0));
    ASSERT_TRUE(QfEngineOpen(&window));
    driverBlock->gamma = saved;
    EXPECT_EQ(QfEngine->deviceBlock.gamma, 2.0f);
    ASSERT_TRUE(QfEngineStart());
    const uint8_t* table = QfEngineExtension<QfImageModule>(QfImageModuleOffset)->gammaTable;
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[128], 181);  // 255 * (128/255)^(1/2), rounded; gamma 1 would give 128
    EXPECT_EQ(table[255], 255);
}

// The two bookkeeping modules: the open counter, and the module owning a
// freelist of 33-byte entries, 16 to a block, one block made at open under
// hint 0x40412 (none in plain-heap mode), destroyed at stop.
TEST_F(EngineInstance, BookkeepingModulesCountOpensAndOwnTheirFreeList) {
    for (int32_t flags : {0, static_cast<int32_t>(qfENGINEINITPLAINHEAP)}) {
        QfCountingAllocator::Reset();
        ASSERT_TRUE(QfEngineInit(&functions, flags, 0));
        ASSERT_TRUE(QfEngineOpen(&window));
        const int32_t counted = QfOpenCounterModuleGetCount();
        const int32_t spareCounted = QfSpareFreeListModuleGetCount();
        ASSERT_TRUE(QfEngineStart());
        EXPECT_EQ(QfOpenCounterModuleGetCount(), counted + 1);
        EXPECT_EQ(QfSpareFreeListModuleGetCount(), spareCounted + 1);
        const QfFreeList* list =
            QfEngineExtension<QfSpareFreeListModule>(QfSpareFreeListModuleOffset)->freeList;
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->entrySize, QfFreeListEntrySize(33, 4));
        EXPECT_EQ(list->entriesPerBlock, 16);
        EXPECT_EQ(QfFreeListGetBlockCount(list), flags ? 0 : 1);
        const auto& hints = QfCountingAllocator::hints;
        EXPECT_EQ(std::count(hints.begin(), hints.end(), 0x40412u), flags ? 0 : 1);
        ASSERT_TRUE(QfEngineStop());
        EXPECT_EQ(QfOpenCounterModuleGetCount(), counted);
        EXPECT_EQ(QfSpareFreeListModuleGetCount(), spareCounted);
        EXPECT_EQ(QfEngineExtension<QfSpareFreeListModule>(QfSpareFreeListModuleOffset)->freeList,
                  nullptr);
        ASSERT_TRUE(QfEngineClose());
        ASSERT_TRUE(QfEngineTerm());
        EXPECT_EQ(QfCountingAllocator::live, 0) << "flags " << flags;
    }
}

}  // namespace
