// The stand-in's clocks, window classes, message queue, timers and
// headless sessions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/clock.h"
#include "platform/win32/headless.h"
#include "platform/win32/messages.h"

namespace {

// Every message RecordingProc receives, in order. It is a function-local static so tests can read
// and clear it, and Reset empties it before and after each test.
std::vector<MSG>& Received() {
    static std::vector<MSG> received;
    return received;
}

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Received().push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
    // Records the message first, then answers. Its answer to WM_CREATE is never -1, the value
    // RefusingProc uses to refuse creation.
    return message == WM_CREATE && lParam == 0 ? 0 : 5;
}

// Answering WM_CREATE with -1 makes CreateWindowA return null and leaves no window behind.
LRESULT RefusingProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_CREATE ? -1 : 0; }

class Win32Messages : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Ends any headless session and clears queued messages, all windows, the clock and the record.
    // Running it in SetUp as well as TearDown keeps a test from inheriting state left by code
    // outside this fixture.
    static void Reset() {
        qfwin32::HeadlessEnd();
        qfwin32::MessagesReset();
        qfwin32::WindowDestroyAll();
        qfwin32::ClockReset();
        Received().clear();
    }
    // Registers a class and creates an overlapped window with default position and size. As the
    // default-size test shows, that window gets the configured default client size, 640 by 480
    // unless changed.
    static HWND Make(const char* className = "Test", WNDPROC proc = RecordingProc) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = className;
        RegisterClassA(&wc);
        return CreateWindowA(className, "title", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    }
    // Removes and dispatches messages until none are left and returns their ids. WM_QUIT is
    // recorded but not dispatched, and it ends the loop.
    static std::vector<UINT> Pump() {
        std::vector<UINT> seen;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            seen.push_back(m.message);
            if (m.message == WM_QUIT) break;
            DispatchMessageA(&m);
        }
        return seen;
    }
};

TEST_F(Win32Messages, EveryClockReadsTheOneTimeSource) {
    // The virtual clock counts nanoseconds: 2^32 ms times 10^6, less 5 ms, puts both millisecond
    // clocks at 2^32 - 5 = 0xFFFFFFFB.
    qfwin32::ClockUseVirtual((std::int64_t{1} << 32) * 1000000 - 5000000);  // 5 ms before the wrap
    EXPECT_EQ(timeGetTime(), 0xFFFFFFFBu);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFFBu);
    qfwin32::ClockAdvanceMilliseconds(7);
    EXPECT_EQ(timeGetTime(), 2u);  // wraps as a 32-bit millisecond count
    // Unsigned subtraction across the wrap still gives the real elapsed time: 2 - 0xFFFFFFFB
    // modulo 2^32 = 7.
    EXPECT_EQ(timeGetTime() - 0xFFFFFFFBu, 7u);
    LARGE_INTEGER frequency, counter;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_TRUE(QueryPerformanceCounter(&counter));
    // The performance counter ticks in nanoseconds and does not wrap, so after 7 ms it reads 2^32
    // ms' worth of nanoseconds plus 2,000,000.
    EXPECT_EQ(frequency.QuadPart, 1000000000);
    EXPECT_EQ(counter.QuadPart, (std::int64_t{1} << 32) * 1000000 + 2000000);
    qfwin32::ClockAdvanceNanoseconds(-5);  // never backwards
    ASSERT_TRUE(QueryPerformanceCounter(&counter));
    EXPECT_EQ(counter.QuadPart, (std::int64_t{1} << 32) * 1000000 + 2000000);

    // With the real clock exact values are unknown, so only the order of two readings is checked.
    qfwin32::ClockUseReal();
    LARGE_INTEGER first, second;
    QueryPerformanceCounter(&first);
    QueryPerformanceCounter(&second);
    EXPECT_LE(first.QuadPart, second.QuadPart);
}

