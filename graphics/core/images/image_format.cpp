// The registry of image file formats, the search path and reading by name.
#include "graphics/core/images/image_format.h"

#include <climits>
#include <initializer_list>

#include "graphics/core/engine/error.h"
#include "graphics/core/images/image.h"
#include "graphics/core/images/image_module.h"
#include "graphics/core/memory/memory.h"
#include "graphics/toolkits/fs_stdio.h"

namespace {

const QfStringFunctions& Strings() { return QfEngine->stringFunctions; }

// Builds "." + at most 18 characters of the extension, lower-cased.
void MakeKey(char* key, const char* extension) {
    key[0] = '.';
    // The key array has 20 bytes: the full stop, up to qfIMAGEFORMATEXTENSIONLENGTH (18)
    // characters and the terminator written below at index 19, whatever the extension's length.
    Strings().copyBounded(key + 1, extension, qfIMAGEFORMATEXTENSIONLENGTH);
    key[1 + qfIMAGEFORMATEXTENSIONLENGTH] = '\0';
    // Lower-casing makes "BMP" and "bmp" produce the same key, so both find one registry entry.
    Strings().toLower(key);
}

// The text from the last full stop of the name's last component, or null.
const char* FindExtension(const char* name) {
    const char* part = name;
    // Colon, forward slash and backslash are stripped in turn, so a full stop in a directory name
    // is never taken: "maps.v2/sky" gives null, and "c:tex\\sky.Bmp" gives ".Bmp".
    if (const char* colon = Strings().findLast(part, ':')) part = colon + 1;
    if (const char* slash = Strings().findLast(part, '/')) part = slash + 1;
    if (const char* backslash = Strings().findLast(part, '\\')) part = backslash + 1;
    // The result points into the name itself and includes the full stop, as the stored forms do.
    return Strings().findLast(part, '.');
}

// Answers true to stop the search.
using CandidateCallback = bool (*)(char* candidate, size_t length, void* data);

// Grows a module text buffer to hold needed bytes; false (0x80000013
// recorded) when it cannot, the buffer unchanged.
bool Grow(char** buffer, int32_t* capacity, size_t needed, uint32_t hint) {
    if (needed <= static_cast<size_t>(*capacity)) return true;
    // Capacity is kept in an int32_t, so sizes past INT32_MAX are refused before reallocating. On
    // either failure the old buffer and capacity stay valid.
    void* grown = needed > INT32_MAX ? nullptr : QfRealloc(*buffer, needed, hint);
    if (!grown) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "No room for %zu characters of image path", needed));
        return false;
    }
    *buffer = static_cast<char*>(grown);
    *capacity = static_cast<int32_t>(needed);
    return true;
}

// Writes entry then name into the module scratch buffer and reserves spare bytes after the name
// for a suffix the callback may append. The candidate points into that buffer, so it holds only
// until the next call grows it.
bool BuildCandidate(const char* entry, size_t entryLength, const char* name, size_t spare,
                    char** candidate, size_t* length) {
    QfImageModule* module = QfImageModuleData();
    const size_t nameLength = Strings().length(name);
    if (!Grow(&module->scratch, &module->scratchCapacity, entryLength + nameLength + spare + 1, qfIMAGESCRATCHHINT)) {
        return false;
    }
    char* scratch = module->scratch;
    // The entry is not terminated inside the path, so exactly entryLength bytes are copied before
    // the name and its terminator are appended.
    for (size_t i = 0; i < entryLength; ++i) scratch[i] = entry[i];
    Strings().copy(scratch + entryLength, name);
    *candidate = scratch;
    *length = entryLength + nameLength;
    return true;
}

// Calls back with each candidate for the name: the name alone when it is
// absolute or the path is empty, else each path entry followed by the name.
// Answers false when a candidate could not be built.
bool SearchPath(const char* name, size_t spare, CandidateCallback callback, void* data) {
    const char* path = QfImageModuleData()->path;
    char* candidate = nullptr;
    size_t length = 0;
    // With nothing to prefix, the only candidate is the name as given, and the callback's answer
    // does not matter.
    if (QfPathIsAbsolute(name) || path[0] == '\0') {
        if (!BuildCandidate("", 0, name, spare, &candidate, &length)) return false;
        callback(candidate, length, data);
        return true;
    }
    const char* entry = path;
    // With path "img/;tex/" and name "a.bmp", the candidates are "img/a.bmp" and then "tex/a.bmp".
    // An empty entry, as in "img/;;", tries the bare name.
    for (;;) {
        const char* end = Strings().findFirst(entry, ';');
        const size_t entryLength = end ? static_cast<size_t>(end - entry) : Strings().length(entry);
        // The entry is copied out of the path before the callback runs.
        if (!BuildCandidate(entry, entryLength, name, spare, &candidate, &length)) return false;
        // Stops at the first candidate the callback accepts, or after the last entry (no ';'
        // follows it). Either way the search itself succeeded, and the callback's data tells
        // whether anything was found.
        if (callback(candidate, length, data) || !end) return true;
        entry = end + 1;
    }
}

struct ReadSearch {
    QfImageFileReader reader;
    QfImage* image;
};

// A missing file, or a reader that answers null, lets the search go on to the next entry. image is
// overwritten on each attempt, so it stays null when every candidate fails.
bool TryRead(char* candidate, size_t, void* data) {
    auto* search = static_cast<ReadSearch*>(data);
    if (!QfFsFExists(candidate)) return false;
    search->image = search->reader(candidate);
    return search->image != nullptr;
}

