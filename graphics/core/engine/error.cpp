/*
 * Keeps the reasons and warnings that go with the pending error record held by the error module.
 * QfErrorMakeCode stores a formatted text with its code; the next QfErrorSet or QfErrorWarn uses
 * it up, and keeps it only when the code matches, so the make call belongs directly inside the
 * recording call. QfErrorSet keeps only the first error, QfErrorAddContext puts text before its
 * reason while it is pending, and QfErrorGet moves the record out and its reason into the buffer
 * QfErrorReason answers.
 */
#include "graphics/core/engine/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "graphics/core/engine/error_module.h"

namespace {

// Reasons live beside the record, not in its engine extension: the record
// keeps its two words. The engine runs on one thread.
constexpr size_t kReasonBytes = 256;

// madeCode, made and madeText hold the last made code; pending is the reason of the pending
// record, taken the reason of the last QfErrorGet; warning, warnings and warningText hold the
// first warning and the count.
struct Reasons {
    uint32_t madeCode = 0;
    bool made = false;
    char madeText[kReasonBytes] = {};
    char pending[kReasonBytes] = {};
    char taken[kReasonBytes] = {};
    QfError warning{0, qfERRNONE};
    int32_t warnings = 0;
    char warningText[kReasonBytes] = {};
};

Reasons reasons;

// Longer texts are cut: a reason is kept as far as it fits.
void Copy(char* to, const char* from) {
    // At most 255 characters, so the terminator always fits: a 300-character text keeps its first
    // 255.
    const std::size_t length = strnlen(from, kReasonBytes - 1);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

// The text last made for this code, used up.
const char* TakeMade(uint32_t code) {
    // made is cleared even on a mismatch, so a made text is lost unless its own code is recorded
    // next.
    const bool matches = reasons.made && reasons.madeCode == code;
    reasons.made = false;
    return matches ? reasons.madeText : "";
}

}  // namespace

void QfErrorReasonsClear() { reasons = Reasons{}; }

// The made text is used up before the pending check, so it is lost when an error is already
// pending or the module is closed. The record counts as empty only as {0, qfERRNONE}.
const QfError* QfErrorSet(const QfError* error) {
    QfError* pending = QfErrorModulePending();
    const char* text = TakeMade(error->code);
    if (!pending || pending->pluginId != 0 || pending->code != qfERRNONE) return error;
    // A generic code is stored under plug-in 0: {5, qfERRNOMEMORY} becomes {0, qfERRNOMEMORY},
    // while {1, qfERRDRIVER} stays {1, 2}.
    pending->pluginId = (error->code & qfERRGENERIC) ? 0 : error->pluginId;
    pending->code = error->code;
    Copy(reasons.pending, text);
    return error;
}

QfError* QfErrorGet(QfError* out) {
    QfError* pending = QfErrorModulePending();
    if (!pending) {
        *out = QfError{0, qfERRNONE};
        reasons.taken[0] = '\0';
        return out;
    }
    *out = *pending;
    *pending = QfError{0, qfERRNONE};
    Copy(reasons.taken, out->code == qfERRNONE ? "" : reasons.pending);
    reasons.pending[0] = '\0';
    return out;
}

// Returns the code unchanged so it can be passed straight into QfErrorRecord; vsnprintf cuts the
// text to 255 characters, and a null message leaves it empty.
uint32_t QfErrorMakeCode(uint32_t code, const char* message, ...) {
    reasons.madeCode = code;
    reasons.made = true;
    reasons.madeText[0] = '\0';
    if (message) {
        va_list values;
        va_start(values, message);
        std::vsnprintf(reasons.madeText, kReasonBytes, message, values);
        va_end(values);
    }
    return code;
}

const char* QfErrorReason() { return reasons.taken; }

void QfErrorAddContext(const char* format, ...) {
    const QfError* pending = QfErrorModulePending();
    if (!pending || (pending->pluginId == 0 && pending->code == qfERRNONE) || !format) return;
    char context[kReasonBytes];
    va_list values;
    va_start(values, format);
    std::vsnprintf(context, sizeof context, format, values);
    va_end(values);
    // Room for two full texts, ": " and the terminator before Copy cuts to 255: context "sector 3"
    // and reason "bad chunk" give "sector 3: bad chunk"; with no reason, just "sector 3".
    char joined[2 * kReasonBytes + 2];
    std::snprintf(joined, sizeof joined, "%s%s%s", context, reasons.pending[0] ? ": " : "", reasons.pending);
    Copy(reasons.pending, joined);
}

bool QfErrorPending() {
    const QfError* pending = QfErrorModulePending();
    return pending && !(pending->pluginId == 0 && pending->code == qfERRNONE);
}

// The made text is used up even while the module is closed, when nothing is counted.
void QfErrorWarn(int32_t pluginId, uint32_t code) {
    const char* text = TakeMade(code);
    if (!QfErrorModulePending()) return;
    // Every call counts, but only the first warning since the last take is stored.
    if (reasons.warnings++ == 0) {
        reasons.warning = QfError{(code & qfERRGENERIC) ? 0 : pluginId, code};
        Copy(reasons.warningText, text);
    }
}

// Clears the record afterwards, so a later failure can be recorded as the cause.
void QfErrorDemoteToWarning() {
    QfError* pending = QfErrorModulePending();
    if (!pending || (pending->pluginId == 0 && pending->code == qfERRNONE)) return;
    if (reasons.warnings++ == 0) {
        reasons.warning = *pending;
        Copy(reasons.warningText, reasons.pending);
    }
    *pending = QfError{0, qfERRNONE};
    reasons.pending[0] = '\0';
}

// Works while the module is closed too; snprintf always terminates text when capacity is non-zero.
int32_t QfErrorTakeWarning(QfError* out, char* text, size_t capacity) {
    const int32_t count = reasons.warnings;
    *out = count ? reasons.warning : QfError{0, qfERRNONE};
    if (text && capacity) std::snprintf(text, capacity, "%s", count ? reasons.warningText : "");
    reasons.warnings = 0;
    reasons.warning = QfError{0, qfERRNONE};
    reasons.warningText[0] = '\0';
    return count;
}
