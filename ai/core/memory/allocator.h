// ai/core/memory/ holds the AI engine's allocators, allocation hooks and
// pooled lists.
//
// The AI engine's allocator hierarchy: a host allocator forwarding to the
// host's functions and, once the world is made with a pool size, a bump pool
// carved from one block. Every allocation goes through the current allocator,
// every free through the root allocator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ai/core/classes/base_object.h"

namespace Tavo {

class CPooledList;

class CAllocator : public CBaseObject {
public:
    explicit CAllocator(std::uint32_t childCapacity);
    ~CAllocator() override;

    // The allocator that took charge of the pointer, or null.
    virtual CAllocator* Free(void* pointer) = 0;
    virtual CAllocator* FreeInChildren(void* pointer);
    virtual bool AddChild(CAllocator* child);
    virtual bool RemoveChild(CAllocator* child);

protected:
    void ResetChildren(std::uint32_t childCapacity);

private:
    CPooledList* m_children = nullptr;
};

class CChainedAllocator : public CAllocator {
public:
    CChainedAllocator(CChainedAllocator* parent, std::uint32_t childCapacity);

    // Serves the request here or up the parent chain; answers the serving
    // allocator (null when none could) and stores the memory in `out`.
    virtual CChainedAllocator* Allocate(std::size_t bytes, void*& out);
    // Memory for a sub-allocator, from the first allocator of the chain that
    // has it and accepts the sub-allocator as its child.
    virtual void* AllocateBlockFor(std::size_t bytes, CAllocator* child, CChainedAllocator*& owner);
    virtual void* RawAlloc(std::size_t bytes) = 0;
    virtual void RawFree(void* pointer) = 0;

    CChainedAllocator* GetParent() const { return m_parent; }

private:
    CChainedAllocator* m_parent;
};

using HostAllocateFunction = void* (*)(std::size_t bytes);
using HostFreeFunction = void (*)(void* pointer);

class CHostAllocator : public CChainedAllocator {
public:
    CHostAllocator();

    // Replaces the list of sub-allocators and the host functions.
    void Setup(std::uint32_t childCapacity, HostAllocateFunction allocate, HostFreeFunction free);
    // Releases the list of sub-allocators (through the host's free), then
    // forgets the host's functions: the state before the first Setup.
    void Reset();

    CAllocator* Free(void* pointer) override;
    void* RawAlloc(std::size_t bytes) override;
    void RawFree(void* pointer) override;

    // The one host allocator of the process.
    static CHostAllocator& Instance();

private:
    HostAllocateFunction m_allocate = nullptr;
    HostFreeFunction m_free = nullptr;
};

class CPoolAllocator : public CChainedAllocator {
public:
    CPoolAllocator(std::size_t bytes, CChainedAllocator* parent, std::uint32_t childCapacity);
    ~CPoolAllocator() override;

    CAllocator* Free(void* pointer) override;
    void* RawAlloc(std::size_t bytes) override;
    void RawFree(void* pointer) override;

    // 0 when no block could be obtained: every allocation then fails.
    std::size_t GetSize() const { return m_size; }
    std::size_t GetOffset() const { return m_offset; }
    const void* GetBlock() const { return m_block; }

private:
    CChainedAllocator* m_owner = nullptr;
    std::uint8_t* m_block = nullptr;
    std::size_t m_size = 0;
    std::size_t m_offset = 0;
};

}  // namespace Tavo
