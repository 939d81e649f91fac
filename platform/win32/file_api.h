// Win32 file calls of the platform stand-in, over POSIX files. Paths are
// mapped as platform/win32/path_mapping.h describes. Sharing modes are
// accepted and not enforced (Linux has no mandatory sharing); overlapped
// input and output is not served.
#pragma once

#include "platform/win32/last_error.h"
#include "platform/win32/win32_types.h"

using LPDWORD = DWORD*;
using PLONG = LONG*;

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// Access rights.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
// Sharing modes.
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
// Creation dispositions.
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
// Attributes.
#define FILE_ATTRIBUTE_READONLY 0x1u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
// Seek origins.
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define MAX_PATH 260

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);
// With a null high word the distance is a signed 32-bit value; with one, the
// two words form a signed 64-bit distance and the high word of the new
// position is written back.
DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh,
                     DWORD moveMethod);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
DWORD GetFileAttributesA(LPCSTR fileName);
BOOL CloseHandle(HANDLE object);

namespace qfwin32 {

// Test hook: called with the mapped path between CreateFileA's look at what
// the path names and its open, so a test can change the name exactly there
// (null: none, the default).
using FileOpenHook = void (*)(const char* path);
void FileSetOpenHook(FileOpenHook hook);

}  // namespace qfwin32
