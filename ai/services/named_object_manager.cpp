/*
 * Reads a service definition whose children each name one object. ReadParam checks the tag, the
 * name and the "RawData" child; Add refuses repeated names and builds the object through the
 * reader the subclass gave; the list then owns what was added.
 */
#include "ai/services/named_object_manager.h"

#include "ai/core/config/ascii.h"
#include "ai/core/brains/brain_component.h"
#include "ai/core/config/xml_node.h"

namespace Tavo {

bool CNamedObjectManager::Init(CXmlNode* definition) {
    return definition != nullptr && ConfigureFromChildren(*this, definition);
}

bool CNamedObjectManager::ReadParam(CXmlNode* node) {
    if (node == nullptr || !AsciiEqualNoCase(node->GetTag(), m_tag) || ObjectNameOf(node) == nullptr) return false;
    CXmlNode* rawData = node->FindChild("RawData");
    return rawData != nullptr && Add(ObjectNameOf(node), rawData);
}

bool CNamedObjectManager::Add(const char* name, CXmlNode* rawData) {
    // Checked before reading, so a repeated name costs no read; names compare without letter case,
    // so "Gate" and "gate" clash.
    if (name == nullptr || m_list.FindEntry(name) != nullptr) return false;
    CBaseObject* object = m_reader(rawData);
    if (object == nullptr) return false;
    auto* entry = new CNamedEntry(name, object);
    if (entry == nullptr) {
        delete object;
        return false;
    }
    return m_list.Append(entry);
}

}  // namespace Tavo
