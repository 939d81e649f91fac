#pragma once
// graphics/core/engine/ holds the instance, its lifecycle, the core modules,
// plug-in registries, errors and string functions.
//
// Engine lifecycle: init, open (on a device), start, stop, close, term; the
// device-control wrapper through which every device request passes; the
// subsystem and video-mode queries.
#include <cstdint>

#include "graphics/core/driver/driver.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/memory/memory_functions.h"
#include "graphics/core/engine/plugin_registry.h"

// Library version stamped into stream chunk headers.
constexpr uint32_t qfENGINEVERSION = 0x37002;
constexpr uint32_t qfENGINEBUILD = 0x16;

constexpr int32_t qfENGINEINITPLAINHEAP = 0x1;  // plain heap allocation instead of freelists

// functions: the host's memory functions or null for the C library's heap.
int32_t QfEngineInit(const QfMemoryFunctions* functions, int32_t flags, int32_t arenaSize);
// deviceParameter is handed unchanged to the driver's open request (for a
// windowed driver: a pointer to the window handle).
int32_t QfEngineOpen(void* deviceParameter);
int32_t QfEngineStart();
int32_t QfEngineStop();
int32_t QfEngineClose();
int32_t QfEngineTerm();

uint32_t QfEngineGetVersion();
int32_t QfEngineRegisterPlugin(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                               QfPluginDestructor destructor);
int32_t QfEngineGetPluginOffset(int32_t pluginId);

int32_t QfEngineDeviceControl(const QfDeviceBlock* device, int32_t request, void* out, void* in,
                              int32_t number);

int32_t QfEngineGetNumSubSystems();
QfSubSystemInfo* QfEngineGetSubSystemInfo(QfSubSystemInfo* info, int32_t n);
int32_t QfEngineGetCurrentSubSystem();
int32_t QfEngineSetSubSystem(int32_t n);
int32_t QfEngineGetNumVideoModes();
QfVideoMode* QfEngineGetVideoModeInfo(QfVideoMode* info, int32_t n);
int32_t QfEngineGetCurrentVideoMode();
int32_t QfEngineSetVideoMode(int32_t n);
