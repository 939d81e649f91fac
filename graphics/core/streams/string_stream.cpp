/*
 * Writes and reads string chunks, each a chunk header followed by the text, a terminator and zero
 * padding. Reading walks chunk headers, skipping every non-string chunk, then pulls the body in
 * small pieces into a TextSink. The sink fills the caller's buffer up to its capacity or grows a
 * block of its own. Wide chunks keep only the low byte of each 16-bit unit. Failures after the
 * sink's block exists go through Fail, so an owned block is released.
 */
#include "graphics/core/streams/string_stream.h"

#include <cstring>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_report.h"
#include "graphics/core/streams/stream_words.h"

namespace {

constexpr uint32_t kStringHint = 0x30002;
constexpr size_t kFirstAllocation = 256;

// Where the characters of one chunk go: the caller's buffer (cut at its
// capacity) or a block of ours that grows as the data really arrives, so
// that a length read from a file never sizes an allocation by itself.
struct TextSink {
    char* text;
    size_t capacity;  // characters and terminator that fit
    size_t count;     // characters stored
    bool owned;
    bool cut;
    bool ended;  // a terminator was seen

    // Characters after the first terminator are consumed but dropped. An owned block doubles when
    // only the terminator's slot is left: capacity 4 holding 3 characters grows to 8 before taking
    // a fourth. A caller's buffer instead marks the text as cut, and reading goes on.
    bool Put(char c) {
        if (ended) return true;
        if (c == '\0') {
            ended = true;
            return true;
        }
        if (count + 1 >= capacity) {
            if (!owned) {
                cut = true;
                return true;
            }
            size_t grown = capacity * 2;
            auto* block = static_cast<char*>(QfRealloc(text, grown, kStringHint | qfMEMHINTREALLOCATED));
            if (!block) {
                QfStreamReport(qfERRNOMEMORY, "Unable to grow the string");
                return false;
            }
            text = block;
            capacity = grown;
        }
        text[count++] = c;
        return true;
    }
};

// Frees only a block the sink allocated; the caller's buffer is left alone.
char* Fail(TextSink& sink) {
    if (sink.owned) QfFree(sink.text);
    return nullptr;
}

}  // namespace

uint32_t QfStringStreamGetSize(const char* text) {
    size_t length = text ? QfEngine->stringFunctions.length(text) : 0;
    // Length plus terminator, rounded up to a multiple of 4: 3 characters give 4, and 4 or 5
    // characters give 8.
    return static_cast<uint32_t>((length + 4) & ~static_cast<size_t>(3));
}

const char* QfStringStreamWrite(const char* text, QfStream* stream) {
    const char* written = text ? text : "";
    size_t length = QfEngine->stringFunctions.length(written);
    // Keeps length + 4, the largest the rounded body can reach, within 32 bits.
    if (length > UINT32_MAX - 4) {
        QfStreamReport(qfERRNAMETOOLONG, "Text too long for a string chunk");
        return nullptr;
    }
    uint32_t body = QfStringStreamGetSize(written);
    if (!QfStreamWriteChunkHeader(stream, qfCHUNKSTRING, body, qfENGINEVERSION, qfENGINEBUILD)) {
        return nullptr;
    }
    if (!QfStreamWrite(stream, written, length)) return nullptr;
    static const uint8_t zeros[4] = {};
    // body - length is 1 to 4 bytes, the terminator plus padding, all written as zeros.
    if (!QfStreamWrite(stream, zeros, body - length)) return nullptr;
    return written;
}

char* QfStringStreamRead(char* buffer, size_t capacity, QfStream* stream) {
    // A caller's buffer of capacity 0 has no room even for the terminator.
    if (buffer && capacity == 0) {
        QfStreamReport(qfERRBADARGUMENT, "String buffer without room");
        return nullptr;
    }
    uint32_t type;
    uint32_t length;
    uint32_t version;
    for (;;) {
        if (!QfStreamReadChunkHeader(stream, &type, &length, &version, nullptr)) return nullptr;
        // Each header, including those of skipped chunks, must carry a supported version.
        if (!QfChunkVersionSupported(version)) {
            QfStreamReport(qfERRCHUNKVERSION, "Chunk version not supported");
            return nullptr;
        }
        if (type == qfCHUNKSTRING || type == qfCHUNKUNICODESTRING) break;
        if (!QfStreamSkip(stream, length)) return nullptr;
    }

    TextSink sink{buffer, capacity, 0, buffer == nullptr, false, false};
    if (sink.owned) {
        // An owned block starts at length + 1 for short bodies, capped at 256. Length 20 allocates
        // 21, while length 1,000,000 allocates 256 and grows by doubling only as characters come.
        sink.capacity = length < kFirstAllocation ? length + 1 : kFirstAllocation;
        sink.text = static_cast<char*>(QfMalloc(sink.capacity, kStringHint));
        if (!sink.text) {
            QfStreamReport(qfERRNOMEMORY, "Unable to allocate the string");
            return nullptr;
        }
    }

    const bool wide = type == qfCHUNKUNICODESTRING;
    const size_t pieceBytes = wide ? 128 : 64;
    uint8_t piece[128];
    uint8_t pendingLow = 0;
    bool pending = false;  // a 16-bit unit split across pieces
    for (uint32_t left = length; left > 0;) {
        size_t n = left < pieceBytes ? left : pieceBytes;
        // A short read fails the whole string, even when a terminator has already been seen.
        if (QfStreamRead(stream, piece, n) != n) return Fail(sink);
        left -= static_cast<uint32_t>(n);
        for (size_t i = 0; i < n; ++i) {
            if (!wide) {
                if (!sink.Put(static_cast<char>(piece[i]))) return Fail(sink);
            } else if (pending) {
                // The low byte of each little-endian unit is the character.
                pending = false;
                if (!sink.Put(static_cast<char>(pendingLow))) return Fail(sink);
            } else {
                pendingLow = piece[i];
                pending = true;
            }
        }
    }
    // Put keeps count below capacity by growing or cutting, so this slot always exists, including
    // the single byte allocated for an empty body.
    sink.text[sink.count] = '\0';  // an unterminated body still ends here
    if (sink.cut) QfStreamReport(qfERRNAMETOOLONG, "String longer than its buffer");
    return sink.text;
}
