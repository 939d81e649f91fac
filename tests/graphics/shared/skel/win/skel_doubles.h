// Doubles for the shell's tests: the application behind HandleAppEvent and
// the input handlers records every event it sees (with a copy of its data)
// and answers as the test says; the engine double records the engine calls
// of start-up and shut-down into the same log and fails the one a test
// names; the fixture puts the platform stand-in and the shell back to their
// first state around every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "graphics/shared/skel/win/skeleton.h"
#include "graphics/shared/skel/win/skeleton_engine.h"

namespace skeltest {

struct SeenEvent {
    std::int32_t event = -1;
    std::string via;  // "app", "keyboard" or "mouse"
    SkelKeyboardRecord key{};
    SkelMouseRecord mouse{};
    bool hasMouse = false;
    std::int32_t value = 0;  // wheel direction, activation
    SkelRectangle rect{};
    std::string text;
    HWND window = nullptr;
};

// The events seen, in order.
std::vector<SeenEvent>& Events();
// Every engine call and application event in order: engine calls by name
// ("init", "open", ...), events as "E<code>".
std::vector<std::string>& CallLog();
// Answers of the application per event (default SKEL_RESULT_NOT_HANDLED);
// a hook for anything more.
std::map<std::int32_t, std::int32_t>& AppAnswers();
std::function<std::int32_t(std::int32_t, void*)>& AppHook();
// The events of one kind seen.
std::vector<SeenEvent> EventsOf(std::int32_t event);
// Installs recording keyboard and mouse handlers.
void InstallInputHandlers();

// The engine double: every call logs its name and succeeds unless named.
struct EngineDouble {
    std::string failAt;
    std::int32_t adapterCount = 1;
    std::int32_t currentAdapter = 0;
    // Modes of every adapter: width, height, depth, flags.
    std::vector<QfVideoMode> modes;
    std::int32_t currentMode = 0;
    std::vector<std::int32_t> setSubSystemCalls;
    std::vector<std::int32_t> setVideoModeCalls;
};
EngineDouble& Engine();
const SkelEngineFunctions& EngineDoubleFunctions();

class SkelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace skeltest
