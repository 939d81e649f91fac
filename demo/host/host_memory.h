// The AI engine's memory and files, served by the graphics engine: memory
// through the engine's memory functions (hint 0), files through the engine's
// file-system functions, so AI files open through the same named file
// systems, path mapping and case folding as every other file of the game.
#pragma once

#include <cstddef>

void* HostMalloc(std::size_t size);
void* HostRealloc(void* pointer, std::size_t size);
void HostFree(void* pointer);

void* HostFileOpen(const char* name, const char* mode);
int HostFileClose(void* file);
int HostFileEof(void* file);
char* HostFileGets(char* buffer, int size, void* file);
std::size_t HostFileWrite(const void* buffer, std::size_t size, std::size_t count, void* file);
std::size_t HostFileRead(void* buffer, std::size_t size, std::size_t count, void* file);
// Origin 0 start, 1 current, 2 end.
int HostFileSeek(void* file, long offset, int origin);
