/*
 * Tests the engine's lifecycle (init, open, start, stop, close, term) against the test driver,
 * which logs every call it receives and can be told to refuse attach, device get or single
 * requests. Steps reduces that log to kind and code, so a whole run can be compared with FullRun.
 * The fixture resets the driver before each test and unwinds whatever state a test leaves. The
 * tests cover refusals in a parameterised table, plug-in open and close order, default answers of
 * refused queries, and a sweep that fails each allocation of a run in turn.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/core/engine/core_modules.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/engine/error_module.h"
#include "tests/graphics/core/counting_allocator.h"
#include "tests/support/driver/test_driver.h"

namespace {

// One driver call reduced to its kind and request code; the out, in and number arguments are
// dropped so that whole runs compare by value with EXPECT_EQ.
struct Step {
    QfTestDriverCallKind kind;
    int32_t code;
    bool operator==(const Step& other) const { return kind == other.kind && code == other.code; }
};

// Copies the log as it stands when called; later driver calls do not change the returned vector.
std::vector<Step> Steps() {
    std::vector<Step> steps;
    for (const QfTestDriverCall& call : QfTestDriverCalls()) steps.push_back({call.kind, call.code});
    return steps;
}

// Short names that keep the FullRun table readable.
constexpr auto kAttach = QfTestDriverCallKind::attach;
constexpr auto kGet = QfTestDriverCallKind::get;
constexpr auto kRequest = QfTestDriverCallKind::request;

// Driver calls of init, open, start, stop and close.
std::vector<Step> FullRun() {
    // Init sends only the attach. Open sends get, register, open and standard functions. Start
    // sends start and finish start, stop sends begin stop and stop, and close sends close.
    return {
        {kAttach, 0},
        {kGet, 0},
        {kRequest, qfDEVICEREGISTER},
        {kRequest, qfDEVICEOPEN},
        {kRequest, qfDEVICESTANDARDFUNCTIONS},
        {kRequest, qfDEVICESTART},
        {kRequest, qfDEVICEFINISHSTART},
        {kRequest, qfDEVICEBEGINSTOP},
        {kRequest, qfDEVICESTOP},
        {kRequest, qfDEVICECLOSE},
    };
}

class EngineLifecycle : public ::testing::Test {
protected:
    void SetUp() override { QfTestDriverReset(); }
    // The driver is reset first so that refusals a test set cannot block the unwinding. State is
    // checked before stop and close, so teardown works from any state the test left.
    void TearDown() override {
        // Unwind whatever a test left, as a host would, on a driver that
        // refuses nothing any more.
        QfTestDriverReset();
        if (QfEngine->state == qfENGINESTATESTARTED) QfEngineStop();
        if (QfEngine->state == qfENGINESTATEOPENED) QfEngineClose();
        QfEngineTerm();
    }
    // Open is given a pointer to this variable, and the driver's open request must receive that
    // same pointer.
    uintptr_t window = 1;
};

TEST_F(EngineLifecycle, FullRunSendsRequestsInOrder) {
    ASSERT_TRUE(QfEngineInit(nullptr, 0, 0x400000));
    EXPECT_EQ(QfEngine->state, qfENGINESTATEINITIALISED);
    ASSERT_TRUE(QfEngineOpen(&window));
    EXPECT_EQ(QfEngineGetOpenCount(), 1);
    // Open switches QfEngine from the static instance to a heap instance.
    EXPECT_NE(QfEngine, QfEngineStaticInstance());
    // Register hands the driver the heap instance's device block and memory
    // functions; open gets the device parameter unchanged.
    const std::vector<QfTestDriverCall>& calls = QfTestDriverCalls();
    // The five calls are attach, get, register, open and standard functions; the indices below
    // follow that order.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[2].out, &QfEngine->deviceBlock);
    EXPECT_EQ(calls[2].in, &QfEngine->memoryFunctions);
    EXPECT_EQ(calls[3].in, &window);
    EXPECT_EQ(calls[4].out, &QfEngine->standardFunctions);
    // The device block in the heap instance is a byte-for-byte copy of the driver's block.
    EXPECT_EQ(std::memcmp(&QfEngine->deviceBlock, QfTestDriverDeviceBlock(), sizeof(QfDeviceBlock)), 0);
    ASSERT_TRUE(QfEngineStart());
    EXPECT_EQ(QfEngine->state, qfENGINESTATESTARTED);
    ASSERT_TRUE(QfEngineStop());
    ASSERT_TRUE(QfEngineClose());
    // Close points QfEngine back at the static instance.
    EXPECT_EQ(QfEngine, QfEngineStaticInstance());
    EXPECT_EQ(QfEngineGetOpenCount(), 0);
    ASSERT_TRUE(QfEngineTerm());
    EXPECT_EQ(QfEngine->state, qfENGINESTATENONE);

    // The entire log must match FullRun exactly, with no extra, missing or reordered request.
    EXPECT_EQ(Steps(), FullRun());
    // The standard functions asked for all 29 slots, and the device block
    // survives close in the static instance.
    EXPECT_EQ(QfTestDriverCalls()[4].number, qfSTANDARDFUNCTIONCOUNT);
    EXPECT_EQ(QfEngine->deviceBlock.system, QfTestDriverDeviceBlock()->system);
}

// Each core module's offset must equal the running total, which starts at the rounded fixed part
// and grows by each module's rounded extension size. The registry's current size must end where
// the last module ends.
TEST_F(EngineLifecycle, InstanceLayoutIsComputedFromTheModules) {
    ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));
    const int32_t fixedPart = QfPluginRoundSize(sizeof(QfEngineInstance));
    // The errors module comes first, directly after the fixed part of the instance.
    EXPECT_EQ(QfEngineGetPluginOffset(qfMODULEERRORS), fixedPart);
    int32_t expectedSize = fixedPart;
    for (const QfCoreModule& module : QfCoreModules) {
        const int32_t offset = QfEngineGetPluginOffset(module.pluginId);
        EXPECT_EQ(offset, expectedSize) << std::hex << module.pluginId;
        // Every offset is a multiple of 16.
        EXPECT_EQ(offset % 16, 0);
        expectedSize += QfPluginRoundSize(static_cast<size_t>(module.extensionSize));
    }
    EXPECT_EQ(QfEngineRegistry.currentSize, expectedSize);
    EXPECT_EQ(QfEngineGetVersion(), 0x37002u);
}

TEST_F(EngineLifecycle, OpenRefusesWrongStateAndNullParameter) {
    // Before init: refused, nothing changes.
    EXPECT_EQ(QfEngineOpen(&window), 0);
    EXPECT_EQ(QfEngine->state, qfENGINESTATENONE);
    EXPECT_TRUE(QfTestDriverCalls().empty());

    ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));
    // A second init while initialised returns 0.
    EXPECT_EQ(QfEngineInit(nullptr, 0, 0), 0);  // a second init is refused
    EXPECT_EQ(QfEngineOpen(nullptr), 0);
    EXPECT_EQ(QfEngine->state, qfENGINESTATEINITIALISED);
    EXPECT_EQ(QfEngine, QfEngineStaticInstance());

    ASSERT_TRUE(QfEngineOpen(&window));
    ASSERT_TRUE(QfEngineStart());
    QfError error;
    QfErrorGet(&error);
    // Once the error record exists, a second open records the state error.
    EXPECT_EQ(QfEngineOpen(&window), 0);
    QfErrorGet(&error);
    EXPECT_EQ(error.pluginId, 0);
    EXPECT_EQ(error.code, qfERRENGINESTATE);
    // The refused second open leaves the open count at 1.
    EXPECT_EQ(QfEngineGetOpenCount(), 1);
}

TEST_F(EngineLifecycle, TermWhileOpenedIsRefused) {
    ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));
    ASSERT_TRUE(QfEngineOpen(&window));
    // Term is refused while opened. The state stays opened and the plug-in registry stays open.
    EXPECT_EQ(QfEngineTerm(), 0);
    EXPECT_EQ(QfEngine->state, qfENGINESTATEOPENED);
    EXPECT_TRUE(QfPluginRegistryIsOpen());
}

// Each out-of-order call returns 0 and sends nothing to the driver. The final log equals one
// FullRun, so none of the refused calls added a request.
TEST_F(EngineLifecycle, OutOfOrderCallsChangeNothing) {
    ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));
    EXPECT_EQ(QfEngineStart(), 0);
    EXPECT_EQ(QfEngineStop(), 0);
    EXPECT_EQ(QfEngineClose(), 0);
    ASSERT_TRUE(QfEngineOpen(&window));
    EXPECT_EQ(QfEngineStop(), 0);
    ASSERT_TRUE(QfEngineStart());
    EXPECT_EQ(QfEngineStart(), 0);
    EXPECT_EQ(QfEngineClose(), 0);
    ASSERT_TRUE(QfEngineStop());
    EXPECT_EQ(QfEngineStop(), 0);  // a second stop closes no module twice
    ASSERT_TRUE(QfEngineClose());
    EXPECT_EQ(Steps(), FullRun());
}

// A refusal at each step of the run leaves the engine in the state the host can unwind from.
struct RefusalCase {
    const char* name;
    // Chooses which refusal the test sets up before any engine call is made.
    int kind;  // 0 attach, 1 device get, 2 request
    int32_t request;
    // An index into the calls array of the test below.
    int32_t failingCall;  // 0 init, 1 open, 2 start, 3 stop, 4 close
    // The engine state expected after the failing call returns 0.
    int32_t stateAfter;
};

// Makes gtest print the case's name in failure messages.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Derives from EngineLifecycle so each case gets the same driver reset and unwinding in teardown.
class EngineRefusal : public EngineLifecycle, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(EngineRefusal, UnwindsToTheRightState) {
    const RefusalCase& c = GetParam();
    if (c.kind == 0) QfTestDriverRefuseAttach(true);
    if (c.kind == 1) QfTestDriverRefuseDeviceGet(true);
    if (c.kind == 2) QfTestDriverRefuseRequest(c.request, true);

    // Capture-less lambdas convert to function pointers, so init and open fit one array next to
    // start, stop and close.
    int32_t (*const calls[])() = {
        [] { return QfEngineInit(nullptr, 0, 0); },
        [] {
            // The variable is static because the lambda cannot capture, and the pointer given to
            // open must outlive the call.
            static uintptr_t w = 1;
            return QfEngineOpen(&w);
        },
        QfEngineStart, QfEngineStop, QfEngineClose,
    };
    // Runs the steps in order. Every step before the failing one must succeed, and the loop stops
    // at the failing one.
    for (int32_t i = 0; i < 5; ++i) {
        const int32_t result = calls[i]();
        if (i == c.failingCall) {
            EXPECT_EQ(result, 0) << c.name;
            break;
        }
        ASSERT_NE(result, 0) << c.name << " step " << i;
    }
    EXPECT_EQ(QfEngine->state, c.stateAfter) << c.name;
    // This covers both none and initialised. Neither may keep a heap instance or an open count.
    if (c.stateAfter <= qfENGINESTATEINITIALISED) {
        EXPECT_EQ(QfEngine, QfEngineStaticInstance()) << c.name;
        EXPECT_EQ(QfEngineGetOpenCount(), 0) << c.name;
    }
    if (c.stateAfter == qfENGINESTATENONE) {
        EXPECT_FALSE(QfPluginRegistryIsOpen()) << c.name;
    }
    // Only the start case also checks that the refused start request is the last call the driver
    // saw.
    if (c.failingCall == 2 && c.request == qfDEVICESTART) {
        // A refused start sends nothing more.
        EXPECT_EQ(QfTestDriverCalls().back().code, qfDEVICESTART);
    }
}

// For example, "stop request": init, open and start succeed, stop (index 3) returns 0, and the
// engine stays started. The name lambda turns spaces into underscores because gtest test names
// cannot contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineRefusal,
    ::testing::Values(RefusalCase{"attach", 0, 0, 0, qfENGINESTATENONE},
                      RefusalCase{"device get", 1, 0, 1, qfENGINESTATEINITIALISED},
                      RefusalCase{"open request", 2, qfDEVICEOPEN, 1, qfENGINESTATEINITIALISED},
                      RefusalCase{"start request", 2, qfDEVICESTART, 2, qfENGINESTATEOPENED},
                      RefusalCase{"stop request", 2, qfDEVICESTOP, 3, qfENGINESTATESTARTED},
                      RefusalCase{"close request", 2, qfDEVICECLOSE, 4, qfENGINESTATEOPENED}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            if (c == ' ') c = '_';
        }
        return name;
    });

// Refusals of standard functions, finish start and begin stop are ignored, so open, start and stop
// still succeed.
TEST_F(EngineLifecycle, StandardFunctionAndFinishResultsAreNotChecked) {
    QfTestDriverRefuseRequest(qfDEVICESTANDARDFUNCTIONS, true);
    QfTestDriverRefuseRequest(qfDEVICEFINISHSTART, true);
    QfTestDriverRefuseRequest(qfDEVICEBEGINSTOP, true);
    ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));
    EXPECT_TRUE(QfEngineOpen(&window));
    EXPECT_TRUE(QfEngineStart());
    // A driver that filled no standard function leaves slots that answer 0.
    for (QfStandardFunction slot : QfEngine->standardFunctions.slots) {
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot(nullptr, nullptr, 0), 0);
    }
    EXPECT_TRUE(QfEngineStop());
}

// Round 0 runs before init and round 1 after init only. Both must give the same failure values
// without consulting the driver.
TEST_F(EngineLifecycle, QueriesOutsideOpenAnswerFailureValues) {
    QfSubSystemInfo info{};
    QfVideoMode mode{};
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));  // initialised only
        }
        EXPECT_EQ(QfEngineGetNumSubSystems(), 1);
        EXPECT_EQ(QfEngineGetSubSystemInfo(&info, 0), nullptr);
        EXPECT_EQ(QfEngineGetCurrentSubSystem(), -1);
        EXPECT_EQ(QfEngineSetSubSystem(0), 0);
        EXPECT_EQ(QfEngineGetNumVideoModes(), -1);
        EXPECT_EQ(QfEngineGetVideoModeInfo(&mode, 0), nullptr);
        EXPECT_EQ(QfEngineGetCurrentVideoMode(), -1);
        EXPECT_EQ(QfEngineSetVideoMode(0), 0);
    }
    // The single call is init's attach; no query reached the driver in either round.
    EXPECT_TRUE(QfTestDriverCalls().size() == 1);  // only the attach reached the driver
}

TEST_F(EngineLifecycle, QueriesReachTheDriverWhileOpened) {
    ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));
    ASSERT_TRUE(QfEngineOpen(&window));
    // Clears the log so that only the queries' own requests are compared below.
    QfTestDriverClearCalls();
    QfSubSystemInfo info{};
    QfVideoMode mode{};
    EXPECT_EQ(QfEngineGetNumSubSystems(), 1);
    EXPECT_EQ(QfEngineGetSubSystemInfo(&info, 0), &info);
    EXPECT_STREQ(info.name, "Headless test device");
    EXPECT_EQ(QfEngineGetCurrentSubSystem(), 0);
    EXPECT_EQ(QfEngineSetSubSystem(0), 1);
    EXPECT_EQ(QfEngineGetNumVideoModes(), 2);
    EXPECT_EQ(QfEngineGetVideoModeInfo(&mode, 1), &mode);
    EXPECT_EQ(mode.flags & qfVIDEOMODEFULLSCREEN, qfVIDEOMODEFULLSCREEN);
    EXPECT_EQ(QfEngineSetVideoMode(1), 1);
    EXPECT_EQ(QfEngineGetCurrentVideoMode(), 1);
    std::vector<int32_t> requests;
    for (const QfTestDriverCall& call : QfTestDriverCalls()) requests.push_back(call.code);
    // Each query sends exactly one request, so the codes appear in the order the queries were
    // made.
    EXPECT_EQ(requests, (std::vector<int32_t>{13, 14, 15, 16, 5, 6, 7, 10}));
}

TEST_F(EngineLifecycle, RefusingDriverGetsDefaultsAndFailsAtStart) {
    ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));
    ASSERT_TRUE(QfEngineOpen(&window));
    // From here on the driver refuses every request. The subsystem queries fall back to their
    // defaults, and video mode queries answer -1.
    QfTestDriverRefuseAllRequests(true);
    QfSubSystemInfo info{};
    EXPECT_EQ(QfEngineGetNumSubSystems(), 1);
    EXPECT_EQ(QfEngineGetCurrentSubSystem(), 0);
    ASSERT_EQ(QfEngineGetSubSystemInfo(&info, 0), &info);
    EXPECT_STREQ(info.name, "Only rendering sub system");
    EXPECT_EQ(QfEngineSetSubSystem(0), 1);
    EXPECT_EQ(QfEngineGetSubSystemInfo(&info, 1), nullptr);
    EXPECT_EQ(QfEngineSetSubSystem(1), 0);
    EXPECT_EQ(QfEngineGetNumVideoModes(), -1);
    EXPECT_EQ(QfEngineStart(), 0);
    // Start fails at the device start request, sends nothing after it, and leaves the engine
    // opened.
    EXPECT_EQ(QfTestDriverCalls().back().code, qfDEVICESTART);
    EXPECT_EQ(QfEngine->state, qfENGINESTATEOPENED);
}

TEST_F(EngineLifecycle, RefusedRequestRecordsCoreError24) {
    ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));
    ASSERT_TRUE(QfEngineOpen(&window));
    ASSERT_TRUE(QfEngineStart());
    QfTestDriverRefuseRequest(qfDEVICEGETSUBSYSTEMINFO, true);
    QfSubSystemInfo info{};
    // A refused subsystem info request answers null and records error qfERRDEVICEREQUEST under
    // qfPLUGINCORE.
    EXPECT_EQ(QfEngineGetSubSystemInfo(&info, 1), nullptr);
    QfError error;
    QfErrorGet(&error);
    EXPECT_EQ(error.pluginId, qfPLUGINCORE);
    EXPECT_EQ(error.code, qfERRDEVICEREQUEST);
}

TEST_F(EngineLifecycle, RegistrationAfterOpenIsRefused) {
    ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));
    EXPECT_GE(QfEngineRegisterPlugin(4, 0x7001, nullptr, nullptr), 0);
    ASSERT_TRUE(QfEngineOpen(&window));
    ASSERT_TRUE(QfEngineStart());
    // While started, registration answers -1 and records qfERRPLUGINREFUSED with plug-in id 0.
    EXPECT_EQ(QfEngineRegisterPlugin(4, 0x7002, nullptr, nullptr), -1);
    QfError error;
    QfErrorGet(&error);
    EXPECT_EQ(error.pluginId, 0);
    EXPECT_EQ(error.code, qfERRPLUGINREFUSED);
    ASSERT_TRUE(QfEngineStop());
    ASSERT_TRUE(QfEngineClose());
    // After close, registration is possible again.
    EXPECT_GE(QfEngineRegisterPlugin(4, 0x7002, nullptr, nullptr), 0);
}

// Test plug-ins that log their open and close; one can be told to refuse.
std::vector<std::string> pluginLog;
// The id of the plug-in whose open returns null. The test plug-ins use ids 1 to 3, so 0 lets every
// one open.
int32_t refusingPlugin = 0;

// One instantiation per id, so each plug-in gets its own functions, and the log records which one
// ran.
template <int32_t Id>
void* LoggedOpen(void* instance, int32_t, int32_t) {
    pluginLog.push_back("open " + std::to_string(Id));
    // Returning null refuses the open; returning the instance accepts it.
    return Id == refusingPlugin ? nullptr : instance;
}
template <int32_t Id>
void* LoggedClose(void* instance, int32_t, int32_t) {
    pluginLog.push_back("close " + std::to_string(Id));
    return instance;
}

TEST_F(EngineLifecycle, FailingConstructorUndoesEarlierOnesThenStopsTheDevice) {
    pluginLog.clear();
    refusingPlugin = 3;
    ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));
    ASSERT_GE(QfEngineRegisterPlugin(8, 1, LoggedOpen<1>, LoggedClose<1>), 0);
    ASSERT_GE(QfEngineRegisterPlugin(8, 2, LoggedOpen<2>, LoggedClose<2>), 0);
    ASSERT_GE(QfEngineRegisterPlugin(8, 3, LoggedOpen<3>, LoggedClose<3>), 0);
    ASSERT_TRUE(QfEngineOpen(&window));
    // Clears the log so that only start's requests are counted.
    QfTestDriverClearCalls();
    EXPECT_EQ(QfEngineStart(), 0);
    // Plug-in 3 refuses, so 2 and then 1 are closed in reverse order. The device is then stopped,
    // and the engine stays opened, so start can be retried.
    EXPECT_EQ(pluginLog, (std::vector<std::string>{"open 1", "open 2", "open 3", "close 2",
                                                   "close 1"}));
    ASSERT_EQ(QfTestDriverCalls().size(), 2u);
    EXPECT_EQ(QfTestDriverCalls()[0].code, qfDEVICESTART);
    EXPECT_EQ(QfTestDriverCalls()[1].code, qfDEVICESTOP);
    EXPECT_EQ(QfEngine->state, qfENGINESTATEOPENED);

    // The same run succeeds once nothing refuses; stop closes latest first.
    refusingPlugin = 0;
    pluginLog.clear();
    ASSERT_TRUE(QfEngineStart());
    ASSERT_TRUE(QfEngineStop());
    EXPECT_EQ(pluginLog, (std::vector<std::string>{"open 1", "open 2", "open 3", "close 3",
                                                   "close 2", "close 1"}));
}

// Every allocation of init, open and start may fail: each failure unwinds
// cleanly and nothing leaks, in freelist and in plain-heap mode, with and
// without a resources arena.
TEST_F(EngineLifecycle, AllocationFailureSweepLeaksNothing) {
    // The sweep covers freelist mode, plain-heap mode, and freelist mode with a resources arena.
    struct Mode {
        int32_t flags;
        int32_t arena;
    };
    for (const Mode mode : {Mode{0, 0}, Mode{static_cast<int32_t>(qfENGINEINITPLAINHEAP), 0},
                            Mode{0, 0x10000}}) {
        const int32_t flags = mode.flags;
        SCOPED_TRACE(mode.arena);
        QfCountingAllocator::Reset();
        const QfMemoryFunctions functions = QfCountingAllocator::Functions();
        ASSERT_TRUE(QfEngineInit(&functions, flags, mode.arena));
        ASSERT_TRUE(QfEngineOpen(&window));
        ASSERT_TRUE(QfEngineStart());
        ASSERT_TRUE(QfEngineStop());
        ASSERT_TRUE(QfEngineClose());
        ASSERT_TRUE(QfEngineTerm());
        // A clean run counts how many allocations happen in total; the sweep then fails each of
        // them in turn.
        const int64_t total = QfCountingAllocator::allocations;
        ASSERT_GT(total, 3);
        EXPECT_EQ(QfCountingAllocator::live, 0);

        // Reset(k) fails only the k-th allocation. The chain stops at the first step that fails,
        // and only the steps that succeeded are undone.
        for (int64_t k = 1; k <= total; ++k) {
            QfCountingAllocator::Reset(k);
            bool inited = QfEngineInit(&functions, flags, mode.arena) != 0;
            bool opened = inited && QfEngineOpen(&window) != 0;
            bool started = opened && QfEngineStart() != 0;
            if (started) {
                EXPECT_TRUE(QfEngineStop());
            }
            if (opened) {
                EXPECT_TRUE(QfEngineClose());
            }
            if (inited) {
                EXPECT_TRUE(QfEngineTerm());
            }
            // Some step must fail for every k, so each allocation of a full run must happen during
            // init, open or start and none during stop, close or term.
            EXPECT_FALSE(inited && opened && started) << "allocation " << k << " did not fail";
            EXPECT_EQ(QfCountingAllocator::live, 0) << "flags " << flags << " allocation " << k;
            EXPECT_EQ(QfEngine->state, qfENGINESTATENONE);
            EXPECT_EQ(QfEngineGetOpenCount(), 0);
        }
    }
}

TEST_F(EngineLifecycle, HeapInstanceIsAllocatedAsGlobalModuleData) {
    QfCountingAllocator::Reset();
    const QfMemoryFunctions functions = QfCountingAllocator::Functions();
    ASSERT_TRUE(QfEngineInit(&functions, 0, 0));
    const size_t before = QfCountingAllocator::hints.size();
    ASSERT_TRUE(QfEngineOpen(&window));
    // Open makes exactly one allocation, the heap instance, under hint 0x40000.
    ASSERT_EQ(QfCountingAllocator::hints.size(), before + 1);
    EXPECT_EQ(QfCountingAllocator::hints.back(), 0x40000u);
}

}  // namespace
