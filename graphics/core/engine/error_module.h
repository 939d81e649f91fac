#pragma once
// graphics/core/engine/ holds the instance, its lifecycle, the core modules,
// plug-in registries, errors and string functions.
//
// Core module 0x40F: the pending error lives in its extension of the engine
// instance while the module is open.
#include <cstdint>

#include "graphics/core/engine/error.h"

struct QfErrorModule {
    QfError pending;
};

void* QfErrorModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfErrorModuleClose(void* instance, int32_t offset, int32_t size);
// Forgets the reasons and warnings kept beside the record (each start
// begins without them).
void QfErrorReasonsClear();
// The pending record, or null while the module is closed.
QfError* QfErrorModulePending();
