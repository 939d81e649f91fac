#pragma once
// graphics/core/streams/ holds the binary stream, chunk headers, word and
// string I/O.
//
// String chunks: type 2 holds 8-bit text, its terminator and zero padding to
// a multiple of 4; type 19 (read only) holds 16-bit little-endian units with
// a terminating unit, of which the low bytes are kept.
#include <cstddef>
#include <cstdint>

struct QfStream;

// Body length of the text's string chunk (a null text counts as empty).
uint32_t QfStringStreamGetSize(const char* text);
// Writes the header {2, body length, 0x37002, 0x16} and the body. Answers
// the text (an empty text for null), or null on failure.
const char* QfStringStreamWrite(const char* text, QfStream* stream);
// Reads the next string chunk, skipping other chunks before it. With a
// buffer, at most capacity - 1 characters and a terminator are stored: a
// longer text is cut and 0x8000001E recorded (the whole chunk is consumed
// either way). Without one, a buffer is allocated (the caller frees it with
// the engine's free function). Answers the text, or null on failure (a
// buffer allocated here is freed).
char* QfStringStreamRead(char* buffer, size_t capacity, QfStream* stream);
