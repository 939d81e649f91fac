// The calling thread's last error code and the error values the file
// stand-in reports through it.
#pragma once

#include "platform/win32/win32_types.h"

#define ERROR_SUCCESS 0u
#define NO_ERROR 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_GEN_FAILURE 31u
#define ERROR_HANDLE_EOF 38u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_INVALID_NAME 123u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u
// Here: the path names a pipe, a device or a socket, not a plain file.
#define ERROR_BAD_FILE_TYPE 222u
#define ERROR_DIRECTORY_NOT_SUPPORTED 336u

DWORD GetLastError();
void SetLastError(DWORD error);

// Translates a POSIX errno value into the matching error code above.
DWORD QfWin32ErrorFromErrno(int error);
