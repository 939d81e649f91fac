#include "tools/tool_support/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "graphics/core/engine/error.h"

namespace qftool {

namespace fs = std::filesystem;

void Tell(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
}

int Fail(const char* program, const std::string& message) {
    Tell(program, message);
    return 1;
}

bool ReadFile(const char* program, const std::string& path, std::vector<std::uint8_t>* bytes) {
    std::error_code code;
    const fs::file_status status = fs::status(path, code);
    if (code || !fs::exists(status)) {
        Fail(program, path + ": " + (code ? code.message() : std::string("no such file")));
        return false;
    }
    if (fs::is_directory(status)) {
        Fail(program, path + ": is a folder, not a file");
        return false;
    }
    if (!fs::is_regular_file(status)) {
        Fail(program, path + ": not a plain file (a device or a pipe is not read)");
        return false;
    }
    const std::uintmax_t size = fs::file_size(path, code);
    if (code || size > kLargestInput) {
        Fail(program, path + ": " + (code ? code.message() : std::string("larger than a tool reads")));
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail(program, path + ": cannot be opened (" + std::strerror(errno) + ")");
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        Fail(program, path + ": read failed");
        return false;
    }
    return true;
}

bool ParseCount(const char* program, const char* what, const char* text, long least, long most, int* out) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    const bool whole = end != text && *end == '\0' && text[0] != '+' && text[0] != ' ';
    if (!whole || errno == ERANGE || value < least || value > most) {
        Fail(program, std::string(what) + " \"" + text + "\" is not a whole number from " + std::to_string(least) +
                          " to " + std::to_string(most));
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

bool MakeFolder(const char* program, const std::string& path) {
    std::error_code code;
    const fs::file_status status = fs::status(path, code);
    if (fs::exists(status) && !fs::is_directory(status)) {
        Fail(program, path + ": is a file, not a folder");
        return false;
    }
    fs::create_directories(path, code);
    if (code) {
        Fail(program, path + ": the folder cannot be made (" + code.message() + ")");
        return false;
    }
    return true;
}

bool WriteFile(const char* program, const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        Fail(program, path + ": cannot be written (" + std::strerror(errno) + ")");
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        Fail(program, path + ": write failed");
        return false;
    }
    return true;
}

std::string EngineFailure(const std::string& what) {
    QfError error{};
    QfErrorGet(&error);
    const char* reason = QfErrorReason();
    if (reason[0] != '\0') return what + ": " + reason;
    if (error.code == qfERRNONE) return what;
    char code[64];
    std::snprintf(code, sizeof code, " (engine error 0x%08X of plug-in 0x%X)", error.code,
                  static_cast<unsigned>(error.pluginId));
    return what + code;
}

int Run(const char* program, const std::function<int()>& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        return Fail(program, e.what());
    } catch (...) {
        return Fail(program, "stopped by an unknown failure");
    }
}

}  // namespace qftool
