// The extension chunk of an object: one sub-chunk per plug-in with data, the
// sub-chunk type being the plug-in id.
#include <climits>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_report.h"

namespace {

struct SubChunk {
    uint32_t type;
    uint32_t length;
};

// Reads the next sub-chunk header inside a body with *remaining bytes left.
// Refuses a header or a length that would pass the end of the body.
bool ReadSubChunk(QfStream* stream, uint64_t* remaining, SubChunk* sub) {
    if (*remaining < qfCHUNKHEADERSIZE) {
        QfStreamReport(qfERRSTREAMREAD, "Extension data ends inside a sub-chunk header");
        return false;
    }
    if (!QfStreamReadChunkHeader(stream, &sub->type, &sub->length, nullptr, nullptr)) return false;
    *remaining -= qfCHUNKHEADERSIZE;
    if (sub->length > *remaining) {
        QfStreamReport(qfERRSTREAMREAD, "Extension sub-chunk runs past the extension chunk");
        return false;
    }
    // The extension chunk's own length may lie: a plug-in sizes its reading
    // by the sub-chunk's, so that must be in the stream.
    if (!QfStreamHolds(stream, 1, sub->length)) {
        QfStreamReport(qfERRSTREAMREAD, "Extension sub-chunk runs past the stream's end");
        return false;
    }
    *remaining -= sub->length;
    return true;
}

// Finds the extension chunk without testing its version.
bool FindExtensionChunk(QfStream* stream, uint32_t* length) {
    for (;;) {
        uint32_t type;
        if (!QfStreamReadChunkHeader(stream, &type, length, nullptr, nullptr)) return false;
        if (type == qfCHUNKEXTENSION) return true;
        if (!QfStreamSkip(stream, *length)) return false;
    }
}

}  // namespace

QfPluginRegistry* QfPluginRegistryReadExtensions(QfPluginRegistry* registry, QfStream* stream,
                                                 void* object) {
    uint32_t length;
    if (!QfStreamFindChunk(stream, qfCHUNKEXTENSION, &length, nullptr)) return nullptr;
    uint64_t remaining = length;
    while (remaining > 0) {
        SubChunk sub;
        if (!ReadSubChunk(stream, &remaining, &sub)) return nullptr;
        QfPluginEntry* entry = QfPluginRegistryFindEntry(registry, static_cast<int32_t>(sub.type));
        if (!entry || !entry->streamRead) {
            // Passed over, but not in silence: a flipped byte in a plug-in id
            // would otherwise drop its data (a sector's collision tree) unseen.
            QfErrorWarn(qfPLUGINCORE, QfErrorMakeCode(qfERRSTREAMREAD, "extension 0x%x of %u bytes not read: no plug-in reads it",
                                                      sub.type, sub.length));
            if (!QfStreamSkip(stream, sub.length)) return nullptr;
            continue;
        }
        if (sub.length > INT32_MAX) {
            QfStreamReport(qfERRSTREAMREAD, "Extension sub-chunk too long");
            return nullptr;
        }
        const uint64_t start = stream->offset;
        if (!entry->streamRead(stream, static_cast<int32_t>(sub.length), object, entry->offset,
                               entry->size)) {
            QfErrorAddContext("extension 0x%x", sub.type);
            return nullptr;
        }
        // Whatever the callback consumed, go on at the sub-chunk's end.
        const uint64_t used = stream->offset - start;
        if (used < sub.length) {
            if (!QfStreamSkip(stream, static_cast<size_t>(sub.length - used))) return nullptr;
        } else if (used > sub.length) {
            if (!QfStreamRewind(stream, static_cast<size_t>(used - sub.length))) return nullptr;
        }
    }
    for (QfPluginEntry* entry = registry->first; entry; entry = entry->next) {
        if (entry->postRead && !entry->postRead(object, entry->offset, entry->size)) return nullptr;
    }
    return registry;
}

QfPluginRegistry* QfPluginRegistryWriteExtensions(QfPluginRegistry* registry, QfStream* stream,
                                                  const void* object) {
    const int32_t body = QfPluginRegistryGetExtensionsSize(registry, object);
    if (body < 0) {
        QfStreamReport(qfERRSTREAMWRITE, "Extension data too large");
        return nullptr;
    }
    if (!QfStreamWriteChunkHeader(stream, qfCHUNKEXTENSION, static_cast<uint32_t>(body),
                                  qfENGINEVERSION, qfENGINEBUILD)) {
        return nullptr;
    }
    const uint64_t bodyStart = stream->offset;
    for (QfPluginEntry* entry = registry->first; entry; entry = entry->next) {
        if (!entry->streamSize || !entry->streamWrite) continue;
        const int32_t size = entry->streamSize(object, entry->offset, entry->size);
        if (size <= 0) continue;
        if (!QfStreamWriteChunkHeader(stream, static_cast<uint32_t>(entry->pluginId),
                                      static_cast<uint32_t>(size), qfENGINEVERSION, qfENGINEBUILD)) {
            return nullptr;
        }
        const uint64_t start = stream->offset;
        if (!entry->streamWrite(stream, size, object, entry->offset, entry->size)) return nullptr;
        // A callback that writes other than it announced would corrupt
        // everything after it.
        if (stream->offset - start != static_cast<uint64_t>(size)) {
            QfStreamReport(qfERRSTREAMWRITE, "Extension data does not match its announced size");
            return nullptr;
        }
    }
    if (stream->offset - bodyStart != static_cast<uint64_t>(body)) {
        QfStreamReport(qfERRSTREAMWRITE, "Extension data does not match its announced size");
        return nullptr;
    }
    return registry;
}

QfPluginRegistry* QfPluginRegistrySkipExtensions(QfPluginRegistry* registry, QfStream* stream) {
    uint32_t length;
    if (!FindExtensionChunk(stream, &length)) return nullptr;
    uint64_t remaining = length;
    while (remaining > 0) {
        SubChunk sub;
        if (!ReadSubChunk(stream, &remaining, &sub)) return nullptr;
        if (!QfStreamSkip(stream, sub.length)) return nullptr;
    }
    return registry;
}
