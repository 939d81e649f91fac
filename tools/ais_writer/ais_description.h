// The text form of an ".AIS" tree, one node a line, nested by indentation
// (two spaces per level):
//
//   element <tag> [<name>]
//   attribute <tag> <value...>
//   rawdata <source>
//
// Blank lines and lines starting with '#' are skipped; the first node must
// be the root element. What a "rawdata" source names (a file, a block the
// caller computes) is the caller's: a resolver turns it into the block.
#pragma once

#include <functional>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

#include "ai/core/config/ais_file_reader.h"
#include "tools/ais_writer/ais_writer.h"

namespace qfais {

// The most nodes (elements, attributes, raw-data blocks) a description may
// hold: the game's configuration has about a hundred, and each node the engine
// reads stays in its memory for the whole game.
constexpr int kMaxDescriptionNodes = 8192;

// The fault of the node at the line past kMaxDescriptionNodes.
inline std::string TooManyNodes(int line) {
    return "line " + std::to_string(line) + ": more than " + std::to_string(kMaxDescriptionNodes) +
           " nodes, more than the game's configuration can use";
}

// Counts the nodes of a description's text as ReadAisDescription does (each
// line that is neither blank nor a comment); false with *error, as
// ReadAisDescription words it, at the first node past kMaxDescriptionNodes.
// It reads nothing else, so that a caller whose raw-data blocks are costly
// to compute refuses a description past the bound before computing them.
inline bool CheckDescriptionNodes(const std::string& text, std::string* error) {
    int nodes = 0;
    int lineNumber = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++lineNumber;
        std::size_t last = end;
        if (last > start && text[last - 1] == '\r') --last;
        std::size_t first = start;
        while (first < last && text[first] == ' ') ++first;
        if (first < last && text[first] != '#' && ++nodes > kMaxDescriptionNodes) {
            *error = TooManyNodes(lineNumber);
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Fills *block from the source word; false with *error when it cannot.
using RawDataResolver = std::function<bool(const std::string& source, Bytes* block, std::string* error)>;

// Reads the description into *root; false with *error "line N: what" at the
// first fault. Names, tags and values longer than a record's 127 characters
// are faults, as the file could not carry them; so are elements nested
// deeper, and raw-data blocks more, than the engine's reader takes, and
// more than kMaxDescriptionNodes nodes.
inline bool ReadAisDescription(std::istream& in, const RawDataResolver& resolve, AisNode* root, std::string* error) {
    const auto fail = [&](int line, const std::string& message) {
        *error = "line " + std::to_string(line) + ": " + message;
        return false;
    };
    std::vector<AisNode*> open;  // open[level] is the element at that depth
    int blocks = 0;
    int nodes = 0;
    std::string text;
    int lineNumber = 0;
    while (std::getline(in, text)) {
        ++lineNumber;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const std::size_t indent = text.find_first_not_of(' ');
        if (indent == std::string::npos || text[indent] == '#') continue;
        if (indent % 2 != 0) return fail(lineNumber, "indentation is not a multiple of two");
        const std::size_t level = indent / 2;
        std::istringstream words(text.substr(indent));
        std::string kind, tag;
        words >> kind >> tag;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (tag.size() >= kTextField || rest.size() >= kTextField) {
            return fail(lineNumber, "a tag, name or value longer than 127 characters");
        }
        if (++nodes > kMaxDescriptionNodes) {
            *error = TooManyNodes(lineNumber);
            return false;
        }
        if (level == 0) {
            if (!open.empty() || kind != "element") return fail(lineNumber, "one root element expected");
            *root = AisNode::MakeElement(tag, rest);
            open.push_back(root);
            continue;
        }
        if (level > open.size()) return fail(lineNumber, "indented below a non-element");
        open.resize(level);
        AisNode& parent = *open.back();
        if (kind == "element") {
            if (level >= static_cast<std::size_t>(Tavo::ais::kMaxDepth)) {
                return fail(lineNumber, "an element nested deeper than " + std::to_string(Tavo::ais::kMaxDepth - 1) +
                                            " levels below the root, which the game does not read");
            }
            open.push_back(&parent.Element(tag, rest));
        } else if (kind == "attribute") {
            parent.Attribute(tag, rest);
        } else if (kind == "rawdata") {
            if (++blocks > Tavo::ais::kMaxRawDataReferences) {
                return fail(lineNumber, "more than " + std::to_string(Tavo::ais::kMaxRawDataReferences) +
                                            " raw-data blocks, which the game does not read");
            }
            Bytes block;
            std::string why;
            if (!resolve(tag, &block, &why)) return fail(lineNumber, why);
            parent.RawData(std::move(block));
        } else {
            return fail(lineNumber, "unknown kind '" + kind + "'");
        }
    }
    if (open.empty()) return fail(lineNumber, "no root element");
    return true;
}

}  // namespace qfais
