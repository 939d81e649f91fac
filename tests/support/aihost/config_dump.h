// Configuration trees as text, so tests compare whole trees at once:
// one line per node, "tag name=value [raw#n]", indented two spaces per level.
#pragma once

#include <string>

namespace Tavo {
class CXmlNode;
}

namespace aihost {

std::string DumpTree(const Tavo::CXmlNode* node);

}  // namespace aihost
