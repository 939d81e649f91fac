/*
 * Keeps a separate last error code for each thread behind GetLastError and SetLastError, and
 * translates POSIX errno values into the Win32 error codes that last_error.h defines.
 */
#include "platform/win32/last_error.h"

#include <cerrno>

namespace {
// Each thread has its own last error, as callers expect.
thread_local DWORD tLastError = ERROR_SUCCESS;
}  // namespace

DWORD GetLastError() { return tLastError; }

void SetLastError(DWORD error) { tLastError = error; }

// Several errno values share one code: EACCES, EPERM, EISDIR and EROFS all give
// ERROR_ACCESS_DENIED. Zero gives ERROR_SUCCESS, and any unlisted value gives ERROR_GEN_FAILURE.
DWORD QfWin32ErrorFromErrno(int error) {
    switch (error) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_FILE_EXISTS;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case EBADF: return ERROR_INVALID_HANDLE;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EINVAL:
        case EFBIG:
        case EOVERFLOW: return ERROR_INVALID_PARAMETER;
        default: return ERROR_GEN_FAILURE;
    }
}
