/*
 * Keeps named entries in an engine-memory array of owned pointers. Append grows it by doubling
 * from kFirstCapacity, FindEntry scans it in insertion order comparing names without regard to
 * letter case, and Clear destroys every entry and returns the list to its first state.
 */
#include "ai/services/named_object_list.h"

#include <cstring>

#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/ascii.h"
#include "ai/core/config/xml_node.h"

namespace Tavo {

const char* ObjectNameOf(const CXmlNode* node) {
    const char* name = node != nullptr ? node->GetName() : nullptr;
    // A present but empty name counts as missing.
    return name != nullptr && *name != '\0' ? name : nullptr;
}

CNamedEntry::CNamedEntry(const char* name, CBaseObject* object) : m_object(object) {
    // A null name is stored as an empty one.
    CopyBounded(m_name, kNameSize, name != nullptr ? name : "");
}

CNamedEntry::~CNamedEntry() { delete m_object; }

void CNamedObjectList::Clear() {
    for (std::uint32_t i = 0; i < m_count; ++i) delete m_entries[i];
    AiFree(m_entries);
    m_entries = nullptr;
    m_count = 0;
    // Reset so that the next Append makes an array of the first capacity again.
    m_capacity = kFirstCapacity;
}

CNamedEntry* CNamedObjectList::FindEntry(const char* name) const {
    if (name == nullptr) return nullptr;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        // The list itself accepts duplicate names; with them, the first appended is the one found.
        if (AsciiEqualNoCase(m_entries[i]->GetName(), name)) return m_entries[i];
    }
    return nullptr;
}

CBaseObject* CNamedObjectList::Find(const char* name) const {
    const CNamedEntry* entry = FindEntry(name);
    return entry != nullptr ? entry->GetObject() : nullptr;
}

bool CNamedObjectList::Append(CNamedEntry* entry) {
    if (entry == nullptr) return false;
    if (m_entries == nullptr || m_count == m_capacity) {
        // The array is made on the first append, at its first capacity.
        const std::uint32_t capacity = m_entries == nullptr ? m_capacity : m_capacity * 2;
        auto* grown = capacity > UINT32_MAX / 2 ? nullptr : AiAllocArray<CNamedEntry*>(capacity);
        if (grown == nullptr) {
            // The list takes the entry even when it cannot store it, so it is destroyed here.
            delete entry;
            return false;
        }
        if (m_count > 0) std::memcpy(grown, m_entries, sizeof(CNamedEntry*) * m_count);
        AiFree(m_entries);
        m_entries = grown;
        m_capacity = capacity;
    }
    m_entries[m_count++] = entry;
    return true;
}

}  // namespace Tavo
