#pragma once
// graphics/core/driver/ holds the contract between the engine and its device
// driver, and the device requests.
//
// The engine's render states, set and read through the device block's
// render-state functions. Set passes the value itself as the pointer-sized
// argument (fog density: the address of a float); get writes 32 bits.
#include <cstdint>

enum QfRenderState : int32_t {
    qfRSTEXTURERASTER = 1,
    qfRSTEXTUREADDRESS = 2,
    qfRSTEXTUREADDRESSU = 3,
    qfRSTEXTUREADDRESSV = 4,
    qfRSTEXTUREPERSPECTIVE = 5,
    qfRSZTESTENABLE = 6,
    qfRSSHADEMODE = 7,
    qfRSZWRITEENABLE = 8,
    qfRSTEXTUREFILTER = 9,
    qfRSSRCBLEND = 10,
    qfRSDESTBLEND = 11,
    qfRSVERTEXALPHAENABLE = 12,
    qfRSBORDERCOLOR = 13,
    qfRSFOGENABLE = 14,
    qfRSFOGCOLOR = 15,
    qfRSFOGTYPE = 16,
    qfRSFOGDENSITY = 17,
    qfRSCULLMODE = 20,
    qfRSSTENCILENABLE = 21,
    qfRSSTENCILFAIL = 22,
    qfRSSTENCILZFAIL = 23,
    qfRSSTENCILPASS = 24,
    qfRSSTENCILFUNCTION = 25,
    qfRSSTENCILFUNCTIONREF = 26,
    qfRSSTENCILFUNCTIONMASK = 27,
    qfRSSTENCILFUNCTIONWRITEMASK = 28,
    qfRSALPHATESTFUNCTION = 29,
    qfRSALPHATESTFUNCTIONREF = 30,
};
