/*
 * Keeps one process-wide list of call records behind a function-local static. CallLogAppend fills
 * it only while logging is enabled, and CallLogFind searches it by method name and argument
 * prefix. Clearing empties the records without changing the enabled flag.
 */
#include "platform/d3d9/diagnostics/call_log.h"

namespace qfd3d9 {
namespace {

struct CallLogState {
    bool enabled = false;
    std::vector<CallRecord> records;
};

CallLogState& State() {
    static CallLogState state;
    return state;
}

bool NameMatches(const std::string& method, const std::string& name) {
    if (method == name) return true;
    // A bare method name matches "Interface::Name".
    const std::string suffix = "::" + name;
    // The suffix must be strictly shorter than the method. So "SetRenderState" matches
    // "IDirect3DDevice9::SetRenderState", but "RenderState" does not, because the match needs the
    // "::".
    return method.size() > suffix.size() &&
           method.compare(method.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

void CallLogEnable(bool on) { State().enabled = on; }
bool CallLogEnabled() { return State().enabled; }
void CallLogClear() { State().records.clear(); }
const std::vector<CallRecord>& CallLog() { return State().records; }

void CallLogAppend(const char* method, std::string args) {
    if (!State().enabled) return;
    State().records.push_back({method, std::move(args)});
}

std::vector<CallRecord> CallLogFind(const std::string& name, const std::string& argsPrefix) {
    std::vector<CallRecord> found;
    for (const CallRecord& record : State().records) {
        if (!NameMatches(record.method, name)) continue;
        // An empty prefix matches every record, and arguments shorter than the prefix never match.
        if (record.args.compare(0, argsPrefix.size(), argsPrefix) != 0) continue;
        found.push_back(record);
    }
    return found;
}

std::size_t CallLogCount(const std::string& name, const std::string& argsPrefix) {
    // Builds the full list of copies just to count them.
    return CallLogFind(name, argsPrefix).size();
}

}  // namespace qfd3d9
