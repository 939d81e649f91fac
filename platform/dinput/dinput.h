// DirectInput 8 as the game uses it: the interface, the system mouse as a
// buffered device, its data format and the buffer-size property. The mouse
// reads the relative input of platform/win32/window/raw_mouse.h (from the window
// back end or a headless input script) while it is acquired and its window
// has the focus. Everything else of the real interface is left out.
#pragma once

#include <cstdint>

#include "platform/win32/com_base.h"
#include "platform/win32/win32_types.h"

#define DIRECTINPUT_VERSION 0x0800

// Results.
#define DI_OK 0
#define DI_BUFFEROVERFLOW 1  // success: some input was lost because the buffer was full
#define DIERR_INPUTLOST static_cast<HRESULT>(0x8007001Eu)       // the device lost its input; acquire again
#define DIERR_NOTACQUIRED static_cast<HRESULT>(0x8007000Cu)     // read before Acquire (or after Unacquire)
#define DIERR_INVALIDPARAM static_cast<HRESULT>(0x80070057u)    // a null pointer, a bad size or flag
#define DIERR_OTHERAPPHASPRIO static_cast<HRESULT>(0x80070005u) // foreground device, window not focused
#define DIERR_ACQUIRED static_cast<HRESULT>(0x800700AAu)        // setting changed while acquired
#define DIERR_NOTBUFFERED static_cast<HRESULT>(0x80040207u)     // buffered read without a buffer size
#define DIERR_DEVICENOTREG static_cast<HRESULT>(0x80040154u)    // a device other than the system mouse
#define DIERR_OLDDIRECTINPUTVERSION static_cast<HRESULT>(0x8007047Eu)  // version older than 0x0800
#define DIERR_BETADIRECTINPUTVERSION static_cast<HRESULT>(0x80070481u) // version newer than 0x0800
#define DIERR_NOINTERFACE static_cast<HRESULT>(0x80004002u)     // an interface other than DirectInput 8
#define DIERR_OUTOFMEMORY static_cast<HRESULT>(0x8007000Eu)

// SetCooperativeLevel flags: one of exclusive / non-exclusive, one of
// foreground / background.
#define DISCL_EXCLUSIVE 0x00000001
#define DISCL_NONEXCLUSIVE 0x00000002
#define DISCL_FOREGROUND 0x00000004
#define DISCL_BACKGROUND 0x00000008

// Property headers: how the object is named.
#define DIPH_DEVICE 0

// Offsets of the mouse's objects in its state (and in buffered entries).
#define DIMOFS_X 0
#define DIMOFS_Y 4
#define DIMOFS_Z 8
#define DIMOFS_BUTTON0 12
#define DIMOFS_BUTTON1 13
#define DIMOFS_BUTTON2 14
#define DIMOFS_BUTTON3 15

extern const GUID IID_IDirectInput8A;
extern const GUID GUID_SysMouse;
// Property identifiers are references to these.
extern const GUID DIPROP_BUFFERSIZE_ID;
#define DIPROP_BUFFERSIZE DIPROP_BUFFERSIZE_ID

struct DIOBJECTDATAFORMAT {
    const GUID* pguid;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
};

struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    DWORD dwDataSize;
    DWORD dwNumObjs;
    const DIOBJECTDATAFORMAT* rgodf;
};

// The standard mouse format: X, Y, wheel, four buttons (a 16-byte state).
extern const DIDATAFORMAT c_dfDIMouse;

struct DIMOUSESTATE {
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[4];
};

struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};

struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};

// One buffered entry: which object changed (its offset), its value (axes:
// the signed relative motion; buttons: bit 7 set while pressed), when, and
// the entry's sequence number. Pointer-sized last field: 24 bytes here.
struct DIDEVICEOBJECTDATA {
    DWORD dwOfs;
    DWORD dwData;
    DWORD dwTimeStamp;
    DWORD dwSequence;
    UINT_PTR uAppData;
};

class IDirectInputDevice8A : public IUnknown {
public:
    // Only &c_dfDIMouse is accepted. Not while acquired.
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    // An existing window and a valid pair of flags. Not while acquired.
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    // DIPROP_BUFFERSIZE on the whole device (a DIPROPDWORD whose header says
    // size 20, header size 16, object 0, DIPH_DEVICE). Not while acquired.
    virtual HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) = 0;
    // Needs the data format and the cooperative level; a foreground device
    // also needs its window to have the focus. Acquiring an acquired device
    // succeeds. Starts with an empty buffer.
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    // The summed state since the last call (DIMOUSESTATE with c_dfDIMouse).
    virtual HRESULT GetDeviceState(DWORD size, void* state) = 0;
    // Moves up to *count buffered entries (oldest first) into `data` and
    // says in *count how many; objectDataSize must be
    // sizeof(DIDEVICEOBJECTDATA). Null data discards them instead.
    virtual HRESULT GetDeviceData(DWORD objectDataSize, DIDEVICEOBJECTDATA* data, DWORD* count,
                                  DWORD flags) = 0;
};

class IDirectInput8A : public IUnknown {
public:
    // Only GUID_SysMouse exists.
    virtual HRESULT CreateDevice(REFGUID device, IDirectInputDevice8A** out, IUnknown* outer) = 0;
};

using LPDIRECTINPUT8A = IDirectInput8A*;
using LPDIRECTINPUTDEVICE8A = IDirectInputDevice8A*;

// version must be 0x0800 and the interface IID_IDirectInput8A.
HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID interfaceId, void** out,
                           IUnknown* outer);

namespace qfdinput {

// Test hooks.
enum class Call { Create, CreateDevice, SetDataFormat, SetCooperativeLevel, SetProperty, Acquire,
                  GetDeviceData };
// The next call of that kind answers `result` (each hook fires once).
void FailNext(Call call, HRESULT result);
// Every live mouse device loses its input: the next read answers
// DIERR_INPUTLOST and the device is no longer acquired; the next
// `acquireAnswersLost` Acquire calls answer DIERR_INPUTLOST as well (a
// device that is still being taken by another program).
void LoseDevices(int acquireAnswersLost);
// Interfaces and devices not released yet.
int LiveObjects();
// Forgets the hooks (between tests; live objects stay live).
void Reset();

}  // namespace qfdinput
