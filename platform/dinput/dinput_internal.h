// Internal to platform/dinput: the test hooks' state and the mouse device's
// constructor, shared by the interface and the device.
#pragma once

#include "platform/dinput/dinput.h"

namespace qfdinput {

// Consumes a FailNext hook for the call: true (and *result set) when one was
// waiting.
bool TakeFailure(Call call, HRESULT* result);
// Acquire answers lost while this is above 0 (and counts it down).
bool TakeAcquireLost();
void SetAcquireLost(int count);
void CountObject(int change);

IDirectInputDevice8A* NewMouseDevice();

}  // namespace qfdinput
