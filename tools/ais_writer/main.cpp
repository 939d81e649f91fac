// Writes an ".AIS" file from a text description, one node per line, nested
// by indentation (two spaces per level):
//
//   element <tag> [<name>]
//   attribute <tag> <value...>
//   rawdata <file whose bytes form the block>
//
// Blank lines and lines starting with '#' are skipped. The first line must be
// the root element.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/ais_writer/ais_description.h"
#include "tools/ais_writer/ais_writer.h"

namespace {

// A "rawdata" line names the file whose bytes form the block.
bool ReadBlockFile(const std::string& path, qfais::Bytes* block, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    block->assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <description.txt> <output.ais>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    qfais::AisNode root = qfais::AisNode::MakeElement("");
    std::string error;
    if (!qfais::ReadAisDescription(in, ReadBlockFile, &root, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const qfais::Bytes bytes = qfais::WriteAisFile(root);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