TEST_F(Win32Messages, TimerPeriodsMustBeBalanced) {
    TIMECAPS caps{};
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof(caps)), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    // timeGetDevCaps needs the full structure size; a size of 1 is refused with TIMERR_NOCANDO.
    EXPECT_EQ(timeGetDevCaps(&caps, 1), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), TIMERR_NOERROR);
    // A zero period is refused and is not counted, so one period is open after these two calls.
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(qfwin32::ClockOpenPeriods(), 1);
    // timeEndPeriod must match a period that was begun: 2 never was, and the second end of 1 finds
    // none left.
    EXPECT_EQ(timeEndPeriod(2), TIMERR_NOCANDO);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO);
    EXPECT_EQ(qfwin32::ClockOpenPeriods(), 0);
}

TEST_F(Win32Messages, ClassesAreRegisteredOnceAndWindowsGetCreateAndDestroy) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "Once";
    EXPECT_NE(RegisterClassA(&wc), 0);
    EXPECT_EQ(RegisterClassA(&wc), 0);
    wc.lpszClassName = "";
    // An empty class name is refused.
    EXPECT_EQ(RegisterClassA(&wc), 0);
    // Only the next registration fails. The retry under the same name then succeeds, which shows
    // the failed call registered nothing.
    qfwin32::FailNextClassRegistration();
    wc.lpszClassName = "Other";
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_NE(RegisterClassA(&wc), 0);
    // Creating a window of a class that was never registered returns null.
    EXPECT_EQ(CreateWindowA("Missing", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);

    HWND w = CreateWindowA("Once", "Hello", WS_OVERLAPPEDWINDOW, 10, 20, 208, 127, nullptr, nullptr,
                           nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(qfwin32::WindowTitle(w), "Hello");
    // The new window is reported as MainWindow; once it is destroyed, MainWindow returns null
    // again.
    EXPECT_EQ(qfwin32::MainWindow(), w);
    // Creation sends exactly one message, WM_CREATE, to the procedure before CreateWindowA
    // returns.
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].message, static_cast<UINT>(WM_CREATE));
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 200);  // 208 less two thick frames of 4
    EXPECT_EQ(client.bottom, 100);  // 127 less frames and caption
    // WS_VISIBLE was not in the style, so the window starts hidden.
    EXPECT_FALSE(IsWindowVisible(w));
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&RecordingProc));
    // A window created with a null instance reports 0. One created with ProgramInstance reports
    // that instance, and reads 0 after DestroyWindow.
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_HINSTANCE), 0);
    // Index 0 reads 0 for this class, which asked for no window extra bytes.
    EXPECT_EQ(GetWindowLongPtrA(w, 0), 0);
    HWND withInstance = CreateWindowA("Once", "", 0, 0, 0, 50, 50, nullptr, nullptr,
                                      qfwin32::ProgramInstance(), nullptr);
    EXPECT_EQ(GetWindowLongPtrA(withInstance, GWLP_HINSTANCE),
              reinterpret_cast<LONG_PTR>(qfwin32::ProgramInstance()));
    DestroyWindow(withInstance);
    EXPECT_EQ(GetWindowLongPtrA(withInstance, GWLP_HINSTANCE), 0);
    char title[4];
    // GetWindowTextA copies at most size - 1 characters and adds a terminator: a 4-byte buffer
    // holds Hel plus the terminator, and the call returns 3.
    EXPECT_EQ(GetWindowTextA(w, title, sizeof(title)), 3);
    EXPECT_STREQ(title, "Hel");

    // Posted messages to a destroyed window go with it.
    PostMessageA(w, WM_SIZE, 0, 0);
    // The record is cleared after the post so that only what DestroyWindow sends is counted. That
    // is WM_DESTROY alone; the posted WM_SIZE is removed from the queue, not delivered.
    Received().clear();
    EXPECT_TRUE(DestroyWindow(w));
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].message, static_cast<UINT>(WM_DESTROY));
    EXPECT_EQ(qfwin32::QueuedMessageCount(), 0);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(qfwin32::MainWindow(), nullptr);
    // A second DestroyWindow fails, and so does posting to the dead handle.
    EXPECT_FALSE(DestroyWindow(w));
    EXPECT_FALSE(PostMessageA(w, WM_SIZE, 0, 0));

    // A procedure refusing WM_CREATE leaves no window.
    EXPECT_EQ(Make("Refusing", RefusingProc), nullptr);
    // A refused creation does not become the main window.
    EXPECT_EQ(qfwin32::MainWindow(), nullptr);
}

