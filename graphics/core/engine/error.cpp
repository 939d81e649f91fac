#include "graphics/core/engine/error.h"

#include "graphics/core/engine/error_module.h"

const QfError* QfErrorSet(const QfError* error) {
    QfError* pending = QfErrorModulePending();
    if (!pending || pending->pluginId != 0 || pending->code != qfERRNONE) return error;
    pending->pluginId = (error->code & qfERRGENERIC) ? 0 : error->pluginId;
    pending->code = error->code;
    return error;
}

QfError* QfErrorGet(QfError* out) {
    QfError* pending = QfErrorModulePending();
    if (!pending) {
        *out = QfError{0, qfERRNONE};
        return out;
    }
    *out = *pending;
    *pending = QfError{0, qfERRNONE};
    return out;
}

uint32_t QfErrorMakeCode(uint32_t code, const char*, ...) { return code; }
