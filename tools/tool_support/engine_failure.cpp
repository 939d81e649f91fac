// The engine's reason for a failure, in a file of its own: a tool that
// never starts the engine links the rest of the command line without the
// engine.
#include <cstdio>
#include <string>

#include "graphics/core/engine/error.h"
#include "tools/tool_support/command_line.h"

namespace qftool {

std::string EngineFailure(const std::string& what) {
    QfError error{};
    QfErrorGet(&error);
    const char* reason = QfErrorReason();
    if (reason[0] != '\0') return what + ": " + reason;
    if (error.code == qfERRNONE) return what;
    char code[64];
    std::snprintf(code, sizeof code, " (engine error 0x%08X of plug-in 0x%X)", error.code,
                  static_cast<unsigned>(error.pluginId));
    return what + code;
}

}  // namespace qftool
