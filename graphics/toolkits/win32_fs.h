// The Win32 file system: files through the platform's CreateFileA family,
// with a fixed pool of file slots.
#pragma once

#include "graphics/toolkits/file_system.h"

constexpr int kQfWin32FsMaxFileName = 255;

// Makes a file system (not registered: the caller registers it). Null when a
// file system of that name is registered, when a registered one has the
// same root, when the manager is full or closed, when the name is empty or
// longer than 7 characters, or when memory runs out.
QfFileSystem* QfWin32FsCreate(int maxOpenFiles, const char* root, const char* name);
