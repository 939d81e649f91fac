#pragma once
// The tools' command lines: their help and options, reading the files they
// are given, counts, output folders and the engine's reasons, each failure
// said once in one form ("<program>: <file>: <reason>" on stderr, a non-zero
// exit), never an abort.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace qftool {

// The largest input file a tool reads: levels, models and descriptions are
// far below it, and a device or a mistaken path must not be read for ever.
constexpr std::uintmax_t kLargestInput = std::uintmax_t{1} << 30;

// The options every tool answers before it reads or writes anything: "-h"
// or "--help" asks for the usage, printed on stdout (answer 0); any other
// word starting with '-' that is not one of the tool's own options is a
// mistake, not a name to write to: said with the usage on stderr (answer 2).
// The first such word decides. No answer when there is none: the tool goes
// on with its command line.
std::optional<int> AnswerOptions(const char* program, int argc, char** argv, const char* usage,
                                 std::initializer_list<const char*> options = {});

// Prints "<program>: <message>" on stderr.
void Tell(const char* program, const std::string& message);
// Tells the message; answers 1, the status of a failure.
int Fail(const char* program, const std::string& message);

// Whether the path names a plain file of at most largest bytes, checked
// without opening it (for a file another reader opens by its name); false
// after saying why, as ReadFile does.
bool CheckInputFile(const char* program, const std::string& path, std::uintmax_t largest = kLargestInput);

// The whole file; false after saying why (missing, a folder, a device or
// other file that is not a plain one, larger than largest, unreadable). A
// device or a pipe is refused before it is opened, so nothing blocks.
bool ReadFile(const char* program, const std::string& path, std::vector<std::uint8_t>* bytes,
              std::uintmax_t largest = kLargestInput);
// The same into a text.
bool ReadText(const char* program, const std::string& path, std::string* text,
              std::uintmax_t largest = kLargestInput);

// A whole decimal count from least to most; false after saying why. "1e3",
// "12x", "" and "4294967297" are not counts.
bool ParseCount(const char* program, const char* what, const char* text, long least, long most, int* out);

// The folder and its parents made when missing; false after saying why (a
// plain file in the way, no permission).
bool MakeFolder(const char* program, const std::string& path);

// Writes the bytes to the file; false after saying why.
bool WriteFile(const char* program, const std::string& path, const std::vector<std::uint8_t>& bytes);

// "<what>: <reason>" from the engine's error record (taking the pending
// error), with the code in words when the engine gave no reason.
std::string EngineFailure(const std::string& what);

// Runs the tool's body: an exception becomes a message and status 1.
int Run(const char* program, const std::function<int()>& body);

}  // namespace qftool
