#pragma once
// graphics/core/engine/ holds the instance, its lifecycle, the core modules,
// plug-in registries, errors and string functions.
//
// The engine's error record: failing functions return null or 0 and leave the
// reason here. The first error is kept until somebody reads it, so the cause
// of a chain of failures is the innermost one. The record exists while the
// error module is open (engine start to stop); outside that span nothing is
// recorded.
#include <cstdint>

struct QfError {
    int32_t pluginId;
    uint32_t code;  // top bit set: a generic code shared by all modules
};

// Plug-in id under which the engine core records its own codes.
constexpr int32_t qfPLUGINCORE = 1;

constexpr uint32_t qfERRGENERIC = 0x80000000u;

// Generic codes (stored under plug-in 0).
constexpr uint32_t qfERRNONE = 0x80000000u;
constexpr uint32_t qfERRENGINESTATE = 0x80000001u;       // operation not allowed in the engine's state
constexpr uint32_t qfERRFILEOPEN = 0x80000002u;          // a file could not be opened
constexpr uint32_t qfERRBADENUM = 0x80000003u;           // an enumerated argument has no meaning
constexpr uint32_t qfERRCHUNKVERSION = 0x80000004u;      // chunk version not supported
constexpr uint32_t qfERRIMAGEDEPTH = 0x80000008u;        // image depth not supported
constexpr uint32_t qfERRIMAGEDEPTHOPERATION = 0x80000009u;  // image depth not supported by this operation
constexpr uint32_t qfERRIMAGESIZES = 0x8000000Au;        // image sizes do not match
constexpr uint32_t qfERRRASTERDEPTHCONVERT = 0x8000000Cu;  // raster depth not supported by a conversion
constexpr uint32_t qfERRRASTERFORMAT = 0x8000000Du;      // raster type or format not served by the driver
constexpr uint32_t qfERRRASTERLOCK = 0x8000000Eu;        // raster already locked or cannot be locked
constexpr uint32_t qfERRRASTERNOTLOCKED = 0x80000011u;
constexpr uint32_t qfERRNOMEMORY = 0x80000013u;
constexpr uint32_t qfERRBADARGUMENT = 0x80000016u;       // a required argument is null or invalid
constexpr uint32_t qfERRPLUGINREFUSED = 0x80000017u;     // registration while open, or a duplicate id
constexpr uint32_t qfERRPIPELINESETTINGS = 0x80000018u;
constexpr uint32_t qfERRSTREAMREAD = 0x8000001Au;        // read from a stream failed or was short
constexpr uint32_t qfERRSTREAMWRITE = 0x8000001Cu;
constexpr uint32_t qfERRNAMETOOLONG = 0x8000001Eu;

// Codes of the engine core (stored under qfPLUGINCORE).
constexpr uint32_t qfERRDRIVER = 2;                // an operation of the driver failed or is not supported
constexpr uint32_t qfERRENDOFSTREAM = 5;
constexpr uint32_t qfERRARENAFULL = 12;            // resources arena cannot hold the request
constexpr uint32_t qfERRSTREAMACCESS = 13;         // stream access mode not valid
constexpr uint32_t qfERRSTREAMTYPE = 14;           // stream type not valid
constexpr uint32_t qfERRTEXTUREREAD = 22;
constexpr uint32_t qfERRDEVICEREQUEST = 24;        // device request refused by the driver
constexpr uint32_t qfERRZEROVECTOR = 25;           // normalising a zero-length vector
constexpr uint32_t qfERRPIPELINECYCLE = 28;
constexpr uint32_t qfERRCLUSTERINVALID = 29;
constexpr uint32_t qfERRCLUSTERTWICE = 30;
constexpr uint32_t qfERRCLUSTERNULL = 31;
constexpr uint32_t qfERRCOMPILESCRATCH = 32;
constexpr uint32_t qfERRNODENOINPUT = 34;
constexpr uint32_t qfERRIM3DNOBATCH = 35;
constexpr uint32_t qfERRENTRYNODEINPUT = 36;
constexpr uint32_t qfERRIM3DPRIMTYPE = 37;
constexpr uint32_t qfERRNODECLUSTERS = 40;
constexpr uint32_t qfERRNODEOUTPUTS = 41;
constexpr uint32_t qfERRPIPELINENODES = 42;
constexpr uint32_t qfERRIM3DVERTICES = 50;
constexpr uint32_t qfERRPIPELINENOTLOCKED = 52;

// Records the error unless one is pending; answers the same pointer.
const QfError* QfErrorSet(const QfError* error);
// Copies the pending error into out and resets the record to none.
QfError* QfErrorGet(QfError* out);
// Every reporting site builds its code through this, with a message text and
// its values; only the code is kept.
uint32_t QfErrorMakeCode(uint32_t code, const char* message, ...);

// Shorthand for the usual reporting pair: QfErrorSet({pluginId, code}).
inline void QfErrorRecord(int32_t pluginId, uint32_t code) {
    const QfError error{pluginId, code};
    QfErrorSet(&error);
}
