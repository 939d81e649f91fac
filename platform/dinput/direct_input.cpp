/*
 * Creates the DirectInput 8 interface and routes device creation to the mouse device, after
 * checking pointers, version and interface identifier. DirectInput8Create and CreateDevice consult
 * the test hooks right after the null-pointer check, so an injected result replaces every later
 * check. The hooks and the live-object count sit in one function-local state that the mouse device
 * shares through the internal header.
 */
#include <map>
#include <new>

#include "platform/dinput/dinput_internal.h"

const GUID IID_IDirectInput8A = {0x1F0D9A31, 0x52C4, 0x4E77, {0x9B, 0x11, 0x6A, 0x02, 0x3C, 0x80, 0x5D, 0x91}};
const GUID GUID_SysMouse = {0x1F0D9A32, 0x52C4, 0x4E77, {0x9B, 0x11, 0x6A, 0x02, 0x3C, 0x80, 0x5D, 0x91}};
const GUID DIPROP_BUFFERSIZE_ID = {0x1F0D9A33, 0x52C4, 0x4E77, {0x9B, 0x11, 0x6A, 0x02, 0x3C, 0x80, 0x5D, 0x91}};

namespace {

// Seven objects in the order of DIMOUSESTATE's fields; c_dfDIMouse takes its object count from
// this array's length.
const DIOBJECTDATAFORMAT kMouseObjects[] = {
    {nullptr, DIMOFS_X, 0, 0},       {nullptr, DIMOFS_Y, 0, 0},       {nullptr, DIMOFS_Z, 0, 0},
    {nullptr, DIMOFS_BUTTON0, 0, 0}, {nullptr, DIMOFS_BUTTON1, 0, 0}, {nullptr, DIMOFS_BUTTON2, 0, 0},
    {nullptr, DIMOFS_BUTTON3, 0, 0},
};

struct Hooks {
    std::map<qfdinput::Call, HRESULT> failures;
    int acquireLost = 0;
    int liveObjects = 0;
};

// Built on first use, so hooks set before any interface exists are kept.
Hooks& State() {
    static Hooks hooks;
    return hooks;
}

class DirectInput final : public IDirectInput8A {
public:
    DirectInput() { qfdinput::CountObject(1); }

    // Only the DirectInput 8 identifier is answered; a match hands out this object with one more
    // reference.
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return DIERR_INVALIDPARAM;
        if (!IsEqualGUID(riid, IID_IDirectInput8A)) {
            *object = nullptr;
            return DIERR_NOINTERFACE;
        }
        AddRef();
        *object = this;
        return DI_OK;
    }
    ULONG AddRef() override { return ++m_References; }
    // The count is read before the delete, so the caller gets 0 back from the last Release.
    ULONG Release() override {
        const ULONG left = --m_References;
        if (left == 0) delete this;
        return left;
    }

    HRESULT CreateDevice(REFGUID device, IDirectInputDevice8A** out, IUnknown*) override {
        if (out == nullptr) return DIERR_INVALIDPARAM;
        *out = nullptr;
        HRESULT injected = DI_OK;
        // An injected failure leaves *out null and creates nothing.
        if (qfdinput::TakeFailure(qfdinput::Call::CreateDevice, &injected)) return injected;
        if (!IsEqualGUID(device, GUID_SysMouse)) return DIERR_DEVICENOTREG;
        *out = qfdinput::NewMouseDevice();
        return *out != nullptr ? DI_OK : DIERR_OUTOFMEMORY;
    }

private:
    ~DirectInput() override { qfdinput::CountObject(-1); }
    ULONG m_References = 1;
};

}  // namespace

const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, sizeof(DIMOUSESTATE),
                                  sizeof(kMouseObjects) / sizeof(kMouseObjects[0]), kMouseObjects};

HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID interfaceId, void** out, IUnknown*) {
    if (out == nullptr) return DIERR_INVALIDPARAM;
    *out = nullptr;
    HRESULT injected = DI_OK;
    if (qfdinput::TakeFailure(qfdinput::Call::Create, &injected)) return injected;
    // Only exactly 0x0800 passes; older and newer versions get different errors.
    if (version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
    if (version > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
    if (!IsEqualGUID(interfaceId, IID_IDirectInput8A)) return DIERR_NOINTERFACE;
    IDirectInput8A* made = new (std::nothrow) DirectInput();
    if (made == nullptr) return DIERR_OUTOFMEMORY;
    *out = made;
    return DI_OK;
}

namespace qfdinput {

// A second FailNext for the same call replaces the first result; it does not queue behind it.
void FailNext(Call call, HRESULT result) { State().failures[call] = result; }

int LiveObjects() { return State().liveObjects; }

// liveObjects is left as it is, so leak checks still count objects from earlier tests.
void Reset() {
    State().failures.clear();
    State().acquireLost = 0;
}

bool TakeFailure(Call call, HRESULT* result) {
    auto it = State().failures.find(call);
    if (it == State().failures.end()) return false;
    *result = it->second;
    State().failures.erase(it);
    return true;
}

bool TakeAcquireLost() {
    if (State().acquireLost <= 0) return false;
    --State().acquireLost;
    return true;
}

void SetAcquireLost(int count) { State().acquireLost = count; }

void CountObject(int change) { State().liveObjects += change; }

}  // namespace qfdinput
