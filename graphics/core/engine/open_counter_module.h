#pragma once
// graphics/core/engine/ holds the instance, its lifecycle, the core modules,
// plug-in registries, errors and string functions.
//
// Core module 0x40D: no extension; counts how often the engine started.
#include <cstdint>

void* QfOpenCounterModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfOpenCounterModuleClose(void* instance, int32_t offset, int32_t size);
int32_t QfOpenCounterModuleGetCount();
