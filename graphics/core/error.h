#pragma once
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
enum : uint32_t {
    qfERRNONE = 0x80000000u,
    qfERRENGINESTATE = 0x80000001u,       // operation not allowed in the engine's state
    qfERRFILEOPEN = 0x80000002u,          // a file could not be opened
    qfERRBADENUM = 0x80000003u,           // an enumerated argument has no meaning
    qfERRCHUNKVERSION = 0x80000004u,      // chunk version not supported
    qfERRIMAGEDEPTH = 0x80000008u,        // image depth not supported
    qfERRIMAGEDEPTHOPERATION = 0x80000009u,  // image depth not supported by this operation
    qfERRIMAGESIZES = 0x8000000Au,        // image sizes do not match
    qfERRRASTERDEPTHCONVERT = 0x8000000Cu,  // raster depth not supported by a conversion
    qfERRRASTERFORMAT = 0x8000000Du,      // raster type or format not served by the driver
    qfERRRASTERLOCK = 0x8000000Eu,        // raster already locked or cannot be locked
    qfERRRASTERNOTLOCKED = 0x80000011u,
    qfERRNOMEMORY = 0x80000013u,
    qfERRBADARGUMENT = 0x80000016u,       // a required argument is null or invalid
    qfERRPLUGINREFUSED = 0x80000017u,     // registration while open, or a duplicate id
    qfERRPIPELINESETTINGS = 0x80000018u,
    qfERRSTREAMREAD = 0x8000001Au,        // read from a stream failed or was short
    qfERRSTREAMWRITE = 0x8000001Cu,
    qfERRNAMETOOLONG = 0x8000001Eu,
};

// Codes of the engine core (stored under qfPLUGINCORE).
enum : uint32_t {
    qfERRDRIVER = 2,                // an operation of the driver failed or is not supported
    qfERRENDOFSTREAM = 5,
    qfERRARENAFULL = 12,            // resources arena cannot hold the request
    qfERRSTREAMACCESS = 13,         // stream access mode not valid
    qfERRSTREAMTYPE = 14,           // stream type not valid
    qfERRTEXTUREREAD = 22,
    qfERRDEVICEREQUEST = 24,        // device request refused by the driver
    qfERRZEROVECTOR = 25,           // normalising a zero-length vector
    qfERRPIPELINECYCLE = 28,
    qfERRCLUSTERINVALID = 29,
    qfERRCLUSTERTWICE = 30,
    qfERRCLUSTERNULL = 31,
    qfERRCOMPILESCRATCH = 32,
    qfERRNODENOINPUT = 34,
    qfERRIM3DNOBATCH = 35,
    qfERRENTRYNODEINPUT = 36,
    qfERRIM3DPRIMTYPE = 37,
    qfERRNODECLUSTERS = 40,
    qfERRNODEOUTPUTS = 41,
    qfERRPIPELINENODES = 42,
    qfERRIM3DVERTICES = 50,
    qfERRPIPELINENOTLOCKED = 52,
};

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
