/*
 * Counts the module's opens minus its closes, that is, engine starts not yet stopped; it uses no
 * extension.
 */
#include "graphics/core/engine/open_counter_module.h"

namespace {
int32_t openCount = 0;
}

void* QfOpenCounterModuleOpen(void* instance, int32_t, int32_t) {
    ++openCount;
    return instance;
}

void* QfOpenCounterModuleClose(void* instance, int32_t, int32_t) {
    --openCount;
    return instance;
}

int32_t QfOpenCounterModuleGetCount() { return openCount; }
