// The process around the program: its command line, its exit, the current
// directory and the drives. Tests set the command line and the drives, and
// replace the exit by a hook so that an exit from deep inside the program
// can be observed.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win32_types.h"

#define DRIVE_UNKNOWN 0u
#define DRIVE_NO_ROOT_DIR 1u
#define DRIVE_REMOVABLE 2u
#define DRIVE_FIXED 3u
#define DRIVE_REMOTE 4u
#define DRIVE_CDROM 5u
#define DRIVE_RAMDISK 6u

// The whole command line, program name first.
LPSTR GetCommandLineA();
// Ends the process: runs the exit clean-up when one is set, then the exit
// hook when one is set (the hook must not return: it throws or jumps), else
// the C library's exit.
[[noreturn]] void ExitProcess(UINT exitCode);
// Copies the current directory (without a trailing separator) and answers
// its length; with too small a buffer, answers the size needed (length + 1)
// and copies nothing; 0 on failure.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
// Bit 0 drive A, bit 1 drive B, ...
DWORD GetLogicalDrives();
UINT GetDriveTypeA(LPCSTR rootPath);
// Upper-cases the text in place and answers it.
LPSTR CharUpperA(LPSTR text);
// Opening a document with its program: recorded, never run; answers a value
// above 32 (success).
HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                        LPCSTR directory, INT showCommand);

namespace qfwin32 {

// Builds the command line from the program's arguments, quoting those that
// hold blanks (or are empty).
void CommandLineSetFromArguments(int argc, const char* const* argv);
void CommandLineSet(const std::string& commandLine);

using ExitHook = void (*)(UINT exitCode);
void ProcessExitSetHook(ExitHook hook);
// What the program releases when it ends from deep inside (null: nothing);
// run once by ExitProcess.
using ExitCleanup = void (*)();
void ProcessSetExitCleanup(ExitCleanup cleanup);

// A fixed current-directory text in place of the real one (empty: the real
// working directory again).
void CurrentDirectoryOverride(const std::string& directory);
// Drives reported by GetLogicalDrives and their types (none by default).
void DriveSet(char letter, UINT type);
void DrivesClear();
struct ShellExecuteRecord {
    std::string operation;
    std::string file;
    INT showCommand;
};
const std::vector<ShellExecuteRecord>& ShellExecutes();

// Everything back to the defaults.
void ProcessReset();

}  // namespace qfwin32
