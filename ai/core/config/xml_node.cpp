/*
 * Implements the configuration tree. Each node owns heap copies of its name, tag and value, plus a
 * growing array of owned child pointers, all from the AI allocator. Lookups by tag or name ignore
 * ASCII case and return the first match. An attribute is a child whose tag is the attribute name
 * and whose value is its text. Copying is deep and handles a source lying inside the destination's
 * own subtree.
 */
#include "ai/core/config/xml_node.h"

#include <cstring>

#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/ascii.h"

namespace Tavo {
namespace {

constexpr std::uint32_t kInitialChildCapacity = 8;

// The old text is freed first. The result is true when the copy exists or no text was given, so a
// null text clears the field and succeeds.
bool ReplaceText(char*& field, const char* text) {
    AiFree(field);
    field = AiStrDup(text);
    return text == nullptr || field != nullptr;
}

}  // namespace

CXmlNode::CXmlNode(const CXmlNode& other) : CBaseObject() { CopyFrom(other); }

CXmlNode::~CXmlNode() {
    // Children are deleted before the array holding their pointers is freed.
    DeleteChildren();
    AiFree(m_children);
    AiFree(m_name);
    AiFree(m_tag);
    AiFree(m_value);
}

CXmlNode* CXmlNode::GetChild(std::uint32_t index) const {
    return index < m_count ? m_children[index] : nullptr;
}

CXmlNode* CXmlNode::FindChild(const char* tag) const {
    if (tag == nullptr) return nullptr;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        if (AsciiEqualNoCase(m_children[i]->m_tag, tag)) return m_children[i];
    }
    return nullptr;
}

CXmlNode* CXmlNode::FindNamedChild(const char* tag, const char* name) const {
    if (tag == nullptr || name == nullptr) return nullptr;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        const CXmlNode* child = m_children[i];
        if (AsciiEqualNoCase(child->m_tag, tag) && AsciiEqualNoCase(child->m_name, name)) {
            return m_children[i];
        }
    }
    return nullptr;
}

// Null when no child has that tag, or when that child has no value.
const char* CXmlNode::GetAttribute(const char* attributeName) const {
    const CXmlNode* child = FindChild(attributeName);
    return child != nullptr ? child->m_value : nullptr;
}

bool CXmlNode::SetName(const char* text) { return ReplaceText(m_name, text); }
bool CXmlNode::SetTag(const char* text) { return ReplaceText(m_tag, text); }
bool CXmlNode::SetValue(const char* text) { return ReplaceText(m_value, text); }

bool CXmlNode::AppendChild(CXmlNode* child) {
    if (m_count == m_capacity) {
        // Doubling past this point would overflow 32 bits, so the append fails instead.
        if (m_capacity > UINT32_MAX / 2) return false;
        // Capacity grows 0, 8, 16, 32 and so on. The old array is freed only after the new one
        // exists, so a failed allocation leaves the node unchanged.
        const std::uint32_t capacity = m_capacity == 0 ? kInitialChildCapacity : m_capacity * 2;
        CXmlNode** grown = AiAllocArray<CXmlNode*>(capacity);
        if (grown == nullptr) return false;
        for (std::uint32_t i = 0; i < m_count; ++i) grown[i] = m_children[i];
        AiFree(m_children);
        m_children = grown;
        m_capacity = capacity;
    }
    m_children[m_count++] = child;
    return true;
}

CXmlNode* CXmlNode::AddChild() {
    // CBaseObject's operator new answers null on failure instead of throwing.
    CXmlNode* child = new CXmlNode();
    if (child == nullptr) return nullptr;
    if (!AppendChild(child)) {
        delete child;
        return nullptr;
    }
    return child;
}

CXmlNode* CXmlNode::AddChildCopy(const CXmlNode& node) {
    // The copy is made before it is attached, so that copying this node (or
    // one of its ancestors) into itself copies the tree as it was instead of
    // chasing its own new child.
    CXmlNode* child = new CXmlNode();
    if (child == nullptr) return nullptr;
    const bool complete = child->CopyFrom(node);
    if (!AppendChild(child)) {
        delete child;
        return nullptr;
    }
    return complete ? child : nullptr;  // a partial copy stays attached
}

// Searches the whole subtree depth-first, comparing node addresses.
bool CXmlNode::Contains(const CXmlNode& node) const {
    for (std::uint32_t i = 0; i < m_count; ++i) {
        if (m_children[i] == &node || m_children[i]->Contains(node)) return true;
    }
    return false;
}

bool CXmlNode::CopyFrom(const CXmlNode& node) {
    // Copying a node onto itself changes nothing.
    if (&node == this) return true;
    if (Contains(node)) {
        // The source would be destroyed with our children: copy it aside first.
        CXmlNode copy;
        const bool complete = copy.CopyFrom(node);
        return CopyFrom(copy) && complete;
    }
    // The current children are deleted before the source's children are copied in.
    DeleteChildren();
    bool complete = true;
    // The raw-data reference pointer is shared, so both nodes name the same table entry.
    m_rawData = node.m_rawData;
    complete &= SetName(node.m_name);
    complete &= SetTag(node.m_tag);
    // Stops at the first child that fails to copy; the value is still set afterwards.
    for (std::uint32_t i = 0; i < node.m_count && complete; ++i) {
        complete = AddChildCopy(*node.m_children[i]) != nullptr;
    }
    complete &= SetValue(node.m_value);
    return complete;
}

void CXmlNode::DeleteChildren() {
    // Only the count is reset; the array and its capacity are kept for the next children.
    for (std::uint32_t i = 0; i < m_count; ++i) delete m_children[i];
    m_count = 0;
}

bool ToBackslashPath(const char* source, char* destination) {
    if (source == nullptr || destination == nullptr) return false;
    // The destination needs room for the whole source plus a terminator. Every '/' becomes '\', so
    // "a/b" becomes "a\b".
    for (; *source != '\0'; ++source, ++destination) *destination = (*source == '/') ? '\\' : *source;
    *destination = '\0';
    return true;
}

CXmlNode* AddConfigChild(CXmlNode* node, const char* name, const char* tag, const char* value) {
    if (node == nullptr) return nullptr;
    CXmlNode* child = node->AddChild();
    if (child == nullptr) return nullptr;
    // A null argument leaves that field unset.
    if (name != nullptr) child->SetName(name);
    if (tag != nullptr) child->SetTag(tag);
    if (value != nullptr) child->SetValue(value);
    return child;
}

// Deleting the root frees the whole tree through the destructor.
void FreeConfig(CXmlNode* node) { delete node; }

}  // namespace Tavo
