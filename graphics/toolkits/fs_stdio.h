// stdio-like file functions over the file-system manager. Every file of the
// graphics engine is opened through them.
#pragma once

#include "graphics/toolkits/file_system.h"

#include <cstddef>
#include <cstdint>

// Open-mode flags of a mode text ("rb", "w+", "ab", ...).
std::uint32_t QfFsModeFlags(const char* mode);

QfFsFile* QfFsFOpen(const char* path, const char* mode);
// Answers 0, or -1 when the file was not open.
int QfFsFClose(QfFsFile* file);
std::size_t QfFsFRead(void* buffer, std::size_t size, std::size_t count, QfFsFile* file);
std::size_t QfFsFWrite(const void* buffer, std::size_t size, std::size_t count, QfFsFile* file);
// Origin 0 start, 1 current, 2 end. Answers 0, or -1 for another origin or
// a refused move.
int QfFsFSeek(QfFsFile* file, std::int64_t offset, int origin);
char* QfFsFGets(char* buffer, int size, QfFsFile* file);
int QfFsFEof(QfFsFile* file);
int QfFsFExists(const char* path);
