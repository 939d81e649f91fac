#pragma once
// How the stream functions record their failures: generic codes go under
// plug-in 0 (QfErrorSet sees the top bit), the core's own under plug-in 1.
#include <cstdint>

#include "graphics/core/error.h"

inline void QfStreamReport(uint32_t code, const char* message) {
    QfErrorRecord(qfPLUGINCORE, QfErrorMakeCode(code, message));
}
