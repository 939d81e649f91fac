// The system mouse: a buffered device fed by the relative mouse input of the
// stand-in while it is acquired.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <vector>

#include "platform/dinput/dinput_internal.h"
#include "platform/win32/clock.h"
#include "platform/win32/window/raw_mouse.h"
#include "platform/win32/window/screen.h"
#include "platform/win32/window/window.h"

// The only GetDeviceData flag accepted: it reads entries without removing them or clearing the
// overflow mark.
#define DIGDD_PEEK 0x00000001

namespace {

class MouseDevice;

// live holds every unreleased device; sequence is one counter for all of them, so entry numbers
// keep rising across devices.
struct Devices {
    std::vector<MouseDevice*> live;
    DWORD sequence = 0;
};

Devices& State() {
    static Devices devices;
    return devices;
}

void Feed(const qfwin32::RawMouseEvent& event);

// The summed state grows until someone asks for it, which a program reading
// only the buffer never does: it stops at the limits of its field.
LONG SumCounts(LONG sum, LONG counts) {
    // Summed in 64 bits so that, for example, the LONG maximum plus 5 clamps to the maximum
    // instead of wrapping negative.
    const std::int64_t wide = static_cast<std::int64_t>(sum) + counts;
    return static_cast<LONG>(std::clamp<std::int64_t>(wide, std::numeric_limits<LONG>::min(),
                                                      std::numeric_limits<LONG>::max()));
}

class MouseDevice final : public IDirectInputDevice8A {
public:
    MouseDevice() {
        qfdinput::CountObject(1);
        State().live.push_back(this);
        // Every device installs the same Feed, which fans each event out to all live devices.
        qfwin32::RawMouseSetSink(Feed);
    }

    // No interface is offered, not even the device's own.
    HRESULT QueryInterface(REFIID, void** object) override {
        if (object != nullptr) *object = nullptr;
        return DIERR_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_References; }
    ULONG Release() override {
        const ULONG left = --m_References;
        if (left == 0) delete this;
        return left;
    }

    HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
        HRESULT injected = DI_OK;
        // The hook runs before the acquired check, so an injected result overrides DIERR_ACQUIRED
        // too.
        if (qfdinput::TakeFailure(qfdinput::Call::SetDataFormat, &injected)) return injected;
        if (m_Acquired) return DIERR_ACQUIRED;
        // Compared by address, so a copy of c_dfDIMouse is rejected.
        if (format != &c_dfDIMouse) return DIERR_INVALIDPARAM;
        m_FormatSet = true;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
        HRESULT injected = DI_OK;
        if (qfdinput::TakeFailure(qfdinput::Call::SetCooperativeLevel, &injected)) return injected;
        if (m_Acquired) return DIERR_ACQUIRED;
        const DWORD share = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
        const DWORD ground = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
        const bool known = (flags & ~(DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND |
                                      DISCL_BACKGROUND)) == 0;
        // Exactly one bit of each pair must be set: EXCLUSIVE|NONEXCLUSIVE fails as both, flags 0
        // fails as neither, and any unknown bit fails.
        if (!known || (share != DISCL_EXCLUSIVE && share != DISCL_NONEXCLUSIVE) ||
            (ground != DISCL_FOREGROUND && ground != DISCL_BACKGROUND) || !IsWindow(window)) {
            return DIERR_INVALIDPARAM;
        }
        // Settings are stored only after every check has passed.
        m_Window = window;
        m_Foreground = ground == DISCL_FOREGROUND;
        m_Exclusive = share == DISCL_EXCLUSIVE;
        return DI_OK;
    }

    HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) override {
        HRESULT injected = DI_OK;
        if (qfdinput::TakeFailure(qfdinput::Call::SetProperty, &injected)) return injected;
        if (m_Acquired) return DIERR_ACQUIRED;
        if (header == nullptr || !IsEqualGUID(property, DIPROP_BUFFERSIZE) ||
            header->dwSize != sizeof(DIPROPDWORD) || header->dwHeaderSize != sizeof(DIPROPHEADER) ||
            header->dwObj != 0 || header->dwHow != DIPH_DEVICE) {
            return DIERR_INVALIDPARAM;
        }
        DIPROPDWORD value;
        // Copied out after dwSize has confirmed the header heads a whole DIPROPDWORD. A size of 0
        // leaves the device unbuffered, and GetDeviceData then answers DIERR_NOTBUFFERED.
        std::memcpy(&value, header, sizeof value);
        m_BufferSize = value.dwData;
        return DI_OK;
    }

    HRESULT Acquire() override {
        HRESULT injected = DI_OK;
        if (qfdinput::TakeFailure(qfdinput::Call::Acquire, &injected)) return injected;
        // Setup is checked before a pending LoseDevices answer is used up, so an unset device
        // answers DIERR_INVALIDPARAM and leaves that count untouched.
        if (!m_FormatSet || m_Window == nullptr) return DIERR_INVALIDPARAM;
        if (qfdinput::TakeAcquireLost()) return DIERR_INPUTLOST;
        if (m_Foreground && qfwin32::FocusWindow() != m_Window) return DIERR_OTHERAPPHASPRIO;
        // Acquiring an acquired device keeps its buffer and summed state; only the first Acquire
        // clears them and, for an exclusive device, captures the mouse to its window.
        if (!m_Acquired) {
            m_Acquired = true;
            m_Lost = false;
            Flush();
            if (m_Exclusive) qfwin32::ScreenCaptureMouse(m_Window);
        }
        return DI_OK;
    }

    HRESULT Unacquire() override {
        // LetGo runs before m_Acquired is cleared because it releases the capture only while the
        // device still counts as acquired. Unacquiring an unacquired device also succeeds.
        LetGo();
        m_Acquired = false;
        m_Lost = false;
        Flush();
        return DI_OK;
    }

    HRESULT GetDeviceState(DWORD size, void* state) override {
        if (state == nullptr || size != sizeof(DIMOUSESTATE)) return DIERR_INVALIDPARAM;
        // Readable may turn a pending loss into DIERR_INPUTLOST; this path does not consult the
        // test hooks.
        if (HRESULT readable = Readable(); readable != DI_OK) return readable;
        std::memcpy(state, &m_State, sizeof m_State);
        // The axes restart from 0 after each read while the buttons keep their last value, so a
        // second read with no motion gives 0 motion and the same buttons.
        m_State.lX = m_State.lY = m_State.lZ = 0;
        return DI_OK;
    }

    HRESULT GetDeviceData(DWORD objectDataSize, DIDEVICEOBJECTDATA* data, DWORD* count,
                          DWORD flags) override {
        HRESULT injected = DI_OK;
        if (qfdinput::TakeFailure(qfdinput::Call::GetDeviceData, &injected)) return injected;
        // Arguments are checked before Readable, so a bad call does not consume a lost state.
        if (count == nullptr || objectDataSize != sizeof(DIDEVICEOBJECTDATA) || (flags & ~DIGDD_PEEK) != 0) {
            return DIERR_INVALIDPARAM;
        }
        if (HRESULT readable = Readable(); readable != DI_OK) return readable;
        if (m_BufferSize == 0) return DIERR_NOTBUFFERED;
        // With *count 10 and 3 entries queued, 3 are copied, removed unless peeking, and 3 is
        // written back. With *count 0 nothing moves, but the overflow mark is still reported and,
        // without a peek, cleared.
        const std::size_t n = std::min<std::size_t>(*count, m_Buffer.size());
        if (data != nullptr) std::copy_n(m_Buffer.begin(), n, data);
        if ((flags & DIGDD_PEEK) == 0) m_Buffer.erase(m_Buffer.begin(), m_Buffer.begin() + static_cast<long>(n));
        *count = static_cast<DWORD>(n);
        // The overflow mark is reported by the next read even if it returns no entries; a peek
        // reports it and keeps it.
        const bool overflowed = m_Overflow;
        if ((flags & DIGDD_PEEK) == 0) m_Overflow = false;
        return overflowed ? DI_BUFFEROVERFLOW : DI_OK;
    }

    // Called by the feed for each raw event.
    void Take(const qfwin32::RawMouseEvent& event) {
        // Events are dropped while unacquired, lost or unfocused, so neither the buffer nor the
        // sum sees them.
        if (!m_Acquired || m_Lost || !HasFocus()) return;
        // A negative button means motion. Each nonzero axis becomes its own entry, X before Y,
        // with the signed count carried in the DWORD (dx -3 becomes 0xFFFFFFFD). Button numbers 4
        // and above are ignored.
        if (event.button < 0) {
            if (event.dx != 0) Push(DIMOFS_X, static_cast<DWORD>(event.dx));
            if (event.dy != 0) Push(DIMOFS_Y, static_cast<DWORD>(event.dy));
            m_State.lX = SumCounts(m_State.lX, event.dx);
            m_State.lY = SumCounts(m_State.lY, event.dy);
        } else if (event.button < 4) {
            // Bit 7 marks a pressed button, as in DIMOUSESTATE; the entry offset is 12 plus the
            // button number.
            const BYTE value = event.down ? 0x80 : 0x00;
            Push(DIMOFS_BUTTON0 + static_cast<DWORD>(event.button), value);
            m_State.rgbButtons[event.button] = value;
        }
    }

    void Lose() {
        // Only an acquired device is marked; its next read turns the mark into DIERR_INPUTLOST.
        if (m_Acquired) m_Lost = true;
    }

