// The DirectInput stand-in's system mouse: creation checks, the buffered
// read of relative input, the foreground rule and the lost-device answers.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/dinput/dinput.h"
#include "platform/win32/clock.h"
#include "platform/win32/headless.h"
#include "platform/win32/messages.h"
#include "platform/win32/window/raw_mouse.h"

namespace {

// Each test starts from cleared DirectInput and focus state with a 640 by 480 window holding the
// focus, which a device set to DISCL_FOREGROUND needs before Acquire can succeed.
class DInputMouseTest : public ::testing::Test {
protected:
    void SetUp() override {
        qfdinput::Reset();
        qfwin32::FocusReset();
        window_ = qfwin32::WindowCreate(0, 0, 640, 480);
        qfwin32::FocusSetWindow(window_);
    }
    // The device and the DirectInput object are released before LiveObjects is checked, so the
    // count can reach zero; a test that keeps an extra reference fails here.
    void TearDown() override {
        if (device_ != nullptr) device_->Release();
        if (input_ != nullptr) input_->Release();
        EXPECT_EQ(qfdinput::LiveObjects(), 0);
        qfwin32::WindowDestroy(window_);
        qfwin32::FocusReset();
        qfdinput::Reset();
    }

    void Create() {
        void* made = nullptr;
        // Only version 0x0800 with IID_IDirectInput8A is accepted; other versions and interfaces
        // are refused in the creation test below.
        ASSERT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, &made, nullptr), DI_OK);
        input_ = static_cast<IDirectInput8A*>(made);
        ASSERT_EQ(input_->CreateDevice(GUID_SysMouse, &device_, nullptr), DI_OK);
    }

    // Builds a whole-device request (dwObj 0 with DIPH_DEVICE) for `entries` buffered entries;
    // both size fields must match the real structs, since a header size of 20 is refused.
    static DIPROPDWORD BufferSize(DWORD entries) {
        DIPROPDWORD p{};
        p.diph.dwSize = sizeof(DIPROPDWORD);
        p.diph.dwHeaderSize = sizeof(DIPROPHEADER);
        p.diph.dwObj = 0;
        p.diph.dwHow = DIPH_DEVICE;
        p.dwData = entries;
        return p;
    }

    // Created, set up as the game does and acquired.
    void Ready(DWORD entries = 64) {
        Create();
        ASSERT_EQ(device_->SetDataFormat(&c_dfDIMouse), DI_OK);
        ASSERT_EQ(device_->SetCooperativeLevel(window_, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
        const DIPROPDWORD size = BufferSize(entries);
        // The buffer size caps how many entries wait between reads: with 4, the fifth and sixth
        // motions of the overflow test are dropped.
        ASSERT_EQ(device_->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
        ASSERT_EQ(device_->Acquire(), DI_OK);
    }

    // Offers `room` zeroed slots and passes room in as the count, which GetDeviceData lowers to
    // the number written; on failure the vector is emptied so no stale slots look like input.
    // Flags 0 removes what is read, so a second read with no new input returns nothing.
    HRESULT Read(std::vector<DIDEVICEOBJECTDATA>* out, DWORD room = 64) {
        out->assign(room, DIDEVICEOBJECTDATA{});
        DWORD count = room;
        const HRESULT hr = device_->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), out->data(), &count, 0);
        out->resize(SUCCEEDED(hr) ? count : 0);
        return hr;
    }

    HWND window_ = nullptr;
    IDirectInput8A* input_ = nullptr;
    IDirectInputDevice8A* device_ = nullptr;
};

