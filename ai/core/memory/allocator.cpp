#include "ai/core/memory/allocator.h"

#include <cstdint>
#include <new>

#include "ai/core/memory/ai_memory.h"
#include "ai/core/memory/pooled_list.h"

namespace Tavo {
namespace {

constexpr std::size_t kPoolAlignment = 8;

// Rounds up to the pool alignment; false when that would wrap.
bool RoundUpToAlignment(std::size_t bytes, std::size_t& out) {
    if (bytes > SIZE_MAX - (kPoolAlignment - 1)) return false;
    out = (bytes + kPoolAlignment - 1) & ~(kPoolAlignment - 1);
    return true;
}

}  // namespace

CAllocator::CAllocator(std::uint32_t childCapacity) { ResetChildren(childCapacity); }

CAllocator::~CAllocator() {
    CPooledList* children = m_children;
    m_children = nullptr;
    delete children;
}

void CAllocator::ResetChildren(std::uint32_t childCapacity) {
    // Sub-allocators already registered stay registered: memory they handed
    // out must still be recognised when it is freed.
    const std::uint32_t kept = m_children != nullptr ? m_children->GetCount() : 0;
    if (childCapacity < kept) childCapacity = kept;
    CPooledList* children = childCapacity > 0 ? new CPooledList(childCapacity) : nullptr;
    if (children == nullptr && kept > 0) return;  // no memory: keep the old list
    if (m_children != nullptr && children != nullptr) {
        for (auto p = m_children->First(); p != nullptr; p = CPooledList::Next(p)) children->Insert(p->item);
    }
    // The old list's memory is freed through the root allocator, which may be
    // this one: it must already see the new list.
    CPooledList* old = m_children;
    m_children = children;
    delete old;
}

CAllocator* CAllocator::FreeInChildren(void* pointer) {
    if (m_children == nullptr) return nullptr;
    for (auto p = m_children->First(); p != nullptr; p = CPooledList::Next(p)) {
        if (CAllocator* taken = static_cast<CAllocator*>(p->item)->Free(pointer)) return taken;
    }
    return nullptr;
}

bool CAllocator::AddChild(CAllocator* child) {
    if (m_children == nullptr || m_children->IsFull()) return false;
    return m_children->Insert(child) != nullptr;
}

bool CAllocator::RemoveChild(CAllocator* child) {
    if (m_children == nullptr) return false;
    CPooledListNode* node = m_children->Find(child);
    if (node == nullptr) return false;
    m_children->Remove(node);
    return true;
}

CChainedAllocator::CChainedAllocator(CChainedAllocator* parent, std::uint32_t childCapacity)
    : CAllocator(childCapacity), m_parent(parent) {}

CChainedAllocator* CChainedAllocator::Allocate(std::size_t bytes, void*& out) {
    out = RawAlloc(bytes);
    if (out != nullptr) return this;
    if (m_parent == nullptr) return nullptr;
    return m_parent->Allocate(bytes, out);
}

void* CChainedAllocator::AllocateBlockFor(std::size_t bytes, CAllocator* child,
                                          CChainedAllocator*& owner) {
    for (CChainedAllocator* a = this; a != nullptr; a = a->m_parent) {
        void* block = a->RawAlloc(bytes);
        if (block == nullptr) continue;
        // Memory of a sub-allocator that its owner does not list could not be
        // recognised on free: give it back and refuse.
        if (!a->AddChild(child)) {
            a->RawFree(block);
            return nullptr;
        }
        owner = a;
        return block;
    }
    return nullptr;
}

CHostAllocator::CHostAllocator() : CChainedAllocator(nullptr, 0) {}

CHostAllocator& CHostAllocator::Instance() {
    // Never destroyed: memory it handed out stays recognisable until the end.
    alignas(CHostAllocator) static unsigned char storage[sizeof(CHostAllocator)];
    static CHostAllocator* instance = ::new (storage) CHostAllocator();
    return *instance;
}

void CHostAllocator::Setup(std::uint32_t childCapacity, HostAllocateFunction allocate,
                           HostFreeFunction free) {
    m_allocate = allocate;
    m_free = free;
    // The list must outlive the sub-allocators it lists, so it never comes
    // from one of them (a pool that is current when Setup runs again).
    CChainedAllocator* current = GetCurrentAllocator();
    SetCurrentAllocator(this);
    ResetChildren(childCapacity);
    SetCurrentAllocator(current);
}

void CHostAllocator::Reset() {
    ResetChildren(0);
    m_allocate = nullptr;
    m_free = nullptr;
}

CAllocator* CHostAllocator::Free(void* pointer) {
    if (CAllocator* taken = FreeInChildren(pointer)) return taken;
    RawFree(pointer);
    return this;
}

void* CHostAllocator::RawAlloc(std::size_t bytes) {
    return m_allocate != nullptr ? m_allocate(bytes) : nullptr;
}

void CHostAllocator::RawFree(void* pointer) {
    if (m_free != nullptr && pointer != nullptr) m_free(pointer);
}

CPoolAllocator::CPoolAllocator(std::size_t bytes, CChainedAllocator* parent,
                               std::uint32_t childCapacity)
    : CChainedAllocator(parent, childCapacity) {
    std::size_t rounded = 0;
    if (parent == nullptr || !RoundUpToAlignment(bytes, rounded) || rounded == 0) return;
    void* block = parent->AllocateBlockFor(rounded, this, m_owner);
    if (block == nullptr) return;
    m_block = static_cast<std::uint8_t*>(block);
    m_size = rounded;
}

CPoolAllocator::~CPoolAllocator() {
    if (m_owner != nullptr) {
        m_owner->RawFree(m_block);
        m_owner->RemoveChild(this);
    }
}

CAllocator* CPoolAllocator::Free(void* pointer) {
    const auto address = reinterpret_cast<std::uintptr_t>(pointer);
    const auto start = reinterpret_cast<std::uintptr_t>(m_block);
    if (m_block == nullptr || address < start || address - start >= m_size) return nullptr;
    if (CAllocator* taken = FreeInChildren(pointer)) return taken;
    return this;  // pool memory is reclaimed only with the pool
}

void* CPoolAllocator::RawAlloc(std::size_t bytes) {
    if (bytes == 0) bytes = 4;
    if (bytes > m_size - m_offset) return nullptr;
    void* memory = m_block + m_offset;
    std::size_t next = 0;
    if (!RoundUpToAlignment(m_offset + bytes, next) || next > m_size) next = m_size;
    m_offset = next;
    return memory;
}

void CPoolAllocator::RawFree(void*) {}

}  // namespace Tavo
