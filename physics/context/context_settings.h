// The settings a physics context is created from: 32-bit words, sixteen
// inputs filled by the caller (defaults from QfpContextSettingsInit, then
// reservations by object types, then joints), and fifteen words the pipeline
// writes back at creation: the bytes of each of its scratch areas.
#pragma once

#include <cstdint>

enum QfpSettingsWord : std::int32_t {
    qfpSETTINGSPLACEMENT = 0,   // scratch areas carved from the shared block: one bit each
    qfpSETTINGSOBJTYPES = 1,    // object-type slots
    qfpSETTINGSOBJECTS = 2,     // object slots (at most 1023: far-field entries)
    qfpSETTINGSJOINTSLOTS = 3,
    qfpSETTINGSMAXACTIVE = 4,
    qfpSETTINGSBODIES = 5,      // rigid bodies
    qfpSETTINGSJOINTS = 6,      // joint records
    qfpSETTINGSPAIRS = 7,       // far-field pairs
    qfpSETTINGSCONTACTS = 8,
    qfpSETTINGSSTATICS = 9,     // static volumes
    qfpSETTINGSBATCHROWS = 10,  // row blocks solved together in one batch
    qfpSETTINGSISLANDROWS = 11, // row blocks one body and one island may carry
    qfpSETTINGSNARROW0 = 12,    // narrow-phase batch sizes, three words
    qfpSETTINGSNARROW1 = 13,
    qfpSETTINGSNARROW2 = 14,
    qfpSETTINGSFASTMOTION = 15, // bodies the fast-motion pass handles per step
    qfpSETTINGSINPUTS = 16,
    // Written by the pipeline: bytes of each scratch area.
    qfpSETTINGSAREAACTIVE = 16,
    qfpSETTINGSAREAMATRIX = 17,
    qfpSETTINGSAREAVECTOR = 18,
    qfpSETTINGSAREACONTACTS = 19,
    qfpSETTINGSAREABATCH = 20,
    qfpSETTINGSAREAROWLISTS = 21,
    qfpSETTINGSAREAFORCES = 22,
    qfpSETTINGSAREAFASTMOTION = 23,
    qfpSETTINGSAREABUDGET = 24,
    qfpSETTINGSAREAPARTITION = 25,
    qfpSETTINGSAREAISLANDS = 26,
    qfpSETTINGSAREAPAIRS = 27,
    qfpSETTINGSAREAJOINTS = 28,
    qfpSETTINGSAREANORMALLOADS = 29,
    qfpSETTINGSAREALINKS = 30,
    qfpSETTINGSWORDS = 31,
};

struct QfpContextSettings {
    std::int32_t words[qfpSETTINGSWORDS];
};

// The sixteen defaults; the pipeline's words 0. Answers settings.
QfpContextSettings* QfpContextSettingsInit(QfpContextSettings* settings);
// Word 3 becomes n and word 6 moves by the difference, so joint records keep
// one per joint slot on top of what others reserved. Answers settings.
QfpContextSettings* QfpContextSettingsSetNumJoints(QfpContextSettings* settings, std::int32_t n);
