// Turns paths written for Windows into Linux paths.
//
// - '\' and '/' both separate components.
// - A leading drive letter and colon ("C:") stands for the directory the
//   stand-in gives that drive (its root). Drive C is the current drive and
//   maps to "/" unless set otherwise; other drives have no root until one is
//   given, through QfWin32SetDriveRoot or the environment variable
//   QF_DRIVE_<letter> (QF_DRIVE_D=/mnt/data). "C:\x" is x below the drive's
//   root; "C:x" (no separator after the colon) is x relative to the drive's
//   current directory: for the current drive the working directory when it
//   lies inside the drive's root (else the root itself), the root for the
//   others. A path that begins with a separator is below the current
//   drive's root; a relative path ("x", "..\\x") is relative to the current
//   drive's current directory.
// - Components are read as Windows reads them: trailing dots and spaces are
//   dropped, "." is nothing, ".." takes the previous component away and never
//   climbs above the drive's root, in every form: extra ones are dropped (a
//   path relative to the working directory keeps the leading ".." that stay
//   inside the root, so it stays relative).
// - When the path does not exist as written, each component is looked up in
//   its directory ignoring case; the first component that does not exist at
//   all, and everything after it, stay as written (so new files can be
//   created under an existing directory written in another case).
#pragma once

#include "platform/win32/win32_types.h"

#include <string>

// Sets (or, with a null or empty directory, removes) the root of a drive.
// Answers FALSE for a character that is not a letter.
BOOL QfWin32SetDriveRoot(char letter, const char* directory);

// The root of a drive, or an empty text when the drive has none.
std::string QfWin32GetDriveRoot(char letter);

// The current drive's letter (upper case).
char QfWin32GetCurrentDrive();

// Maps a Windows path to the Linux path to use. Answers ERROR_SUCCESS, or
// ERROR_INVALID_NAME for an empty or null path and ERROR_PATH_NOT_FOUND for
// a drive without a root.
DWORD QfWin32MapPath(const char* path, std::string* linuxPath);
