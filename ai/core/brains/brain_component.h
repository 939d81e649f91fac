// ai/core/brains/ holds brains, agents, actions, services, constraints and the
// path-finder interface.
//
// The configuration step shared by agents, services, teams and world
// services: every child except "Class" goes to the object's ReadParam, and
// the first refusal fails the whole step. A null node configures nothing.
#pragma once

#include "ai/core/config/ascii.h"
#include "ai/core/config/xml_node.h"

namespace Tavo {

template <class Configurable>
bool ConfigureFromChildren(Configurable& object, CXmlNode* node) {
    if (node == nullptr) return true;
    for (std::uint32_t i = 0; i < node->GetChildCount(); ++i) {
        CXmlNode* child = node->GetChild(i);
        if (AsciiEqualNoCase(child->GetTag(), "Class")) continue;
        if (!object.ReadParam(child)) return false;
    }
    return true;
}

}  // namespace Tavo
