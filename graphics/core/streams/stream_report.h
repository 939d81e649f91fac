#pragma once
// graphics/core/streams/ holds the binary stream, chunk headers, word and
// string I/O.
//
// How the stream functions record their failures: generic codes go under
// plug-in 0 (QfErrorSet sees the top bit), the core's own under plug-in 1.
#include <cstdint>

#include "graphics/core/engine/error.h"

inline void QfStreamReport(uint32_t code, const char* message) {
    QfErrorRecord(qfPLUGINCORE, QfErrorMakeCode(code, "%s", message));
}