TEST_F(Win32Messages, DefaultAndEmptySizesGiveTheConfiguredClientSize) {
    HWND w = Make();
    RECT client;
    GetClientRect(w, &client);
    // Passing CW_USEDEFAULT for width and height gives the default client size, 640 by 480.
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    qfwin32::WindowSetDefaultClientSize(320, 200);
    // The earlier test shows this style's frame takes 8 pixels of width and 27 of height. So 8 by
    // 23 leaves 0 by -4 of client, and the default client size, now 320 by 200, is used instead.
    HWND small = CreateWindowA("Test", "", WS_OVERLAPPEDWINDOW, 0, 0, 8, 23, nullptr, nullptr,
                               nullptr, nullptr);
    GetClientRect(small, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);
    // Puts the default back for the tests that expect 640 by 480.
    qfwin32::WindowSetDefaultClientSize(640, 480);
}

TEST_F(Win32Messages, PostedMessagesComeInOrderThenQuitThenDueTimers) {
    HWND w = Make();
    Received().clear();
    qfwin32::ClockUseVirtual(0);
    // SetTimer returns the id it was given. A timer with no window is refused here with 0.
    EXPECT_EQ(SetTimer(w, 7, 20, nullptr), 7u);
    EXPECT_EQ(SetTimer(nullptr, 1, 20, nullptr), 0u);
    PostMessageA(w, WM_SIZE, 1, 2);
    PostMessageA(w, WM_KEYDOWN, 3, 4);
    PostQuitMessage(9);
    MSG m;
    // Peeking without removal leaves the message.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_SIZE));
    // Two, not three: the pending quit is not counted, and the PM_NOREMOVE peek took nothing.
    EXPECT_EQ(qfwin32::QueuedMessageCount(), 2);
    // Posted messages come first in posting order, then WM_QUIT. Only the two posted messages
    // reach RecordingProc.
    EXPECT_EQ(Pump(), (std::vector<UINT>{WM_SIZE, WM_KEYDOWN, WM_QUIT}));
    ASSERT_EQ(Received().size(), 2u);
    EXPECT_EQ(Received()[1].wParam, 3u);
    EXPECT_EQ(Received()[1].lParam, 4);
    // The timer was set at time 0 for 20 ms. At 19 ms nothing is due; at 20 ms exactly one
    // WM_TIMER for id 7 arrives, addressed to the window.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    qfwin32::ClockAdvanceMilliseconds(19);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    qfwin32::ClockAdvanceMilliseconds(1);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(m.hwnd, w);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // rescheduled
    // Firing does not change the timer's period, which stays at 20 ms.
    EXPECT_EQ(qfwin32::TimerPeriod(w, 7), 20u);
    EXPECT_TRUE(KillTimer(w, 7));
    // Killing the timer twice fails the second time, and no WM_TIMER comes even 100 ms later.
    EXPECT_FALSE(KillTimer(w, 7));
    qfwin32::ClockAdvanceMilliseconds(100);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Win32Messages, WaitingOnTheVirtualClockJumpsToTheNextTimer) {
    HWND w = Make();
    qfwin32::ClockUseVirtual(0);
    SetTimer(w, 1, 20, nullptr);
    // On the virtual clock WaitMessage does not sleep. It moves the clock to the earliest due
    // timer, 20 ms, so the next peek finds WM_TIMER at once.
    EXPECT_TRUE(WaitMessage());
    EXPECT_EQ(timeGetTime(), 20u);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    KillTimer(w, 1);
    EXPECT_TRUE(WaitMessage());  // nothing to wait for: returns at once
    EXPECT_EQ(timeGetTime(), 20u);
}

