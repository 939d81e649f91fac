/*
 * Turns the engine's pending error into a reason string, and the warnings a read collected into
 * one warning line for the game's output.
 */
#include "framework/content/load_report.h"

#include "graphics/core/engine/error.h"
#include "graphics/shared/skel/win/skeleton.h"

std::string TakeReadReason() {
    QfError error{};
    QfErrorGet(&error);
    if (error.code == qfERRNONE) return {};
    return QfErrorReason();
}

std::string WithReadReason(const char* what) {
    const std::string reason = TakeReadReason();
    return reason.empty() ? std::string(what) : std::string(what) + ": " + reason;
}

void ForgetReadWarnings() {
    QfError stale{};
    QfErrorTakeWarning(&stale, nullptr, 0);
}

void TellReadWarnings(const char* file) {
    QfError warning{};
    char text[256];
    // Gets the warning count and the first warning's text; zero or fewer means nothing to tell,
    // and an empty text becomes "data left out".
    const int warnings = QfErrorTakeWarning(&warning, text, sizeof text);
    if (warnings <= 0) return;
    std::string line = std::string(file != nullptr ? std::string(file) + ": " : "") +
                       (text[0] != '\0' ? text : "data left out");
    if (warnings > 1) line += " (and " + std::to_string(warnings - 1) + " more)";
    SkelWarning(line.c_str());
}
