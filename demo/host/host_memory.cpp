/*
 * Thin forwards from the AI engine's host slots to the graphics engine. Memory calls pass hint 0,
 * and file calls cast the AI's void* file back to QfFsFile.
 */
#include "demo/host/host_memory.h"

#include "graphics/core/memory/memory.h"
#include "graphics/toolkits/fs_stdio.h"

namespace {

// The AI engine's blocks carry no owner of the graphics engine.
constexpr uint32_t kAiMemoryHint = 0;

// The AI engine holds the file as void*; this turns it back into the QfFsFile that HostFileOpen
// returned.
QfFsFile* File(void* file) { return static_cast<QfFsFile*>(file); }

}  // namespace

void* HostMalloc(std::size_t size) { return QfMalloc(size, kAiMemoryHint); }
void* HostRealloc(void* pointer, std::size_t size) { return QfRealloc(pointer, size, kAiMemoryHint); }
void HostFree(void* pointer) { QfFree(pointer); }

void* HostFileOpen(const char* name, const char* mode) { return QfFsFOpen(name, mode); }
int HostFileClose(void* file) { return QfFsFClose(File(file)); }
int HostFileEof(void* file) { return QfFsFEof(File(file)); }
char* HostFileGets(char* buffer, int size, void* file) { return QfFsFGets(buffer, size, File(file)); }

std::size_t HostFileWrite(const void* buffer, std::size_t size, std::size_t count, void* file) {
    return QfFsFWrite(buffer, size, count, File(file));
}

std::size_t HostFileRead(void* buffer, std::size_t size, std::size_t count, void* file) {
    return QfFsFRead(buffer, size, count, File(file));
}

// Offset and origin go to QfFsFSeek unchanged.
int HostFileSeek(void* file, long offset, int origin) { return QfFsFSeek(File(file), offset, origin); }