TEST_F(DInputMouseTest, CreationAcceptsOnlyVersion0800AndTheDirectInput8Interface) {
    // Starts non-null so the test can see that a refused creation writes null back.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &out, nullptr), DIERR_OLDDIRECTINPUTVERSION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0900, IID_IDirectInput8A, &out, nullptr), DIERR_BETADIRECTINPUTVERSION);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, GUID_SysMouse, &out, nullptr), DIERR_NOINTERFACE);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, nullptr, nullptr), DIERR_INVALIDPARAM);
    Create();
    IDirectInputDevice8A* other = nullptr;
    EXPECT_EQ(input_->CreateDevice(IID_IDirectInput8A, &other, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(other, nullptr);
    // Two live objects, the DirectInput object and the mouse device; the refused CreateDevice
    // added none.
    EXPECT_EQ(qfdinput::LiveObjects(), 2);
}

TEST_F(DInputMouseTest, SetUpChecksItsArgumentsAndRefusesChangesWhileAcquired) {
    Create();
    EXPECT_EQ(device_->Acquire(), DIERR_INVALIDPARAM);  // no format yet
    EXPECT_EQ(device_->SetDataFormat(nullptr), DIERR_INVALIDPARAM);
    EXPECT_EQ(device_->SetDataFormat(&c_dfDIMouse), DI_OK);
    // Exclusive without the foreground flag is refused, and so is exclusive combined with
    // nonexclusive.
    EXPECT_EQ(device_->SetCooperativeLevel(window_, DISCL_EXCLUSIVE), DIERR_INVALIDPARAM);
    EXPECT_EQ(device_->SetCooperativeLevel(window_, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
              DIERR_INVALIDPARAM);
    EXPECT_EQ(device_->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DIERR_INVALIDPARAM);
    EXPECT_EQ(device_->SetCooperativeLevel(window_, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    DIPROPDWORD size = BufferSize(64);
    size.diph.dwHeaderSize = 20;
    EXPECT_EQ(device_->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DIERR_INVALIDPARAM);
    size = BufferSize(64);
    EXPECT_EQ(device_->SetProperty(GUID_SysMouse, &size.diph), DIERR_INVALIDPARAM);
    EXPECT_EQ(device_->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
    EXPECT_EQ(device_->Acquire(), DI_OK);
    // Acquiring a device that is already acquired still answers DI_OK.
    EXPECT_EQ(device_->Acquire(), DI_OK);
    // The data format and buffer size are fixed while acquired and answer DIERR_ACQUIRED.
    EXPECT_EQ(device_->SetDataFormat(&c_dfDIMouse), DIERR_ACQUIRED);
    EXPECT_EQ(device_->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DIERR_ACQUIRED);
}

// One motion call gives one entry per non-zero axis: (3, -2) gives X and Y, (0, 5) gives only Y. A
// button gives 0x80 when down and 0 when up, and -2 is stored as its two's-complement DWORD.
TEST_F(DInputMouseTest, RawInputBecomesEntriesByOffsetInOrder) {
    Ready();
    qfwin32::RawMouseMotion(3, -2);
    qfwin32::RawMouseButton(0, true);
    qfwin32::RawMouseMotion(0, 5);
    qfwin32::RawMouseButton(1, true);
    qfwin32::RawMouseButton(0, false);
    std::vector<DIDEVICEOBJECTDATA> entries;
    ASSERT_EQ(Read(&entries), DI_OK);
    struct Expected {
        DWORD offset;
        DWORD data;
    };
    const Expected expected[] = {{DIMOFS_X, 3},           {DIMOFS_Y, static_cast<DWORD>(-2)},
                                 {DIMOFS_BUTTON0, 0x80},  {DIMOFS_Y, 5},
                                 {DIMOFS_BUTTON1, 0x80},  {DIMOFS_BUTTON0, 0}};
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].dwOfs, expected[i].offset) << i;
        EXPECT_EQ(entries[i].dwData, expected[i].data) << i;
        if (i > 0) {
            // Sequence numbers strictly increase across entries from motion and buttons alike.
            EXPECT_GT(entries[i].dwSequence, entries[i - 1].dwSequence) << i;
        }
    }
    ASSERT_EQ(Read(&entries), DI_OK);
    EXPECT_TRUE(entries.empty());
}

TEST_F(DInputMouseTest, AReadTakesAtMostTheRoomGivenAndTheRestWaits) {
    Ready();
    // Five X motions with data 1 to 5: a read with room for 3 takes 1, 2 and 3, and the next read
    // takes 4 and 5.
    for (int i = 1; i <= 5; ++i) qfwin32::RawMouseMotion(i, 0);
    std::vector<DIDEVICEOBJECTDATA> entries;
    ASSERT_EQ(Read(&entries, 3), DI_OK);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].dwData, 1u);
    ASSERT_EQ(Read(&entries), DI_OK);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].dwData, 4u);
}

TEST_F(DInputMouseTest, AFullBufferKeepsTheOldestAndSaysItOverflowedOnce) {
    Ready(4);
    // Six motions into a four-entry buffer keep 1 to 4 and drop 5 and 6. The overflow is reported
    // by the first read only; the second answers DI_OK.
    for (int i = 1; i <= 6; ++i) qfwin32::RawMouseMotion(i, 0);
    std::vector<DIDEVICEOBJECTDATA> entries;
    EXPECT_EQ(Read(&entries), DI_BUFFEROVERFLOW);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[3].dwData, 4u);
    EXPECT_EQ(Read(&entries), DI_OK);
}