TEST_F(Win32Messages, AHeadlessSessionCountsFramesFeedsTheScriptAndClosesAtTheLimit) {
    HWND w = Make();
    Received().clear();
    // Two scripted events, both at 30 ms: a key down and a resize to 10 by 20.
    const char script[] = "30 key down 0x1E\n30 size 10 20\n";
    const auto parsed = qfwin32::InputScriptParse(script, std::strlen(script));
    ASSERT_TRUE(parsed.ok);
    qfwin32::HeadlessBegin(qfwin32::HeadlessOptions{20, 3}, parsed.events);
    MSG m;
    std::vector<std::string> turns;
    // Each turn logs the clock and then either the message taken or, when the peek finds nothing,
    // a frame. The loop stops at WM_QUIT, well before ten turns.
    for (int turn = 0; turn < 10; ++turn) {
        if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            turns.push_back(std::to_string(timeGetTime()) + " message " + std::to_string(m.message));
            if (m.message == WM_QUIT) break;
            DispatchMessageA(&m);
        } else {
            turns.push_back(std::to_string(timeGetTime()) + " frame");
        }
    }
    // The key down (256) and the size (5) scripted for 30 ms both come out at 40, after the first
    // 20 ms frame. WM_CLOSE follows the third frame, at 60.
    EXPECT_EQ(turns, (std::vector<std::string>{"20 frame", "40 message 256", "40 message 5",
                                                "40 frame", "60 frame", "60 message 16",
                                                "60 message 18"}));
    // The window ignored WM_CLOSE (16): the next empty turn quits (18).
    EXPECT_EQ(qfwin32::HeadlessFrames(), 3);
    // RecordingProc saw the key down, the size and the close, all dispatched to the window made
    // before the session began; WM_QUIT was never dispatched.
    ASSERT_EQ(Received().size(), 3u);
    EXPECT_EQ(Received()[0].hwnd, w);
    // The scripted resize sized the client area too.
    RECT client{};
    GetClientRect(w, &client);
    EXPECT_EQ(client.right - client.left, 10);
    EXPECT_EQ(client.bottom - client.top, 20);
}

TEST_F(Win32Messages, AHeadlessWaitWithNothingToComeEndsTheRun) {
    HWND w = Make();
    // With default options and an empty script nothing can ever arrive, so WaitMessage returns and
    // the session queues WM_CLOSE for the window.
    qfwin32::HeadlessBegin(qfwin32::HeadlessOptions{}, {});
    EXPECT_TRUE(WaitMessage());
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(m.hwnd, w);
}

TEST(Win32InputScript, EventsBecomeTheMessagesOfARealWindow) {
    const char text[] =
        "# a comment line\n"
        "0 key down 0xC8   # Up, extended\n"
        "5 key down 30 repeat\n"
        "5 syskey up 0x38\n"
        "6 move -3 40000\n";
    auto parsed = qfwin32::InputScriptParse(text, std::strlen(text));
    // The script's fifth line has y = 40000, which is out of range. The whole parse fails, and no
    // events are kept, not even from the good lines before it.
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.errorLine, 5);
    EXPECT_EQ(parsed.error, "bad position");
    EXPECT_TRUE(parsed.events.empty());

    // Each event kind appears once. Times may repeat but never decrease, and 4294967295, the
    // largest 32-bit value, is still a valid time.
    const char good[] =
        "0 key down 0xC8\n"
        "5 key down 30 repeat\n"
        "5 syskey up 0x38\n"
        "6 move -3 400\n"
        "7 button right down shift control\n"
        "7 button left up\n"
        "8 wheel -120\n"
        "9 deactivate\n"
        "9 activate\n"
        "10 size 800 600\n"
        "4294967295 close\n";
    parsed = qfwin32::InputScriptParse(good, std::strlen(good));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_EQ(parsed.events.size(), 11u);
    const auto& e = parsed.events;
    EXPECT_EQ(e[0].message, static_cast<UINT>(WM_KEYDOWN));
    // 0xC8 splits into scan byte 0x48 in bits 16 to 23 and the extended flag in bit 24, over a
    // repeat count of 1.
    EXPECT_EQ(static_cast<DWORD>(e[0].lParam), 0x01480001u);
    // repeat sets bit 30: 0x40 in the top byte above scan 0x1E and count 1.
    EXPECT_EQ(static_cast<DWORD>(e[1].lParam), 0x401E0001u);
    EXPECT_EQ(e[2].message, static_cast<UINT>(WM_SYSKEYUP));
    // A key up sets bits 30 and 31, which is 0xC0 in the top byte.
    EXPECT_EQ(static_cast<DWORD>(e[2].lParam), 0xC0380001u);
    // Coordinates are kept as signed 16-bit values, so -3 comes back through GET_X_LPARAM.
    EXPECT_EQ(GET_X_LPARAM(e[3].lParam), -3);
    EXPECT_EQ(GET_Y_LPARAM(e[3].lParam), 400);
    EXPECT_EQ(e[4].message, static_cast<UINT>(WM_RBUTTONDOWN));
    EXPECT_EQ(e[4].wParam, static_cast<WPARAM>(MK_SHIFT | MK_CONTROL));
    EXPECT_EQ(e[5].message, static_cast<UINT>(WM_LBUTTONUP));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(e[6].wParam), -120);
    EXPECT_EQ(e[7].wParam, static_cast<WPARAM>(WA_INACTIVE));
    EXPECT_EQ(e[8].wParam, static_cast<WPARAM>(WA_ACTIVE));
    EXPECT_EQ(LOWORD(e[9].lParam), 800);
    EXPECT_EQ(HIWORD(e[9].lParam), 600);
    EXPECT_EQ(e[10].message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(e[10].timeMs, 4294967295u);
}

