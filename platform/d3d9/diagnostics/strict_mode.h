// platform/d3d9/diagnostics/ holds call log, fault injection, strict mode,
// test hooks and hardware profiles.
//
// Test-only strict mode: released objects are kept as zombies so that any
// later use is reported, discarded buffer contents are poisoned, and misuse
// the real runtime would let pass silently is reported.
#pragma once

#include <string>
#include <vector>

namespace qfd3d9 {

void StrictModeEnable(bool on);
bool StrictMode();

// Reports a violation (kept for the test and printed to stderr).
void StrictReport(const std::string& what);
const std::vector<std::string>& StrictViolations();
void StrictViolationsClear();

// The byte written over discarded buffer contents in strict mode.
constexpr unsigned char kDiscardPoison = 0xCD;

}  // namespace qfd3d9
