/*
 * Fills each family's registry as its descriptors are constructed, looks descriptors up by exact
 * name or slot index, walks parent chains, and hands out class flag bits from one process-wide
 * counter. A descriptor's constructor registers it, then takes a flag bit if asked, then ORs that
 * bit into the default mask if asked. The bit counter and the default mask are shared by every
 * family.
 */
#include "ai/core/classes/class_descriptor.h"

#include <cstring>

#include "ai/core/config/ascii.h"

namespace Tavo {
namespace {

// last starts at bit 0, so the first bit handed out is 2, and bit 0 stays in the default mask.
struct FlagBitState {
    std::uint32_t last = 1;
    std::uint32_t defaultMask = 1;
};

// A function-local static exists from its first call, so descriptors built during static
// initialisation find it whatever the order of translation units.
FlagBitState& FlagBits() {
    static FlagBitState state;
    return state;
}

}  // namespace

// Linear scan by exact name: a same-name descriptor takes over the earlier one's index and the
// count does not grow. For example, with slots A and B, registering a new B returns 1.
int CClassRegistry::Register(CClassDescriptor* descriptor) {
    for (int i = 0; i < m_count; ++i) {
        if (std::strcmp(m_slots[i]->GetName(), descriptor->GetName()) == 0) {
            m_slots[i] = descriptor;  // a same-name registration replaces the old one
            return i;
        }
    }
    // When the registry is full, the descriptor keeps index -1, which IsRegistered reports as
    // unregistered.
    if (m_count >= kCapacity) return -1;
    m_slots[m_count] = descriptor;
    return m_count++;
}

CClassDescriptor* CClassRegistry::Find(const char* name) const {
    if (name == nullptr) return nullptr;
    for (int i = 0; i < m_count; ++i) {
        if (std::strcmp(m_slots[i]->GetName(), name) == 0) return m_slots[i];
    }
    return nullptr;
}

CClassDescriptor* CClassRegistry::At(int index) const {
    return (index >= 0 && index < m_count) ? m_slots[index] : nullptr;
}

CClassDescriptor::CClassDescriptor(CClassRegistry& registry, const char* name,
                                   const CClassDescriptor* parent, bool allotFlagBit,
                                   bool addToDefaultMask)
    : m_parent(parent) {
    CopyBounded(m_name, sizeof m_name, name);
    m_index = registry.Register(this);
    if (allotFlagBit) m_flagBit = AllotClassFlagBit();
    // With no bit allotted, or the bits exhausted, m_flagBit is 0 and the mask is unchanged.
    if (addToDefaultMask) FlagBits().defaultMask |= m_flagBit;
}

bool IsKindOf(const CClassDescriptor* cls, const CClassDescriptor* wanted) {
    if (wanted == nullptr) return false;
    for (; cls != nullptr; cls = cls->GetParentDescriptor()) {
        if (cls == wanted) return true;
    }
    return false;
}

bool IsRegistered(const CClassDescriptor* descriptor) {
    return descriptor != nullptr && descriptor->GetIndex() != -1;
}

std::uint32_t AllotClassFlagBit() {
    FlagBitState& bits = FlagBits();
    // Once bit 31 has been handed out, the counter stays there and every later request gets 0.
    if ((bits.last & 0x80000000u) != 0) return 0;
    bits.last <<= 1;
    return bits.last;
}

std::uint32_t GetDefaultClassFlags() { return FlagBits().defaultMask; }

}  // namespace Tavo
