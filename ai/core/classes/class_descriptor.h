// ai/core/classes/ holds the polymorphic root and the class descriptors that
// register classes.
//
// Class descriptors: statically constructed objects that register an AI class
// by name in the registry of its family, give it a dense slot index and, on
// request, a flag bit. Objects are created only through a descriptor's
// creator, chosen by the exact (case-sensitive) text of a "Class" attribute.
#pragma once

#include <cstdint>

namespace Tavo {

class CClassDescriptor;

// The registry of one family: 256 slots, filled in registration order.
class CClassRegistry {
public:
    static constexpr int kCapacity = 256;

    // Index of the descriptor's slot, or -1 when the registry is full.
    int Register(CClassDescriptor* descriptor);
    // First descriptor whose name equals the text exactly; null when absent.
    CClassDescriptor* Find(const char* name) const;
    CClassDescriptor* At(int index) const;
    int GetCount() const { return m_count; }

    ~CClassRegistry() { m_count = 0; }

private:
    CClassDescriptor* m_slots[kCapacity] = {};
    int m_count = 0;
};

class CClassDescriptor {
public:
    static constexpr int kMaxNameLength = 255;

    virtual ~CClassDescriptor() = default;
    CClassDescriptor(const CClassDescriptor&) = delete;
    CClassDescriptor& operator=(const CClassDescriptor&) = delete;

    int GetIndex() const { return m_index; }
    const char* GetName() const { return m_name; }
    const CClassDescriptor* GetParentDescriptor() const { return m_parent; }
    std::uint32_t GetFlagBit() const { return m_flagBit; }

protected:
    CClassDescriptor(CClassRegistry& registry, const char* name, const CClassDescriptor* parent,
                     bool allotFlagBit, bool addToDefaultMask);

private:
    std::int32_t m_index = -1;
    char m_name[kMaxNameLength + 1] = {};
    const CClassDescriptor* m_parent = nullptr;
    std::uint32_t m_flagBit = 0;
};

// One family: its own registry and its creator signature.
template <class Self, class CreatorType>
class TClassDescriptor : public CClassDescriptor {
public:
    using Creator = CreatorType;

    Creator GetCreator() const { return m_creator; }
    const Self* GetParent() const { return static_cast<const Self*>(GetParentDescriptor()); }

    static CClassRegistry& Registry() {
        static CClassRegistry registry;  // made on first use, whatever the static order
        return registry;
    }
    static Self* Find(const char* name) { return static_cast<Self*>(Registry().Find(name)); }
    static int GetCount() { return Registry().GetCount(); }

protected:
    TClassDescriptor(const char* name, Creator creator, const Self* parent, bool allotFlagBit,
                     bool addToDefaultMask)
        : CClassDescriptor(Registry(), name, parent, allotFlagBit, addToDefaultMask),
          m_creator(creator) {}

private:
    Creator m_creator;
};

// True when `cls` is `wanted` or derives from it through the parent chain.
bool IsKindOf(const CClassDescriptor* cls, const CClassDescriptor* wanted);
// True when a descriptor exists and got a registry slot.
bool IsRegistered(const CClassDescriptor* descriptor);

// The next class flag bit: 2, 4, ... up to 2^31, then 0.
std::uint32_t AllotClassFlagBit();
// Bit 0 plus the bits of the classes that asked to be in the default mask.
std::uint32_t GetDefaultClassFlags();

}  // namespace Tavo