TEST_F(DInputMouseTest, AReadChecksTheEntrySizeAndTheAcquisition) {
    Ready();
    std::vector<DIDEVICEOBJECTDATA> entries(64);
    DWORD count = 64;
    // An entry size other than sizeof(DIDEVICEOBJECTDATA), or a null count, is refused before
    // anything is read.
    EXPECT_EQ(device_->GetDeviceData(20, entries.data(), &count, 0), DIERR_INVALIDPARAM);
    EXPECT_EQ(device_->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), entries.data(), nullptr, 0), DIERR_INVALIDPARAM);
    EXPECT_EQ(device_->Unacquire(), DI_OK);
    qfwin32::RawMouseMotion(1, 1);  // nobody listens: dropped
    EXPECT_EQ(Read(&entries), DIERR_NOTACQUIRED);
    ASSERT_EQ(device_->Acquire(), DI_OK);
    ASSERT_EQ(Read(&entries), DI_OK);
    EXPECT_TRUE(entries.empty());
}

TEST_F(DInputMouseTest, ALostDeviceAnswersLostOnceThenWaitsToBeAcquiredAgain) {
    Ready();
    qfwin32::RawMouseMotion(7, 0);
    // The 7 buffered before the loss is gone too: after reacquiring, only 11 is read. Here the two
    // Acquire calls that answer DIERR_INPUTLOST match the 2 passed in.
    qfdinput::LoseDevices(2);
    qfwin32::RawMouseMotion(9, 0);  // lost: not kept
    std::vector<DIDEVICEOBJECTDATA> entries;
    // The first read after a loss says DIERR_INPUTLOST; later reads say DIERR_NOTACQUIRED until
    // Acquire succeeds.
    EXPECT_EQ(Read(&entries), DIERR_INPUTLOST);
    EXPECT_EQ(Read(&entries), DIERR_NOTACQUIRED);
    EXPECT_EQ(device_->Acquire(), DIERR_INPUTLOST);
    EXPECT_EQ(device_->Acquire(), DIERR_INPUTLOST);
    EXPECT_EQ(device_->Acquire(), DI_OK);
    qfwin32::RawMouseMotion(11, 0);
    ASSERT_EQ(Read(&entries), DI_OK);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].dwData, 11u);
}

TEST_F(DInputMouseTest, AForegroundDeviceReadsOnlyWhileItsWindowHasTheFocus) {
    Ready();
    // Without the focus, a foreground device's read answers DIERR_INPUTLOST and Acquire answers
    // DIERR_OTHERAPPHASPRIO. The (5, 5) motion made meanwhile is not read after reacquiring.
    qfwin32::FocusSetWindow(nullptr);
    qfwin32::RawMouseMotion(5, 5);
    std::vector<DIDEVICEOBJECTDATA> entries;
    EXPECT_EQ(Read(&entries), DIERR_INPUTLOST);
    EXPECT_EQ(device_->Acquire(), DIERR_OTHERAPPHASPRIO);
    qfwin32::FocusSetWindow(window_);
    EXPECT_EQ(device_->Acquire(), DI_OK);
    qfwin32::RawMouseMotion(-1, 0);
    ASSERT_EQ(Read(&entries), DI_OK);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(static_cast<LONG>(entries[0].dwData), -1);
}

TEST_F(DInputMouseTest, TheStateSumsMotionSinceTheLastCallAndHoldsTheButtons) {
    Ready();
    qfwin32::RawMouseMotion(3, -2);
    qfwin32::RawMouseMotion(4, 1);
    qfwin32::RawMouseButton(1, true);
    DIMOUSESTATE state{};
    // The state size must be exact; one byte short is refused.
    EXPECT_EQ(device_->GetDeviceState(sizeof state - 1, &state), DIERR_INVALIDPARAM);
    ASSERT_EQ(device_->GetDeviceState(sizeof state, &state), DI_OK);
    // Motion sums since the last call: X is 3 + 4 = 7 and Y is -2 + 1 = -1. Reading resets the
    // sums to 0, while button 1 stays at 0x80 until released.
    EXPECT_EQ(state.lX, 7);
    EXPECT_EQ(state.lY, -1);
    EXPECT_EQ(state.rgbButtons[0], 0);
    EXPECT_EQ(state.rgbButtons[1], 0x80);
    ASSERT_EQ(device_->GetDeviceState(sizeof state, &state), DI_OK);
    EXPECT_EQ(state.lX, 0);
    EXPECT_EQ(state.rgbButtons[1], 0x80);
}

