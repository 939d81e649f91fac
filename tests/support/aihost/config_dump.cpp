/*
 * Renders a configuration tree depth-first as indented text, one line per node.
 */
#include "tests/support/aihost/config_dump.h"

#include "ai/core/config/xml_node.h"

namespace aihost {
namespace {

void Dump(const Tavo::CXmlNode* node, int depth, std::string& out) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    // A missing tag prints as "-", and an empty name is left out.
    out += node->GetTag() ? node->GetTag() : "-";
    if (node->GetName() && *node->GetName()) out += std::string(" name=") + node->GetName();
    if (node->GetValue()) out += std::string(" =") + node->GetValue();
    if (node->GetRawDataReference()) out += " raw#" + std::to_string(node->GetRawDataReference()->ordinal);
    out += '\n';
    // Children follow their parent one level deeper.
    for (std::uint32_t i = 0; i < node->GetChildCount(); ++i) Dump(node->GetChild(i), depth + 1, out);
}

}  // namespace

std::string DumpTree(const Tavo::CXmlNode* node) {
    std::string out;
    // A null tree gives the empty string.
    if (node != nullptr) Dump(node, 0, out);
    return out;
}

}  // namespace aihost
