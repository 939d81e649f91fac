/*
 * Implements the tools' command-line support. Every failure goes through Fail, which prints
 * through Tell and returns 1. Reading a file always checks it first with CheckPlainFile (that it
 * exists, is a plain file and is not over the size bound) and only then opens it in ReadBounded,
 * which serves both byte and text reads. Run wraps a tool's body so that an exception ends as a
 * message and status 1, not an abort.
 */
#include "tools/tool_support/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace qftool {

namespace fs = std::filesystem;

std::optional<int> AnswerOptions(const char* program, int argc, char** argv, const char* usage,
                                 std::initializer_list<const char*> options) {
    for (int a = 1; a < argc; ++a) {
        const char* word = argv[a];
        // Words without a leading '-' are operands such as paths and are left to the tool; a lone
        // "-" counts as an unknown option.
        if (word[0] != '-') continue;
        bool own = false;
        // A word matching one of the tool's own options is skipped, so it is never taken for an
        // unknown one.
        for (const char* option : options) own = own || std::strcmp(word, option) == 0;
        if (own) continue;
        if (std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        std::fprintf(stderr, "%s: unknown option %s\n%s", program, word, usage);
        return 2;
    }
    return std::nullopt;
}

void Tell(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
}

int Fail(const char* program, const std::string& message) {
    Tell(program, message);
    return 1;
}

namespace {

// The size of the plain file of at most largest bytes; false after saying
// why.
bool CheckPlainFile(const char* program, const std::string& path, std::uintmax_t largest, std::uintmax_t* size) {
    std::error_code code;
    const fs::file_status status = fs::status(path, code);
    // An error from the status call and a missing path both stop here, with the system's message
    // when there is one.
    if (code || !fs::exists(status)) {
        Fail(program, path + ": " + (code ? code.message() : std::string("no such file")));
        return false;
    }
    if (fs::is_directory(status)) {
        Fail(program, path + ": is a folder, not a file");
        return false;
    }
    // Anything that is neither a folder nor a regular file (a device, a pipe, a socket) is refused
    // before it can be opened and block.
    if (!fs::is_regular_file(status)) {
        Fail(program, path + ": not a plain file (a device or a pipe is not read)");
        return false;
    }
    *size = fs::file_size(path, code);
    // A size over the bound is reported with both numbers, for example "2147483648 bytes, at most
    // 1073741824".
    if (code || *size > largest) {
        Fail(program, path + ": " + (code ? code.message()
                                          : "larger than a tool reads (" + std::to_string(*size) + " bytes, at most " +
                                                std::to_string(largest) + ")"));
        return false;
    }
    return true;
}

// Reads the plain file of at most largest bytes into *out (a byte vector or
// a text).
template <typename Bytes>
bool ReadBounded(const char* program, const std::string& path, Bytes* out, std::uintmax_t largest) {
    std::uintmax_t size = 0;
    if (!CheckPlainFile(program, path, largest, &size)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail(program, path + ": cannot be opened (" + std::strerror(errno) + ")");
        return false;
    }
    // The size found above is what is read: a file that grows meanwhile is
    // not followed past the bound.
    out->clear();
    // The buffer is sized to the checked size, and that many bytes are requested.
    out->resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(size));
    const auto got = static_cast<std::size_t>(in.gcount());
    // A file that shrank after the check gives a short count and fails here.
    if (in.bad() || got != out->size()) {
        Fail(program, path + ": read failed");
        return false;
    }
    return true;
}

}  // namespace

bool CheckInputFile(const char* program, const std::string& path, std::uintmax_t largest) {
    std::uintmax_t size = 0;
    return CheckPlainFile(program, path, largest, &size);
}

bool ReadFile(const char* program, const std::string& path, std::vector<std::uint8_t>* bytes,
              std::uintmax_t largest) {
    return ReadBounded(program, path, bytes, largest);
}

bool ReadText(const char* program, const std::string& path, std::string* text, std::uintmax_t largest) {
    return ReadBounded(program, path, text, largest);
}

bool ParseCount(const char* program, const char* what, const char* text, long least, long most, int* out) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The number must consume at least one character and reach the end of the text; a leading '+'
    // or space is refused even though strtol would accept it. For example, "12x" stops at 'x' and
    // fails.
    const bool whole = end != text && *end == '\0' && text[0] != '+' && text[0] != ' ';
    // ERANGE catches values beyond a long; values inside a long but outside [least, most] fail the
    // bound checks, so "-5" with least 0 is rejected.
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
    // A status error is not reported here; create_directories reports any real problem.
    const fs::file_status status = fs::status(path, code);
    if (fs::exists(status) && !fs::is_directory(status)) {
        Fail(program, path + ": is a file, not a folder");
        return false;
    }
    // An existing folder is not an error.
    fs::create_directories(path, code);
    if (code) {
        Fail(program, path + ": the folder cannot be made (" + code.message() + ")");
        return false;
    }
    return true;
}

bool WriteFile(const char* program, const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // "wb" creates the file or truncates an existing one.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        Fail(program, path + ": cannot be written (" + std::strerror(errno) + ")");
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing is checked as well, because buffered bytes can fail to reach the file only at close.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        Fail(program, path + ": write failed");
        return false;
    }
    return true;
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
