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
#include <sstream>
#include <string>
#include <vector>

#include "tools/ais_writer/ais_writer.h"

namespace {

bool Fail(int line, const std::string& message) {
    std::fprintf(stderr, "line %d: %s\n", line, message.c_str());
    return false;
}

bool ReadDescription(std::istream& in, qfais::AisNode& root) {
    std::vector<qfais::AisNode*> open;  // open[level] is the element at that depth
    std::string text;
    int lineNumber = 0;
    while (std::getline(in, text)) {
        ++lineNumber;
        const std::size_t indent = text.find_first_not_of(' ');
        if (indent == std::string::npos || text[indent] == '#') continue;
        if (indent % 2 != 0) return Fail(lineNumber, "indentation is not a multiple of two");
        const std::size_t level = indent / 2;
        std::istringstream words(text.substr(indent));
        std::string kind, tag;
        words >> kind >> tag;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (level == 0) {
            if (!open.empty() || kind != "element") return Fail(lineNumber, "one root element expected");
            root = qfais::AisNode::MakeElement(tag, rest);
            open.push_back(&root);
            continue;
        }
        if (level > open.size()) return Fail(lineNumber, "indented below a non-element");
        open.resize(level);
        qfais::AisNode& parent = *open.back();
        if (kind == "element") {
            open.push_back(&parent.Element(tag, rest));
        } else if (kind == "attribute") {
            parent.Attribute(tag, rest);
        } else if (kind == "rawdata") {
            std::ifstream block(tag, std::ios::binary);
            if (!block) return Fail(lineNumber, "cannot read " + tag);
            parent.RawData(qfais::Bytes(std::istreambuf_iterator<char>(block), {}));
        } else {
            return Fail(lineNumber, "unknown kind '" + kind + "'");
        }
    }
    return !open.empty() || Fail(lineNumber, "no root element");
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
    if (!ReadDescription(in, root)) return 1;
    const qfais::Bytes bytes = qfais::WriteAisFile(root);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
