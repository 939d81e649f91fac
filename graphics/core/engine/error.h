#pragma once
// graphics/core/engine/ holds the instance, its lifecycle, the core modules,
// plug-in registries, errors and string functions.
//
// The engine's error record: failing functions return null or 0 and leave the
// reason here. The first error is kept until somebody reads it, so the cause
// of a chain of failures is the innermost one. The record exists while the
// error module is open (engine start to stop); outside that span nothing is
// recorded.
#include <cstddef>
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
// its values. The text, formatted, stays with the code: when the code is
// recorded next it becomes the pending error's reason.
uint32_t QfErrorMakeCode(uint32_t code, const char* message, ...)
    __attribute__((format(printf, 2, 3)));
// The reason of the error QfErrorGet answered last: its formatted message,
// with the context callers added while the failure unwound ("" when none).
// Valid until the next QfErrorGet.
const char* QfErrorReason();
// Puts "text: " before the pending error's reason, so that a tool can say
// where deep inside a file a read failed ("sector 3: collision tree: ...").
// Does nothing when no error is pending.
void QfErrorAddContext(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Whether an error is pending: a caller adds its context only to a failure
// of its own, not to one recorded before it began.
bool QfErrorPending();

// Warnings: a read that succeeds but leaves something out (an extension no
// plug-in reads, data it dropped) says so here, beside the error record, so
// that the loss is not silent. The first warning since the last take is
// kept with its reason; later ones are counted.
void QfErrorWarn(int32_t pluginId, uint32_t code);
// Turns the pending error, with its reason, into a warning and clears the
// record: for a failure the caller tolerates and reads on after (a texture
// whose picture is missing), which must neither go unsaid nor stand in for
// the cause of a later failure.
void QfErrorDemoteToWarning();
// Copies the first pending warning into out ({0, qfERRNONE} when none) and
// its reason into text (capacity bytes, cut to fit); resets. Answers how
// many warnings were given since the last take.
int32_t QfErrorTakeWarning(QfError* out, char* text, size_t capacity);

// Shorthand for the usual reporting pair: QfErrorSet({pluginId, code}).
inline void QfErrorRecord(int32_t pluginId, uint32_t code) {
    const QfError error{pluginId, code};
    QfErrorSet(&error);
}
