// platform/d3d9/diagnostics/ holds call log, fault injection, strict mode,
// test hooks and hardware profiles.
//
// Test-only record of the calls made on the Direct3D 9 stand-in: method name
// and arguments, in order. Off until a test switches it on.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace qfd3d9 {

struct CallRecord {
    std::string method;  // "IDirect3DDevice9::SetRenderState"
    std::string args;    // arguments printed in order, separated by ", "
};

void CallLogEnable(bool on);
bool CallLogEnabled();
void CallLogClear();
const std::vector<CallRecord>& CallLog();
void CallLogAppend(const char* method, std::string args);

// Records whose method ends with `name` ("SetRenderState" or the full name),
// and, when `argsPrefix` is given, whose arguments start with it.
std::vector<CallRecord> CallLogFind(const std::string& name, const std::string& argsPrefix = "");
std::size_t CallLogCount(const std::string& name, const std::string& argsPrefix = "");

// Prints arguments the way the call log stores them.
template <class... A>
std::string FormatCallArgs(const A&... args) {
    std::ostringstream out;
    [[maybe_unused]] const char* separator = "";
    ((out << separator << args, separator = ", "), ...);
    return out.str();
}

}  // namespace qfd3d9