private:
    ~MouseDevice() override {
        // Capture is released first. The sink is cleared only when the last device leaves the live
        // list, so Feed stops being called once no devices are left.
        LetGo();
        Devices& devices = State();
        devices.live.erase(std::find(devices.live.begin(), devices.live.end(), this));
        if (devices.live.empty()) qfwin32::RawMouseSetSink(nullptr);
        qfdinput::CountObject(-1);
    }

    // An exclusive device that stops being acquired gives the pointer back.
    void LetGo() {
        if (m_Acquired && m_Exclusive) qfwin32::ScreenCaptureMouse(nullptr);
    }

    bool HasFocus() const { return !m_Foreground || qfwin32::FocusWindow() == m_Window; }

    // A foreground device whose window lost the focus is lost too, as is one
    // a test made lose its input: the read says so once, then the device
    // waits to be acquired again.
    HRESULT Readable() {
        // A lost focus is found here, at the next read, not when the focus moves: that read
        // answers DIERR_INPUTLOST and flushes, and later reads answer DIERR_NOTACQUIRED until
        // Acquire.
        if (m_Acquired && (m_Lost || !HasFocus())) {
            LetGo();
            m_Acquired = false;
            m_Lost = false;
            Flush();
            return DIERR_INPUTLOST;
        }
        return m_Acquired ? DI_OK : DIERR_NOTACQUIRED;
    }

    void Push(DWORD offset, DWORD value) {
        // A full buffer drops the new entry and marks the overflow. With a buffer size of 0
        // nothing is stored and no overflow is marked, since GetDeviceData refuses an unbuffered
        // device.
        if (m_Buffer.size() >= m_BufferSize) {
            m_Overflow = m_BufferSize != 0;
            return;
        }
        DIDEVICEOBJECTDATA entry{};
        entry.dwOfs = offset;
        entry.dwData = value;
        // Timestamps come from GetTickCount, so under the virtual clock they repeat from run to
        // run.
        entry.dwTimeStamp = GetTickCount();
        entry.dwSequence = ++State().sequence;
        m_Buffer.push_back(entry);
    }

    // Clears the entries, the overflow mark and the whole summed state, buttons included.
    void Flush() {
        m_Buffer.clear();
        m_Overflow = false;
        m_State = DIMOUSESTATE{};
    }

    ULONG m_References = 1;
    bool m_FormatSet = false;
    HWND m_Window = nullptr;
    bool m_Foreground = false;
    bool m_Exclusive = false;
    DWORD m_BufferSize = 0;
    bool m_Acquired = false;
    bool m_Lost = false;
    bool m_Overflow = false;
    std::deque<DIDEVICEOBJECTDATA> m_Buffer;
    DIMOUSESTATE m_State{};
};

void Feed(const qfwin32::RawMouseEvent& event) {
    // Each device filters the event by its own acquired, lost and focus state.
    for (MouseDevice* device : State().live) device->Take(event);
}

}  // namespace

namespace qfdinput {

IDirectInputDevice8A* NewMouseDevice() { return new (std::nothrow) MouseDevice(); }

void LoseDevices(int acquireAnswersLost) {
    // Only devices live now are marked lost; the count applies to the next Acquire calls on any
    // device.
    for (MouseDevice* device : State().live) device->Lose();
    SetAcquireLost(acquireAnswersLost);
}

}  // namespace qfdinput
