// The file-system manager: the registered file systems, the default one,
// and the lock that guards taking and releasing file slots.
#pragma once

#include "graphics/toolkits/file_system.h"

#include "platform/win32/win32_types.h"

int QfFsManagerOpen(int maxFileSystems);
void QfFsManagerClose();
int QfFsManagerRegister(QfFileSystem* fileSystem);
QfFileSystem* QfFsManagerFindByName(const char* name);
int QfFsManagerIsNameInUse(const char* name);
QfFileSystem* QfFsManagerFindByRoot(const char* root);
void QfFsManagerSetDefault(QfFileSystem* fileSystem);
QfFileSystem* QfFsManagerGetDefault();
QfFsFile* QfFsManagerOpenFile(QfFileSystem* fileSystem, const char* path, std::uint32_t flags,
                              QfFsCompletionCallback callback, void* callbackData);

// The file system a path opens on: the first whose root equals (ignoring
// case) the text of the path up to and including one of its colons, tried
// from the left; else the default. Null when none serves it.
QfFileSystem* QfFsManagerRoute(const char* path);

// Helpers for file systems.
int QfFsManagerIsOpen();
int QfFsManagerIsFull();
void QfFsManagerSetLastOsError(DWORD error);
DWORD QfFsManagerGetLastOsError();
// Why a file did not open, in words, for an operating-system error a file
// system reported ("no such file", "it is a folder, not a file", ...).
const char* QfFsManagerOsErrorText(DWORD error);
// Marks a slot free under the manager's lock and runs the close operation.
// Answers 0, or -1 when the slot was not open.
int QfFsManagerCloseFile(QfFsFile* file);
