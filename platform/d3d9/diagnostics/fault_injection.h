// platform/d3d9/diagnostics/ holds call log, fault injection, strict mode,
// test hooks and hardware profiles.
//
// Test-only fault injection: make a named method of the Direct3D 9 stand-in
// answer a chosen failure, after letting a number of calls through.
#pragma once

#include <string>

#include "platform/win32/win32_types.h"

namespace qfd3d9 {

// The method is named like the call log names it ("CreateTexture" or
// "IDirect3DDevice9::CreateTexture"). The next `skip` calls succeed as usual,
// then `times` calls answer `result` without doing anything (times < 0: every
// later call).
void FaultInject(const std::string& method, HRESULT result, int skip = 0, int times = 1);
void FaultClearAll();

// Called on entry of every method: true with the result to answer when a
// fault is due.
bool FaultTake(const char* method, HRESULT* result);

}  // namespace qfd3d9
