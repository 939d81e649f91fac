#pragma once
// graphics/core/streams/ holds the binary stream, chunk headers, word and
// string I/O.
//
// Chunk headers: 12 bytes, three little-endian 32-bit words {type, body
// length, library stamp}. The stamp packs the writer's library version and
// build. Chunk search by type.
#include <cstddef>
#include <cstdint>

struct QfStream;

// Chunk types.
enum : uint32_t {
    qfCHUNKSTRUCT = 1,
    qfCHUNKSTRING = 2,
    qfCHUNKEXTENSION = 3,
    qfCHUNKCAMERA = 5,
    qfCHUNKTEXTURE = 6,
    qfCHUNKMATERIAL = 7,
    qfCHUNKMATERIALLIST = 8,
    qfCHUNKATOMICSECTOR = 9,
    qfCHUNKPLANESECTOR = 10,
    qfCHUNKWORLD = 11,
    qfCHUNKSPLINE = 12,
    qfCHUNKFRAMELIST = 14,
    qfCHUNKGEOMETRY = 15,
    qfCHUNKCLUMP = 16,
    qfCHUNKLIGHT = 18,
    qfCHUNKUNICODESTRING = 19,
    qfCHUNKATOMIC = 20,
    qfCHUNKIMAGE = 0x18,
    qfCHUNKGEOMETRYLIST = 26,
    qfCHUNKANIMATION = 0x1B,
    qfCHUNKCOLLISIONTREE = 44,
};

constexpr size_t qfCHUNKHEADERSIZE = 12;
// Chunk versions readers accept.
constexpr uint32_t qfCHUNKVERSIONMIN = 0x35000;
constexpr uint32_t qfCHUNKVERSIONMAX = 0x37002;

struct QfChunkHeaderInfo {
    uint32_t type;
    uint32_t length;
    uint32_t version;
    uint32_t build;
    int32_t isComplex;
};

uint32_t QfChunkStampEncode(uint32_t version, uint32_t build);
void QfChunkStampDecode(uint32_t stamp, uint32_t* version, uint32_t* build);
bool QfChunkVersionSupported(uint32_t version);

// Any output may be null. Answers 1 or 0.
int32_t QfStreamReadChunkHeader(QfStream* stream, uint32_t* type, uint32_t* length,
                                uint32_t* version, uint32_t* build);
QfStream* QfStreamReadChunkHeaderInfo(QfStream* stream, QfChunkHeaderInfo* info);
int32_t QfChunkIsComplex(const QfChunkHeaderInfo* info);
QfStream* QfStreamWriteChunkHeader(QfStream* stream, uint32_t type, uint32_t length,
                                   uint32_t version, uint32_t build);

// Skips chunks until one of the type; leaves the stream at its body. Answers
// 1, or 0 (error recorded) at the end of the data or for a version out of
// range.
int32_t QfStreamFindChunk(QfStream* stream, uint32_t type, uint32_t* length, uint32_t* version);
// The same inside an enclosing chunk: *remaining holds the bytes of it still
// unread and is lowered by what the search consumes (header included). A
// chunk that would reach past it is refused.
int32_t QfStreamFindChunkWithin(QfStream* stream, uint32_t type, uint64_t* remaining,
                                uint32_t* length, uint32_t* version);
// For a walk of a file's top level, which must tell its clean end from a
// break: 1 at the body of the next chunk of the type (its version is not
// checked), 0 when the data ends where a header would start, -1 when it
// breaks off inside a header or skipping a body. The stream's failure is
// recorded in both cases.
int32_t QfStreamFindChunkOrEnd(QfStream* stream, uint32_t type, uint32_t* length, uint32_t* version);
