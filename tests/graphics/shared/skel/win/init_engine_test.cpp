// Starting the engine: every step's failure undoes exactly what was done,
// in reverse order; stopping undoes everything.
#include "graphics/shared/skel/win/skeleton_state.h"
#include "tests/graphics/shared/skel/win/skel_doubles.h"

namespace {

using Log = std::vector<std::string>;

class SkelInitEngineTest : public skeltest::SkelTest {
protected:
    void SetUp() override {
        SkelTest::SetUp();
        SkelSetEngineFunctions(&skeltest::EngineDoubleFunctions());
        // The device and the image formats are the application's here.
        skeltest::AppAnswers()[SKEL_EVENT_SELECT_DEVICE] = SKEL_RESULT_SUCCESS;
        skeltest::AppAnswers()[SKEL_EVENT_REGISTER_IMAGE_FORMATS] = SKEL_RESULT_FAIL;
        window_ = qfwin32::WindowCreate(0, 0, 64, 48);
    }
    HWND window_ = nullptr;
};

// Application events appear in the call log as E plus the event number, mixed in with the engine
// double's call names.
const std::string kMemory = "E30";
const std::string kInitialised = "E3";
const std::string kAttach = "E9";
const std::string kAttached = "E4";
const std::string kSelect = "E15";
const std::string kImages = "E10";

TEST_F(SkelInitEngineTest, EachFailingStepUnwindsWhatWasDone) {
    // The full start order; each case below keeps a prefix of it and appends its own undo list.
    const Log success = {kMemory, "init", kInitialised, kAttach, kAttached, "open", kSelect,
                         "start", kImages, "charsetOpen", "fsManagerOpen", "initFileSystem"};
    const struct {
        std::string failing;      // an engine call, or an event the application fails
        std::size_t stepsDone;    // entries of the success log that happen
        Log undo;
    } cases[] = {
        {kMemory, 1, {}},
        {"init", 2, {}},
        {kAttach, 4, {"term"}},
        {kAttached, 5, {"term"}},
        {"open", 6, {"term"}},
        {kSelect, 7, {"close", "term"}},
        {"start", 8, {"close", "term"}},
        {"charsetOpen", 10, {"stop", "close", "term"}},
        {"fsManagerOpen", 11, {"charsetClose", "stop", "close", "term"}},
        {"initFileSystem", 12, {"fsManagerClose", "charsetClose", "stop", "close", "term"}},
    };
    for (const auto& c : cases) {
        skeltest::CallLog().clear();
        skeltest::Engine().failAt = c.failing;
        // Answers are reset on every pass because the previous case may have set one of these
        // events to fail.
        skeltest::AppAnswers()[SKEL_EVENT_MEMORY_FUNCTIONS] = SKEL_RESULT_NOT_HANDLED;
        skeltest::AppAnswers()[SKEL_EVENT_ATTACH_PLUGINS] = SKEL_RESULT_NOT_HANDLED;
        skeltest::AppAnswers()[SKEL_EVENT_PLUGINS_ATTACHED] = SKEL_RESULT_NOT_HANDLED;
        skeltest::AppAnswers()[SKEL_EVENT_SELECT_DEVICE] = SKEL_RESULT_SUCCESS;
        // Names starting with E are events: "E15" makes event 15 fail in the application, and any
        // other name fails the engine call of that name.
        if (c.failing[0] == 'E') skeltest::AppAnswers()[std::stoi(c.failing.substr(1))] = SKEL_RESULT_FAIL;
        EXPECT_EQ(SkelInitEngine(window_), SKEL_RESULT_FAIL) << c.failing;
        // For example, failing "open" keeps the first six entries, up to and including "open", and
        // then adds "term".
        Log expected(success.begin(), success.begin() + static_cast<std::ptrdiff_t>(c.stepsDone));
        expected.insert(expected.end(), c.undo.begin(), c.undo.end());
        EXPECT_EQ(skeltest::CallLog(), expected) << c.failing;
    }
}

TEST_F(SkelInitEngineTest, SuccessRunsEveryStepAndStoppingUndoesThemAll) {
    skeltest::AppAnswers()[SKEL_EVENT_REGISTER_IMAGE_FORMATS] = SKEL_RESULT_FAIL;  // ignored
    ASSERT_EQ(SkelInitEngine(window_), SKEL_RESULT_SUCCESS);
    EXPECT_EQ(skeltest::CallLog(),
              (Log{kMemory, "init", kInitialised, kAttach, kAttached, "open", kSelect, "start",
                   kImages, "charsetOpen", "fsManagerOpen", "initFileSystem"}));
    // The device gets the window handle through the open record.
    EXPECT_EQ(gSkel.openRecord, window_);
    // The select-device event carried the same window handle.
    const auto select = skeltest::EventsOf(SKEL_EVENT_SELECT_DEVICE);
    ASSERT_EQ(select.size(), 1u);
    EXPECT_EQ(select[0].window, window_);
    // The platform handler filled the memory functions before the
    // application saw the event.
    EXPECT_NE(gSkel.memoryFunctions.allocate, nullptr);
    EXPECT_NE(gSkel.memoryFunctions.zeroAllocate, nullptr);

    skeltest::CallLog().clear();
    // Stopping closes the charset, destroys both dictionaries the double's iteration yields,
    // closes the file-system manager, then stops, closes and terminates.
    SkelTermEngine();
    // Built with the same %p format the double uses, so the text matches whatever the platform
    // prints for a pointer.
    char first[48], second[48];
    std::snprintf(first, sizeof(first), "texDictionaryDestroy %p", reinterpret_cast<void*>(0x1000));
    std::snprintf(second, sizeof(second), "texDictionaryDestroy %p", reinterpret_cast<void*>(0x2000));
    EXPECT_EQ(skeltest::CallLog(), (Log{"charsetClose", "texDictionaryForEach", first, second,
                                        "fsManagerClose", "stop", "close", "term"}));
}

TEST_F(SkelInitEngineTest, ThePlatformHandlerFillsWorkingMemoryFunctions) {
    QfMemoryFunctions table{};
    // The handler fills the table but still reports not handled, leaving the event for the
    // application.
    EXPECT_EQ(SkelPlatformEventHandler(SKEL_EVENT_MEMORY_FUNCTIONS, &table), SKEL_RESULT_NOT_HANDLED);
    void* block = table.allocate(16, 0);
    ASSERT_NE(block, nullptr);
    block = table.reallocate(block, 64, 0);
    ASSERT_NE(block, nullptr);
    table.free(block);
    // Four elements of eight bytes give 32 bytes, and all of them must be zero.
    auto* zeroed = static_cast<unsigned char*>(table.zeroAllocate(4, 8, 0));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(zeroed[i], 0);
    table.free(zeroed);
    // Every event from 0 to 30 must be tolerated with null data and left unhandled.
    for (std::int32_t event = 0; event <= 30; ++event) {
        EXPECT_EQ(SkelPlatformEventHandler(event, nullptr), SKEL_RESULT_NOT_HANDLED);
    }
}

}  // namespace