struct ProbeSearch {
    const char* found;
};

// Appends each registered form to the candidate in list order (newest format first, lower form
// before upper) and stops at the first file that exists. The 20 spare bytes hold any form of at
// most 19 characters plus its terminator.
bool TryForms(char* candidate, size_t length, void* data) {
    auto* probe = static_cast<ProbeSearch*>(data);
    for (QfImageFormat* format = QfImageModuleData()->formats; format; format = format->next) {
        for (const char* form : {format->lowerForm, format->upperForm}) {
            Strings().copy(candidate + length, form);
            if (QfFsFExists(candidate)) {
                probe->found = form;
                // Cutting the candidate back to the bare name lets the next entry reuse the
                // buffer. found points into the format entry, so it lives as long as that entry
                // does.
                candidate[length] = '\0';
                return true;
            }
        }
    }
    candidate[length] = '\0';
    return false;
}

}  // namespace

int32_t QfPathIsAbsolute(const char* name) {
    const char first = name[0];
    const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    // The second character is read only when the first is a letter, so an empty name is never read
    // past its terminator.
    if (letter && name[1] == ':') return 1;
    return first == '\\' || first == '/' ? 1 : 0;
}

int32_t QfPathStaysInside(const char* name) {
    // A name is checked before the engine starts too (a configuration's), so
    // it needs none of the engine's string functions.
    if (QfPathIsAbsolute(name)) return 0;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == ':') return 0;
    }
    // Splits on both separators and refuses only a component that is exactly "..". So "a/..b" and
    // "..." pass, while "a/../b" and "..\\x" fail. An empty name answers 1.
    const char* part = name;
    for (;;) {
        const char* end = part;
        while (*end != '\0' && *end != '/' && *end != '\\') ++end;
        if (end - part == 2 && part[0] == '.' && part[1] == '.') return 0;
        if (*end == '\0') return 1;
        part = end + 1;
    }
}

int32_t QfImageRegisterFileFormat(const char* extension, QfImageFileReader reader,
                                  QfImageFileWriter writer) {
    QfImageModule* module = QfImageModuleData();
    char key[20];
    MakeKey(key, extension);
    QfImageFormat* entry = module->formats;
    while (entry && Strings().compare(entry->lowerForm, key) != 0) entry = entry->next;
    if (!entry) {
        entry = static_cast<QfImageFormat*>(QfFreeListEntryAlloc(module->formatFreeList, qfIMAGEFORMATHINT));
        if (!entry) return 0;
        Strings().copy(entry->lowerForm, key);
        MakeKey(entry->upperForm, extension);
        Strings().toUpper(entry->upperForm);
        entry->reader = nullptr;
        entry->writer = nullptr;
        // New entries go to the head of the list, so TryForms tries the most recently registered
        // format first.
        entry->next = module->formats;
        module->formats = entry;
    }
    if (reader) entry->reader = reader;
    if (writer) entry->writer = writer;
    return 1;
}

const char* QfImageSetPath(const char* path) {
    QfImageModule* module = QfImageModuleData();
    // The length plus the terminator must fit. The buffer only grows, so a shorter path reuses it.
    if (!Grow(&module->path, &module->pathCapacity, Strings().length(path) + 1, qfIMAGEPATHHINT)) return nullptr;
    Strings().copy(module->path, path);
    // On success the caller's own pointer is answered, not the module copy.
    return path;
}

QfImage* QfImageRead(const char* name) {
    const char* extension = FindExtension(name);
    if (!extension) return nullptr;
    QfImageFormat* format = QfImageModuleData()->formats;
    // The extension must equal a stored form exactly, so it has to be entirely lower or entirely
    // upper case; ".Bmp" matches no format.
    while (format && Strings().compare(format->lowerForm, extension) != 0 &&
           Strings().compare(format->upperForm, extension) != 0) {
        format = format->next;
    }
    // A format without a reader ends the read before any file is checked.
    if (!format || !format->reader) return nullptr;
    ReadSearch search{format->reader, nullptr};
    // SearchPath answers false only when a candidate could not be built. A search that finds
    // nothing still succeeds, with search.image null.
    if (!SearchPath(name, 5, TryRead, &search)) return nullptr;
    return search.image;
}

QfImage* QfImageReadMasked(const char* name, const char* maskName) {
    // The mask is read only after the image exists, and each failure path destroys what was
    // already made.
    QfImage* image = QfImageRead(name);
    if (!image) return nullptr;
    if (!maskName || maskName[0] == '\0') return image;
    QfImage* mask = QfImageRead(maskName);
    if (!mask) {
        QfImageDestroy(image);
        return nullptr;
    }
    // The mask's alpha is rebuilt from its intensity before it is applied. The mask is destroyed
    // whether or not applying succeeds, and on success the image pointer read first is answered.
    QfImageAlphaFromIntensity(mask);
    QfImage* masked = QfImageApplyMask(image, mask);
    QfImageDestroy(mask);
    if (!masked) {
        QfImageDestroy(image);
        return nullptr;
    }
    return image;
}

// Asks for 20 spare bytes so TryForms can append any form after the name.
const char* QfImageFindFileExtension(const char* name) {
    ProbeSearch probe{nullptr};
    if (!SearchPath(name, 20, TryForms, &probe)) return nullptr;
    return probe.found;
}
