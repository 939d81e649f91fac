// The store of the world's named data services: entries in insertion order,
// each a name of at most 127 characters and the object it owns; looked up by
// name without regard to letter case.
#pragma once

#include <cstdint>

#include "ai/core/classes/base_object.h"

namespace Tavo {

class CXmlNode;

// The name of a configuration element that names an object: null when the
// node is null or its name is missing or empty.
const char* ObjectNameOf(const CXmlNode* node);

class CNamedEntry : public CBaseObject {
public:
    static constexpr std::size_t kNameSize = 128;

    // Takes the object; the name is cut to 127 characters.
    CNamedEntry(const char* name, CBaseObject* object);
    // Destroys the object.
    ~CNamedEntry() override;
    CNamedEntry(const CNamedEntry&) = delete;
    CNamedEntry& operator=(const CNamedEntry&) = delete;

    const char* GetName() const { return m_name; }
    CBaseObject* GetObject() const { return m_object; }

private:
    char m_name[kNameSize] = {};
    CBaseObject* m_object;
};

class CNamedObjectList {
public:
    static constexpr std::uint32_t kFirstCapacity = 8;

    CNamedObjectList() = default;
    // Destroys every entry and frees the array.
    ~CNamedObjectList() { Clear(); }
    // The same, leaving an empty list.
    void Clear();
    CNamedObjectList(const CNamedObjectList&) = delete;
    CNamedObjectList& operator=(const CNamedObjectList&) = delete;

    // The object of the first entry of that name, or null.
    CBaseObject* Find(const char* name) const;
    CNamedEntry* FindEntry(const char* name) const;
    // Takes the entry and appends it, doubling the array when it is full;
    // false, with the entry destroyed, for a null entry or no memory.
    bool Append(CNamedEntry* entry);
    std::uint32_t GetCount() const { return m_count; }
    std::uint32_t GetCapacity() const { return m_capacity; }
    CNamedEntry* GetEntry(std::uint32_t index) const { return index < m_count ? m_entries[index] : nullptr; }

private:
    CNamedEntry** m_entries = nullptr;
    std::uint32_t m_count = 0;
    std::uint32_t m_capacity = kFirstCapacity;
};

}  // namespace Tavo
