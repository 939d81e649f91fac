#pragma once
// graphics/core/images/ holds picture records, formats, resampling, palettes
// and their chunks.
//
// Image file formats keyed by file extension, the image search path, and
// reading images by name through them.
#include <cstdint>

struct QfImage;

using QfImageFileReader = QfImage* (*)(const char* path);
using QfImageFileWriter = QfImage* (*)(QfImage* image, const char* path);

constexpr int32_t qfIMAGEFORMATEXTENSIONLENGTH = 18;  // characters kept after the full stop

struct QfImageFormat {
    char lowerForm[20];  // "." + at most 18 characters, lower-cased
    char upperForm[20];  // the same, upper-cased
    QfImageFileReader reader;
    QfImageFileWriter writer;  // kept with the entry; nothing here calls it
    QfImageFormat* next;
};

// Registers or updates the entry of an extension given without its full
// stop ("bmp"); null callbacks keep the entry's old ones. Answers 1, or 0
// when no entry could be allocated.
int32_t QfImageRegisterFileFormat(const char* extension, QfImageFileReader reader,
                                  QfImageFileWriter writer);

// Copies the ';'-separated search path. Entries are plain prefixes (they
// carry their own trailing separator). Null with 0x80000013 when the buffer
// cannot grow (the old path stays).
const char* QfImageSetPath(const char* path);

// Reads an image through the format of its extension, trying each candidate
// on the search path. Null when nothing could be read (no error of its own).
// Candidates are built in one module buffer: a reader must not itself read
// an image or probe extensions.
QfImage* QfImageRead(const char* name);
// The image with the alpha of the mask's intensity; no mask name (null or
// empty) reads the image alone.
QfImage* QfImageReadMasked(const char* name, const char* maskName);
// The lower or upper form (".bmp") of the first format under which the name
// exists on the search path, or null.
const char* QfImageFindFileExtension(const char* name);

// 1 when the name starts with a letter and a colon, a backslash or (on this
// system) a forward slash.
int32_t QfPathIsAbsolute(const char* name);
// 1 when a name read from a file can only resolve inside the search path:
// not absolute, no drive or other colon, no ".." component (either slash).
// Like QfPathIsAbsolute it needs no engine: it may run before the start.
int32_t QfPathStaysInside(const char* name);
