/*
 * Keeps one process-wide strict switch and its list of violations in a static that is built on
 * first use. StrictReport appends to the list under the mutex and echoes the message to stderr;
 * StrictViolations hands back a reference to that same list.
 */
#include "platform/d3d9/diagnostics/strict_mode.h"

#include <cstdio>
#include <mutex>

namespace qfd3d9 {
namespace {

struct StrictState {
    bool on = false;
    std::vector<std::string> violations;
    std::mutex lock;  // vertex programs report from the rasteriser's workers
};

StrictState& State() {
    static StrictState state;
    return state;
}

}  // namespace

void StrictModeEnable(bool on) { State().on = on; }
bool StrictMode() { return State().on; }

void StrictReport(const std::string& what) {
    const std::lock_guard<std::mutex> hold(State().lock);
    State().violations.push_back(what);
    std::fprintf(stderr, "d3d9 strict: %s\n", what.c_str());
}

// The reference stays valid for the whole process, but its contents change with each later report
// or clear.
const std::vector<std::string>& StrictViolations() { return State().violations; }
void StrictViolationsClear() { State().violations.clear(); }

}  // namespace qfd3d9