TEST_F(DInputMouseTest, MotionNobodyAsksTheStateForStopsAtTheLimitsOfItsSum) {
    // A program that reads only the buffer never empties the summed state:
    // a long run of input must pin it, not overflow it.
    Ready();
    // 70000 steps of 32767 add up to 2,293,690,000, past 2,147,483,647, so X must stop at the LONG
    // maximum; Y likewise stops at the minimum.
    for (int i = 0; i < 70000; ++i) qfwin32::RawMouseMotion(32767, -32768);
    DIMOUSESTATE state{};
    ASSERT_EQ(device_->GetDeviceState(sizeof state, &state), DI_OK);
    EXPECT_EQ(state.lX, std::numeric_limits<LONG>::max());
    EXPECT_EQ(state.lY, std::numeric_limits<LONG>::min());
    // Once a read has cleared the pinned sums, new motion counts from zero again.
    qfwin32::RawMouseMotion(-5, 5);
    ASSERT_EQ(device_->GetDeviceState(sizeof state, &state), DI_OK);
    EXPECT_EQ(state.lX, -5);
    EXPECT_EQ(state.lY, 5);
}

TEST_F(DInputMouseTest, InjectedFailuresAnswerOnceEach) {
    // FailNext makes only the next call of the named kind fail, and creation writes null out as it
    // does for other refusals.
    qfdinput::FailNext(qfdinput::Call::Create, DIERR_OUTOFMEMORY);
    void* made = nullptr;
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, &made, nullptr), DIERR_OUTOFMEMORY);
    EXPECT_EQ(made, nullptr);
    // Set before Ready, yet Ready's set-up calls succeed; only the first GetDeviceData fails and
    // the second read answers DI_OK.
    qfdinput::FailNext(qfdinput::Call::GetDeviceData, DIERR_INPUTLOST);
    Ready();
    std::vector<DIDEVICEOBJECTDATA> entries;
    EXPECT_EQ(Read(&entries), DIERR_INPUTLOST);
    EXPECT_EQ(Read(&entries), DI_OK);
}

TEST_F(DInputMouseTest, ReleasingTheLastDeviceStopsTheFeed) {
    Ready();
    device_->Release();
    device_ = nullptr;
    qfwin32::RawMouseMotion(1, 1);  // no sink left: must not touch the freed device
    // Only the DirectInput object is left alive once the device is released.
    EXPECT_EQ(qfdinput::LiveObjects(), 1);
}

TEST_F(DInputMouseTest, ScriptedRawMouseReachesTheDeviceAtItsTime) {
    Ready();
    // Time 0 moves by (4, -3), giving X and Y entries; both button events are due at 40 ms.
    // Releasing the right button, which was never pressed, still gives a BUTTON1 entry with data
    // 0.
    const char script[] = "0 raw move 4 -3\n40 raw left down\n40 raw right up\n";
    auto parsed = qfwin32::InputScriptParse(script, sizeof script - 1);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    qfwin32::HeadlessBegin(qfwin32::HeadlessOptions{}, parsed.events);
    // Only events due at the current time, 0, are delivered here, so the first read sees the two
    // motion entries and no buttons.
    qfwin32::HeadlessDeliverDue();
    std::vector<DIDEVICEOBJECTDATA> entries;
    ASSERT_EQ(Read(&entries), DI_OK);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].dwOfs, static_cast<DWORD>(DIMOFS_Y));
    EXPECT_EQ(static_cast<LONG>(entries[1].dwData), -3);
    qfwin32::HeadlessAdvanceFrame();  // 20 ms
    qfwin32::HeadlessCountFrame();
    qfwin32::HeadlessAdvanceFrame();  // 40 ms
    // The button events arrive once the second frame advance reaches 40 ms, in script order.
    ASSERT_EQ(Read(&entries), DI_OK);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].dwOfs, static_cast<DWORD>(DIMOFS_BUTTON0));
    EXPECT_EQ(entries[0].dwData, 0x80u);
    EXPECT_EQ(entries[1].dwOfs, static_cast<DWORD>(DIMOFS_BUTTON1));
    EXPECT_EQ(entries[1].dwData, 0u);
    EXPECT_EQ(qfwin32::QueuedMessageCount(), 0);  // raw input is not a window message
    // TearDown does not touch headless playback, the message queue or the clock, so they are reset
    // here.
    qfwin32::HeadlessEnd();
    qfwin32::MessagesReset();
    qfwin32::ClockReset();
}

}  // namespace
