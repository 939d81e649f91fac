#pragma once
// graphics/plugins/world/ holds the world and its sectors, world plug-ins and
// modules, and object membership.
//
// Numbers the world plug-in family shares: the plug-in id its own errors are
// recorded under, the engine-instance module ids, the extension ids other
// plug-ins use on the family's objects, and the family's object types.
#include <cstdint>

#include "graphics/core/memory/memory_hints.h"

// Non-generic errors of every object of the family are recorded under this id.
constexpr int32_t qfWORLDPLUGINID = 2;

// Family error codes (recorded under qfWORLDPLUGINID).
constexpr uint32_t qfERRWORLDNOTINWORLD = 4;      // a clump removed from no world
constexpr uint32_t qfERRWORLDTOOMANYVERTICES = 6;  // a geometry of more than 0xFFFF vertices
constexpr uint32_t qfERRWORLDBADDATA = 7;          // stream data contradicts itself (counts, indices)

// Engine-instance modules, registered by QfWorldPluginAttach in this order.
constexpr int32_t qfMODULEMATERIAL = 0x501;
constexpr int32_t qfMODULEMESH = 0x502;
constexpr int32_t qfMODULEGEOMETRY = 0x503;
constexpr int32_t qfMODULEATOMIC = 0x504;  // atomics and clumps
constexpr int32_t qfMODULELIGHT = 0x505;
constexpr int32_t qfMODULEWORLD50A = 0x50A;
constexpr int32_t qfMODULEWORLD = 0x507;
constexpr int32_t qfMODULEWORLD50B = 0x50B;

// Plug-in ids of extensions on the family's objects.
constexpr int32_t qfPLUGINCLUMPLINK = 0x10;
constexpr int32_t qfPLUGINPIPELINEOWNER = 0x1F;
constexpr int32_t qfPLUGINWORLDMEMBERSHIP = 0x509;
constexpr int32_t qfPLUGINMESHHEADER = 0x50E;
constexpr int32_t qfPLUGIND3D9WORLD = 0x50F;
constexpr int32_t qfPLUGINNATIVEDATA = 0x510;

// Object types in the family's object headers.
enum : uint8_t {
    qfOBJECTTYPEATOMIC = 1,
    qfOBJECTTYPECLUMP = 2,
    qfOBJECTTYPELIGHT = 3,
    qfOBJECTTYPEWORLD = 7,
    qfOBJECTTYPEGEOMETRY = 8,
};

// Memory hints: object memory by chunk type or module id, freelist blocks,
// scratch memory.
constexpr uint32_t qfHINTMATERIAL = QfMemoryHint(qfMEMHINTOBJECT, 7);
constexpr uint32_t qfHINTMATERIALLIST = QfMemoryHint(qfMEMHINTOBJECT, 8) | qfMEMHINTREALLOCATED;
constexpr uint32_t qfHINTGEOMETRY = QfMemoryHint(qfMEMHINTOBJECT, 15);
constexpr uint32_t qfHINTATOMIC = QfMemoryHint(qfMEMHINTOBJECT, 20);
constexpr uint32_t qfHINTCLUMP = QfMemoryHint(qfMEMHINTOBJECT, 16);
constexpr uint32_t qfHINTLIGHT = QfMemoryHint(qfMEMHINTOBJECT, 18);
constexpr uint32_t qfHINTMESHHEADER = QfMemoryHint(qfMEMHINTOBJECT, qfMODULEMESH);
constexpr uint32_t qfHINTMESHBUILDERARRAY =
    QfMemoryHint(qfMEMHINTOBJECT, qfMODULEMESH) | qfMEMHINTREALLOCATED;
constexpr uint32_t qfHINTMESHSCRATCH = QfMemoryHint(qfMEMHINTTEMPORARY, qfMODULEMESH);
