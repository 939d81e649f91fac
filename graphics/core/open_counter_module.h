#pragma once
// Core module 0x40D: no extension; counts how often the engine started.
#include <cstdint>

void* QfOpenCounterModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfOpenCounterModuleClose(void* instance, int32_t offset, int32_t size);
int32_t QfOpenCounterModuleGetCount();
