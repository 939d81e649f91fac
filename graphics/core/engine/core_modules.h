#pragma once
// graphics/core/engine/ holds the instance, its lifecycle, the core modules,
// plug-in registries, errors and string functions.
//
// The fourteen core modules: each is an engine plug-in whose global data is
// an extension of the engine instance, opened at start in registration order
// and closed at stop latest first.
#include <cstdint>

enum QfCoreModuleId : int32_t {
    qfMODULEERRORS = 0x40F,
    qfMODULEVECTORS = 0x401,
    qfMODULEOPENCOUNTER = 0x40D,
    qfMODULEMATRICES = 0x402,
    qfMODULEFRAMES = 0x403,
    qfMODULESTREAMS = 0x404,
    qfMODULECAMERAS = 0x405,
    qfMODULEIMAGES = 0x406,
    qfMODULERASTERS = 0x407,
    qfMODULETEXTURES = 0x408,
    qfMODULEPIPELINES = 0x409,
    qfMODULESPAREFREELIST = 0x412,
    qfMODULEIM3D = 0x40A,
    qfMODULERESOURCES = 0x40B,
    qfMODULEDRIVER = 0x411,  // owner id of the driver's records
};

constexpr int32_t qfCOREMODULECOUNT = 14;

struct QfCoreModule {
    int32_t pluginId;
    int32_t extensionSize;
    void* (*open)(void* instance, int32_t offset, int32_t size);
    void* (*close)(void* instance, int32_t offset, int32_t size);
};

// The modules in registration order.
extern const QfCoreModule QfCoreModules[qfCOREMODULECOUNT];

// Registers every core module with the engine registry; 0 when one was refused.
int32_t QfCoreModulesRegister();
