// ai/core/config/ holds the .AIS reader, its streams, configuration nodes,
// text and numbers.
//
// Node of a configuration tree: a tag, an instance name, a value and
// children. Attributes are child nodes tagged with the attribute name and
// holding its value. Lookups of tags, names and attribute names ignore case.
#pragma once

#include <cstdint>

#include "ai/core/classes/base_object.h"

namespace Tavo {

// Reference of a "RawData" node to its block: the first word is 0 for blocks
// read from a file, the second the block's ordinal in reading order.
struct CRawDataReference {
    std::uint32_t source = 0;
    std::uint32_t ordinal = 0;
};

class CXmlNode : public CBaseObject {
public:
    CXmlNode() = default;
    CXmlNode(const CXmlNode& other);  // deep copy
    ~CXmlNode() override;
    CXmlNode& operator=(const CXmlNode&) = delete;

    const char* GetTag() const { return m_tag; }
    const char* GetName() const { return m_name; }
    const char* GetValue() const { return m_value; }
    std::uint32_t GetChildCount() const { return m_count; }
    std::uint32_t GetChildCapacity() const { return m_capacity; }
    CXmlNode* GetChild(std::uint32_t index) const;

    CXmlNode* FindChild(const char* tag) const;
    CXmlNode* FindNamedChild(const char* tag, const char* name) const;
    const char* GetAttribute(const char* attributeName) const;

    // Each releases the old text and stores a copy (null stays null). False
    // when memory ran out.
    bool SetName(const char* text);
    bool SetTag(const char* text);
    bool SetValue(const char* text);

    // New empty child appended; null when memory ran out.
    CXmlNode* AddChild();
    // Deep copy of the node appended; null when memory ran out.
    CXmlNode* AddChildCopy(const CXmlNode& node);
    // Deep assignment; nothing happens for the node itself. False when memory
    // ran out (the copy is then partial).
    bool CopyFrom(const CXmlNode& node);
    void DeleteChildren();

    const CRawDataReference* GetRawDataReference() const { return m_rawData; }
    void SetRawDataReference(const CRawDataReference* reference) { m_rawData = reference; }

private:
    bool AppendChild(CXmlNode* child);
    // True when the node is one of our descendants.
    bool Contains(const CXmlNode& node) const;

    const CRawDataReference* m_rawData = nullptr;
    char* m_name = nullptr;
    char* m_tag = nullptr;
    char* m_value = nullptr;
    CXmlNode** m_children = nullptr;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_count = 0;
};

// Copies the text turning every '/' into '\'; false when either is null.
bool ToBackslashPath(const char* source, char* destination);
// A new child carrying those of the three texts that are not null.
CXmlNode* AddConfigChild(CXmlNode* node, const char* name, const char* tag, const char* value);
// Destroys a tree; null is ignored.
void FreeConfig(CXmlNode* node);

}  // namespace Tavo
