// Writes an ".AIS" file from a text description, one node per line, nested
// by indentation (two spaces per level):
//
//   element <tag> [<name>]
//   attribute <tag> <value...>
//   rawdata <file whose bytes form the block>
//
// Blank lines and lines starting with '#' are skipped. The first line must be
// the root element. Every failure is said as "qf_ais_writer_tool: <file>:
// <reason>" on stderr with a non-zero status.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "tools/ais_writer/ais_description.h"
#include "tools/ais_writer/ais_writer.h"
#include "tools/tool_support/command_line.h"

namespace {

constexpr char kProgram[] = "qf_ais_writer_tool";
// A description is a few kilobytes of text.
constexpr std::uintmax_t kLargestDescription = std::uintmax_t{4} << 20;
// The raw-data blocks together: the game's are some hundred kilobytes, and
// the engine keeps them in memory while the game runs.
constexpr std::uintmax_t kLargestBlocks = std::uintmax_t{32} << 20;

constexpr char kUsage[] = "usage: qf_ais_writer_tool <description.txt> <output.ais>\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto answer = qftool::AnswerOptions(kProgram, argc, argv, kUsage)) return *answer;
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return qftool::Run(kProgram, [&] {
        std::string description;
        if (!qftool::ReadText(kProgram, argv[1], &description, kLargestDescription)) return 1;
        std::uintmax_t blockBytes = 0;
        // A "rawdata" line names the file whose bytes form the block.
        const qfais::RawDataResolver readBlock = [&](const std::string& path, qfais::Bytes* block,
                                                     std::string* error) {
            if (!qftool::ReadFile(kProgram, path, block, kLargestBlocks - blockBytes)) {
                *error = "raw data " + path + " not read";
                return false;
            }
            blockBytes += block->size();
            return true;
        };
        std::istringstream in(description);
        qfais::AisNode root = qfais::AisNode::MakeElement("");
        std::string error;
        if (!qfais::ReadAisDescription(in, readBlock, &root, &error)) {
            return qftool::Fail(kProgram, std::string(argv[1]) + ": " + error);
        }
        const qfais::Bytes bytes = qfais::WriteAisFile(root);
        return qftool::WriteFile(kProgram, argv[2], bytes) ? 0 : 1;
    });
}
