/*
 * Keeps the command line, the exit clean-up and hook, a current-directory override, the drive
 * table and the recorded ShellExecuteA calls in one state object made on first use. The qfwin32
 * functions set this state and the Win32 calls read it. ProcessReset restores every field except
 * the command-line buffer, which GetCommandLineA rebuilds on each call anyway.
 */
#include "platform/win32/process.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

struct ProcessState {
    std::string commandLine = "program";
    std::vector<char> commandLineBuffer;
    qfwin32::ExitHook exitHook = nullptr;
    qfwin32::ExitCleanup exitCleanup = nullptr;
    std::string directory;  // empty: the real working directory
    // Keys are only upper-case 'A' to 'Z', as DriveSet ensures, so the shift in GetLogicalDrives
    // stays within bits 0 to 25.
    std::map<char, UINT> drives;
    std::vector<qfwin32::ShellExecuteRecord> shellExecutes;
};

ProcessState& State() {
    static ProcessState state;
    return state;
}

}  // namespace

LPSTR GetCommandLineA() {
    ProcessState& s = State();
    // Rebuilt on each call, so the answer always shows the latest command line; the returned text
    // lives in this buffer, and the next call rewrites it.
    s.commandLineBuffer.assign(s.commandLine.begin(), s.commandLine.end());
    s.commandLineBuffer.push_back('\0');
    return s.commandLineBuffer.data();
}

void ExitProcess(UINT exitCode) {
    qfwin32::ExitCleanup cleanup = State().exitCleanup;
    // Cleared before it runs, so a clean-up that itself ends the process is not run a second time.
    State().exitCleanup = nullptr;
    if (cleanup != nullptr) cleanup();
    if (State().exitHook != nullptr) State().exitHook(exitCode);
    std::exit(static_cast<int>(exitCode));
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    std::string directory = State().directory;
    if (directory.empty()) {
        std::vector<char> path(4096);
        if (getcwd(path.data(), path.size()) == nullptr) return 0;
        directory = path.data();
    }
    const DWORD length = static_cast<DWORD>(directory.size());
    // For "/home" (length 5), size 5 or a null buffer answers 6 and copies nothing; size 6 copies
    // the five characters and the terminator and answers 5.
    if (buffer == nullptr || size <= length) return length + 1;
    std::memcpy(buffer, directory.c_str(), directory.size() + 1);
    return length;
}

DWORD GetLogicalDrives() {
    DWORD mask = 0;
    for (const auto& [letter, type] : State().drives) mask |= 1u << (letter - 'A');
    return mask;
}

UINT GetDriveTypeA(LPCSTR rootPath) {
    // Only the exact form letter, colon, backslash is accepted: "c:\" is read as drive C, while
    // "C:" or "C:\x" answer DRIVE_NO_ROOT_DIR.
    if (rootPath == nullptr || !std::isalpha(static_cast<unsigned char>(rootPath[0])) ||
        rootPath[1] != ':' || rootPath[2] != '\\' || rootPath[3] != '\0') {
        return DRIVE_NO_ROOT_DIR;
    }
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rootPath[0])));
    auto it = State().drives.find(letter);
    return it == State().drives.end() ? DRIVE_NO_ROOT_DIR : it->second;
}

LPSTR CharUpperA(LPSTR text) {
    if (text == nullptr) return nullptr;
    for (char* c = text; *c != '\0'; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return text;
}

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR, LPCSTR, INT showCommand) {
    State().shellExecutes.push_back(qfwin32::ShellExecuteRecord{
        operation != nullptr ? operation : "", file != nullptr ? file : "", showCommand});
    return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(33));
}

namespace qfwin32 {

const std::vector<ShellExecuteRecord>& ShellExecutes() { return State().shellExecutes; }

void CommandLineSetFromArguments(int argc, const char* const* argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        const std::string word = argv[i] != nullptr ? argv[i] : "";
        if (i > 0) line += ' ';
        // For the arguments prog, a b and an empty one, the line becomes prog "a b" "". Quotes
        // inside a word are copied unchanged.
        if (word.empty() || word.find_first_of(" \t") != std::string::npos) line += '"' + word + '"';
        else line += word;
    }
    State().commandLine = line;
}

void CommandLineSet(const std::string& commandLine) { State().commandLine = commandLine; }

void ProcessExitSetHook(ExitHook hook) { State().exitHook = hook; }

void ProcessSetExitCleanup(ExitCleanup cleanup) { State().exitCleanup = cleanup; }

void CurrentDirectoryOverride(const std::string& directory) { State().directory = directory; }

void DriveSet(char letter, UINT type) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (letter >= 'A' && letter <= 'Z') State().drives[letter] = type;
}

void DrivesClear() { State().drives.clear(); }

void ProcessReset() {
    ProcessState& s = State();
    s.commandLine = "program";
    s.exitHook = nullptr;
    s.exitCleanup = nullptr;
    s.directory.clear();
    s.drives.clear();
    s.shellExecutes.clear();
}

}  // namespace qfwin32