TEST(Win32InputScript, BadLinesNameTheirLineAndReason) {
    const struct {
        const char* text;
        int line;
        const char* error;
    } cases[] = {
        {"x key down 1", 1, "bad time"},
        {"-1 close", 1, "bad time"},
        {"4294967296 close", 1, "bad time"},
        {"5 close\n4 close", 2, "time goes backwards"},
        {"1 key sideways 1", 1, "expected down or up"},
        {"1 key down 256", 1, "bad scan code"},
        {"1 key down", 1, "bad scan code"},
        {"1 key up 1 repeat", 1, "unexpected word"},
        {"1 button middle down", 1, "expected left|right down|up"},
        {"1 button left down alt", 1, "unknown modifier"},
        {"1 wheel 40000", 1, "bad wheel delta"},
        {"1 size 1 65536", 1, "bad size"},
        {"1 close now", 1, "unexpected word"},
        {"\n\n1 jump", 3, "unknown event"},
    };
    for (const auto& c : cases) {
        const auto parsed = qfwin32::InputScriptParse(c.text, std::strlen(c.text));
        EXPECT_FALSE(parsed.ok) << c.text;
        EXPECT_EQ(parsed.errorLine, c.line) << c.text;
        EXPECT_EQ(parsed.error, c.error) << c.text;
    }
    // A null buffer of length 0 is an empty script and parses as ok.
    EXPECT_TRUE(qfwin32::InputScriptParse(nullptr, 0).ok);
}

TEST(Win32InputScript, NumbersAreDecimalOrHexadecimalNeverOctal) {
    // A leading zero does not mean octal: 010 is ten, and 08 and -09, which are invalid in octal,
    // read as 8 and -9.
    const char text[] = "010 key down 010\n"
                        "010 key up 0x1E\n"
                        "0090 move 08 -09\n";
    const auto parsed = qfwin32::InputScriptParse(text, std::strlen(text));
    ASSERT_TRUE(parsed.ok) << parsed.errorLine << ": " << parsed.error;
    ASSERT_EQ(parsed.events.size(), 3u);
    EXPECT_EQ(parsed.events[0].timeMs, 10u);
    EXPECT_EQ(static_cast<DWORD>(parsed.events[0].lParam), 0x000A0001u);  // scan 10, not 8
    // Only the scan byte is checked, to confirm that hexadecimal 0x1E is accepted.
    EXPECT_EQ(static_cast<DWORD>(parsed.events[1].lParam) & 0x00FF0000u, 0x001E0000u);
    EXPECT_EQ(parsed.events[2].timeMs, 90u);
    EXPECT_EQ(GET_X_LPARAM(parsed.events[2].lParam), 8);
    EXPECT_EQ(GET_Y_LPARAM(parsed.events[2].lParam), -9);
}

}  // namespace
