/*
 * Tests a plug-in registry's offsets, limits and callbacks on plain byte records, with an engine
 * initialised around each test. Registries are made before QfEngineInit and plug-ins are added by
 * id. Each offset handed back places its extension on a 16-byte boundary after the base record.
 * Construct, destruct and copy callbacks append to a shared log, so the tests can check the order
 * in which they run and how a refusal unwinds. Size and claim callbacks check how the extensions'
 * total size and claims are worked out. Teardown terminates the engine and checks that the
 * registry is back at its base size with no entries.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/engine/plugin_registry.h"
#include "tests/graphics/core/counting_allocator.h"
#include "tests/support/driver/test_driver.h"

namespace {

// The log that the templated callbacks append to; SetUp clears it.
std::vector<std::string> calls;

// Logs its id with the offset and size the registry passes, which shows where each extension was
// placed.
template <int Id>
void* Construct(void* object, int32_t offset, int32_t size) {
    calls.push_back("ctor " + std::to_string(Id) + " @" + std::to_string(offset) + "/" +
                    std::to_string(size));
    return object;
}
// Returning null refuses construction.
void* Refuse(void*, int32_t, int32_t) {
    calls.push_back("ctor refuses");
    return nullptr;
}
template <int Id>
void* Destruct(void* object, int32_t, int32_t) {
    calls.push_back("dtor " + std::to_string(Id));
    return object;
}
template <int Id>
void* Copy(void* destination, const void*, int32_t, int32_t) {
    calls.push_back("copy " + std::to_string(Id));
    return destination;
}

// An object kind with a 300-byte record, as a module would declare it.
struct TestObject {
    char bytes[300];
};

class PluginRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        QfTestDriverReset();
        calls.clear();
        registry = QfPluginRegistryMake(sizeof(TestObject));
        // The registry is made before init. Once the engine is terminated, registering in it is
        // refused.
        ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));
    }
    void TearDown() override {
        // Stops and closes only what the test left in that state, so a test may end in any state.
        if (QfEngine->state == qfENGINESTATESTARTED) QfEngineStop();
        if (QfEngine->state == qfENGINESTATEOPENED) QfEngineClose();
        QfEngineTerm();
        // Closing the registries resets every registry to its base size.
        EXPECT_EQ(registry.currentSize, registry.baseSize);
        EXPECT_EQ(registry.first, nullptr);
    }
    QfPluginRegistry registry{};
};

TEST_F(PluginRegistryTest, OffsetsFollowRegistrationOrderOnSixteenByteBoundaries) {
    const int32_t base = registry.baseSize;
    EXPECT_EQ(base, 304);  // 300 rounded up to the extension alignment
    EXPECT_EQ(QfPluginRegistryAddPlugin(&registry, 5, 0x901, nullptr, nullptr, nullptr), base);
    EXPECT_EQ(QfPluginRegistryAddPlugin(&registry, 8, 0x902, nullptr, nullptr, nullptr), base + 16);
    EXPECT_EQ(registry.currentSize, base + 32);
    // A zero size takes an offset but no space, so the next plug-in gets the same offset.
    EXPECT_EQ(QfPluginRegistryAddPlugin(&registry, 0, 0x903, nullptr, nullptr, nullptr), base + 32);
    // 17 bytes round up to 32, so base + 32 + 32 gives base + 64.
    EXPECT_EQ(QfPluginRegistryAddPlugin(&registry, 17, 0x904, nullptr, nullptr, nullptr), base + 32);
    EXPECT_EQ(registry.currentSize, base + 64);
    EXPECT_EQ(QfPluginRegistryGetOffset(&registry, 0x902), base + 16);
    EXPECT_EQ(QfPluginRegistryGetOffset(&registry, 0x999), -1);
    EXPECT_EQ(QfPluginRegistryFindEntry(&registry, 0x901)->size, 5);  // kept unrounded
}

TEST_F(PluginRegistryTest, DuplicatesLimitsAndClosedRegistriesAreRefused) {
    const int32_t first = QfPluginRegistryAddPlugin(&registry, 8, 0x901, nullptr, nullptr, nullptr);
    // The duplicate gets the first registration's offset, and its size of 64 is ignored.
    EXPECT_EQ(QfPluginRegistryAddPlugin(&registry, 64, 0x901, nullptr, nullptr, nullptr), first);
    EXPECT_EQ(registry.currentSize, registry.baseSize + 16);  // the duplicate adds nothing

    // Base 64 with a largest size of 96: 32 bytes fill it exactly, while a 1-byte plug-in, rounded
    // to 16, would reach 112.
    QfPluginRegistry limited = QfPluginRegistryMake(64, 96);
    EXPECT_EQ(QfPluginRegistryAddPlugin(&limited, 32, 1, nullptr, nullptr, nullptr), 64);
    EXPECT_EQ(QfPluginRegistryAddPlugin(&limited, 1, 2, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(limited.currentSize, 96);
    // A negative size is refused.
    EXPECT_EQ(QfPluginRegistryAddPlugin(&registry, -4, 0x905, nullptr, nullptr, nullptr), -1);

    // Terminating resets the limited registry and closes every registry to new plug-ins. Init runs
    // again afterwards so that TearDown finds an engine.
    QfEngineTerm();
    EXPECT_EQ(limited.currentSize, 64);
    EXPECT_EQ(QfPluginRegistryAddPlugin(&registry, 4, 0x906, nullptr, nullptr, nullptr), -1);
    ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));
}

// Sizes whose rounding passes the 32-bit limit are refused and change
// nothing; the next registration still gets the offset it would have had.
TEST_F(PluginRegistryTest, SizesNearTheLimitAreRefusedWithoutWrapping) {
    const int32_t base = registry.baseSize;
    // Each size, added to the base of 304 or rounded up to 16, passes INT32_MAX. The last one
    // makes base + size exactly INT32_MAX + 1.
    for (int32_t size : {INT32_MAX, INT32_MAX - 1, INT32_MAX - 14, INT32_MAX - base + 1}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(QfPluginRegistryAddPlugin(&registry, size, 0x920, nullptr, nullptr, nullptr), -1);
        EXPECT_EQ(registry.currentSize, base);
    }
    EXPECT_EQ(QfPluginRegistryAddPlugin(&registry, 4, 0x921, nullptr, nullptr, nullptr), base);
    EXPECT_EQ(registry.currentSize, base + 16);
}

TEST_F(PluginRegistryTest, RegistrationIsRefusedWhileAnEngineIsOpen) {
    uintptr_t window = 1;
    ASSERT_TRUE(QfEngineOpen(&window));
    ASSERT_TRUE(QfEngineStart());
    QfError error;
    // Clears any pending error, so the next read sees only the refusal's error.
    QfErrorGet(&error);
    EXPECT_EQ(QfPluginRegistryAddPlugin(&registry, 4, 0x901, nullptr, nullptr, nullptr), -1);
    QfErrorGet(&error);
    EXPECT_EQ(error.code, 0x80000017u);
    EXPECT_EQ(error.pluginId, 0);
    EXPECT_EQ(registry.currentSize, registry.baseSize);
}

TEST_F(PluginRegistryTest, CallbacksRunInOrderAndRefusalUnwinds) {
    QfPluginRegistryAddPlugin(&registry, 4, 1, Construct<1>, Destruct<1>, Copy<1>);
    QfPluginRegistryAddPlugin(&registry, 4, 2, Construct<2>, Destruct<2>, Copy<2>);
    QfPluginRegistryAddPlugin(&registry, 4, 3, nullptr, nullptr, nullptr);  // identities
    QfPluginRegistryAddPlugin(&registry, 4, 4, Construct<4>, Destruct<4>, Copy<4>);
    TestObject object{};
    TestObject other{};
    const std::string base = std::to_string(registry.baseSize);
    ASSERT_EQ(QfPluginRegistryInitObject(&registry, &object), &registry);
    ASSERT_EQ(QfPluginRegistryCopyObject(&registry, &other, &object), &registry);
    ASSERT_EQ(QfPluginRegistryDeinitObject(&registry, &object), &registry);
    // Constructors and copies run in registration order, and destructors in reverse. Plug-in 3 has
    // no callbacks, and plug-in 4 sits at base + 48.
    const std::vector<std::string> expected = {
        "ctor 1 @" + base + "/4",
        "ctor 2 @" + std::to_string(registry.baseSize + 16) + "/4",
        "ctor 4 @" + std::to_string(registry.baseSize + 48) + "/4",
        "copy 1", "copy 2", "copy 4", "dtor 4", "dtor 2", "dtor 1"};
    EXPECT_EQ(calls, expected);

    calls.clear();
    // Outlives the test body: closing the registries at teardown resets it.
    static QfPluginRegistry refusing;
    // Base 16, so the offsets are 16, 32, 48 and 64.
    refusing = QfPluginRegistryMake(16);
    QfPluginRegistryAddPlugin(&refusing, 4, 1, Construct<1>, Destruct<1>, nullptr);
    QfPluginRegistryAddPlugin(&refusing, 4, 2, Construct<2>, Destruct<2>, nullptr);
    QfPluginRegistryAddPlugin(&refusing, 4, 3, Refuse, Destruct<3>, nullptr);
    QfPluginRegistryAddPlugin(&refusing, 4, 4, Construct<4>, Destruct<4>, nullptr);
    // Plug-in 3 refuses, so the two already built are torn down in reverse. Plug-in 3's destructor
    // and plug-in 4's constructor never run.
    EXPECT_EQ(QfPluginRegistryInitObject(&refusing, &object), nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"ctor 1 @16/4", "ctor 2 @32/4", "ctor refuses",
                                               "dtor 2", "dtor 1"}));
}

TEST_F(PluginRegistryTest, ZeroConstructorClearsTheRegisteredBytes) {
    // QfPluginExtensionZero clears only the 12 bytes asked for, not the 16 the offset step rounds
    // to, and nothing else in the record.
    const int32_t offset =
        QfPluginRegistryAddPlugin(&registry, 12, 1, QfPluginExtensionZero, nullptr, nullptr);
    std::vector<unsigned char> object(static_cast<size_t>(registry.currentSize), 0xAB);
    QfPluginRegistryInitObject(&registry, object.data());
    for (int32_t i = 0; i < registry.currentSize; ++i) {
        const bool inside = i >= offset && i < offset + 12;
        EXPECT_EQ(object[static_cast<size_t>(i)], inside ? 0 : 0xAB) << i;
    }
}

// Takes the object's first word as the data size.
int32_t SizeOf(const void* object, int32_t, int32_t) { return *static_cast<const int32_t*>(object); }
int32_t NoData(const void*, int32_t, int32_t) { return 0; }
QfStream* WriteNothing(QfStream* stream, int32_t, const void*, int32_t, int32_t) { return stream; }
// Claims the object only when the value is odd.
void* ClaimIfOdd(void* object, int32_t, int32_t, uint32_t value) {
    return (value & 1) ? object : nullptr;
}

TEST_F(PluginRegistryTest, StreamCallbacksDecideTheExtensionsSize) {
    QfPluginRegistryAddPlugin(&registry, 4, 1, nullptr, nullptr, nullptr);
    QfPluginRegistryAddPlugin(&registry, 4, 2, nullptr, nullptr, nullptr);
    QfPluginRegistryAddPlugin(&registry, 4, 3, nullptr, nullptr, nullptr);
    // Attaching stream callbacks returns the plug-in's offset; an unregistered id returns -1.
    EXPECT_EQ(QfPluginRegistryAddStream(&registry, 1, nullptr, WriteNothing, SizeOf),
              registry.baseSize);
    EXPECT_EQ(QfPluginRegistryAddStream(&registry, 2, nullptr, WriteNothing, NoData),
              registry.baseSize + 16);
    EXPECT_EQ(QfPluginRegistryAddStream(&registry, 3, nullptr, nullptr, SizeOf), registry.baseSize + 32);
    EXPECT_EQ(QfPluginRegistryAddStream(&registry, 9, nullptr, WriteNothing, SizeOf), -1);
    int32_t object[100] = {10};
    // Only plug-in 1 has data and a writer: one 12-byte header plus its 10 bytes.
    EXPECT_EQ(QfPluginRegistryGetExtensionsSize(&registry, object), 22);
    object[0] = 0;
    // With plug-in 1 announcing 0 bytes, no sub-chunk is counted, not even its header.
    EXPECT_EQ(QfPluginRegistryGetExtensionsSize(&registry, object), 0);

    EXPECT_EQ(QfPluginRegistryAddClaimCallback(&registry, 2, ClaimIfOdd), registry.baseSize + 16);
    // A null post-read callback is accepted and still returns the offset.
    EXPECT_EQ(QfPluginRegistryAddPostReadCallback(&registry, 3, nullptr), registry.baseSize + 32);
    EXPECT_EQ(QfPluginRegistryAddClaimCallback(&registry, 9, ClaimIfOdd), -1);
    // The registry comes back when the callback claims. With the value 2, which is even, the claim
    // is refused.
    EXPECT_EQ(QfPluginRegistryCallClaimCallback(&registry, 2, object, 3), &registry);
    EXPECT_EQ(QfPluginRegistryCallClaimCallback(&registry, 2, object, 2), nullptr);
    EXPECT_EQ(QfPluginRegistryCallClaimCallback(&registry, 1, object, 3), nullptr);  // no callback
    EXPECT_EQ(QfPluginRegistryCallClaimCallback(&registry, 9, object, 3), nullptr);
}

// Each plug-in announces its data size through its word of the object; the
// sum, with a 12-byte header per sub-chunk, must fit a chunk length, else -1.
int32_t AnnouncedSize(const void* object, int32_t, int32_t size) {
    // Reads the word whose index is the plug-in's registered size.
    return static_cast<const int32_t*>(object)[size];
}

TEST_F(PluginRegistryTest, ExtensionsSizeNeverWraps) {
    for (int32_t id = 0; id < 3; ++id) {
        // The registered size picks the plug-in's announcing word.
        ASSERT_GE(QfPluginRegistryAddPlugin(&registry, id, 0x910 + id, nullptr, nullptr, nullptr), 0);
        QfPluginRegistryAddStream(&registry, 0x910 + id, nullptr, WriteNothing, AnnouncedSize);
    }
    struct Case {
        int32_t sizes[3];
        int32_t expected;
    };
    // Sizes 4 and 8 give 12 + 4 + 12 + 8 = 36, and a 0 adds no header. INT32_MAX - 12 plus its
    // header is exactly INT32_MAX; one more overflows. Negative sizes add nothing, so {-1, 0, -7}
    // gives 0, while two sizes of 0x40000000 with their headers pass INT32_MAX.
    const Case cases[] = {
        {{4, 0, 8}, 36},
        {{INT32_MAX - 12, 0, 0}, INT32_MAX},
        {{INT32_MAX - 11, 0, 0}, -1},
        {{INT32_MAX / 2, INT32_MAX / 2, 0}, -1},
        {{0x40000000, -5, 0x40000000}, -1},
        {{INT32_MAX, INT32_MAX, INT32_MAX}, -1},
        {{-1, 0, -7}, 0},
    };
    for (const Case& c : cases) {
        int32_t object[100] = {};
        for (int i = 0; i < 3; ++i) object[i] = c.sizes[i];
        EXPECT_EQ(QfPluginRegistryGetExtensionsSize(&registry, object), c.expected)
            << c.sizes[0] << " " << c.sizes[1] << " " << c.sizes[2];
    }
}

// A second registration under a taken id gets the first one's offset and
// none of its callbacks are used.
TEST_F(PluginRegistryTest, DuplicateRegistrationKeepsTheFirstCallbacks) {
    // The second registration's callbacks never appear in the log.
    const int32_t offset =
        QfPluginRegistryAddPlugin(&registry, 4, 7, Construct<1>, Destruct<1>, Copy<1>);
    EXPECT_EQ(QfPluginRegistryAddPlugin(&registry, 4, 7, Construct<2>, Destruct<2>, Copy<2>),
              offset);
    TestObject object{};
    TestObject other{};
    QfPluginRegistryInitObject(&registry, &object);
    QfPluginRegistryCopyObject(&registry, &other, &object);
    QfPluginRegistryDeinitObject(&registry, &object);
    EXPECT_EQ(calls, (std::vector<std::string>{"ctor 1 @" + std::to_string(offset) + "/4",
                                               "copy 1", "dtor 1"}));
}

// Many registrations span several entry blocks; in both allocation modes
// close gives every entry back.
TEST(PluginRegistryModes, CloseReleasesEveryEntry) {
    QfTestDriverReset();
    // Runs once with default allocation and once with qfENGINEINITPLAINHEAP, counting live
    // allocations through the test allocator.
    for (int32_t flags : {0, static_cast<int32_t>(qfENGINEINITPLAINHEAP)}) {
        QfCountingAllocator::Reset();
        const QfMemoryFunctions functions = QfCountingAllocator::Functions();
        QfPluginRegistry a = QfPluginRegistryMake(32);
        QfPluginRegistry b = QfPluginRegistryMake(48);
        ASSERT_TRUE(QfEngineInit(&functions, flags, 0));
        // Odd ids go to a and even ids to b, 50 each.
        for (int32_t id = 0; id < 100; ++id) {
            ASSERT_GE(QfPluginRegistryAddPlugin(id % 2 ? &a : &b, 4, id, nullptr, nullptr, nullptr), 0);
        }
        // 50 plug-ins of 4 bytes each, every one rounded up to 16.
        EXPECT_EQ(a.currentSize, 32 + 50 * 16);
        ASSERT_TRUE(QfEngineTerm());
        EXPECT_EQ(a.currentSize, 32);
        EXPECT_EQ(b.currentSize, 48);
        EXPECT_EQ(b.last, nullptr);
        // No allocation made by the registries is left live.
        EXPECT_EQ(QfCountingAllocator::live, 0) << "flags " << flags;
    }
}

}  // namespace
