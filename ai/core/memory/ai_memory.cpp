/*
 * Routes the engine's memory: AiAlloc asks the current allocator and AiFree asks the root
 * allocator. Optional hooks see each allocation and each release together with the allocator that
 * handled it. While unset, both the current and the root allocator default to the host allocator.
 * One pool allocator at a time can be created on top of the current allocator; it becomes current
 * until AiDestroyPool.
 */
#include "ai/core/memory/ai_memory.h"

#include <cstring>

#include "ai/core/memory/allocator.h"
#include "ai/core/classes/base_object.h"

namespace Tavo {
namespace {

struct MemoryState {
    CChainedAllocator* current = nullptr;  // null means the host allocator
    CAllocator* root = nullptr;
    CPoolAllocator* pool = nullptr;
    AllocationHook onAllocate = nullptr;
    FreeHook onFree = nullptr;
};

MemoryState& State() {
    // Constructed on first use, so allocations made during other static initialisation still find
    // it.
    static MemoryState state;
    return state;
}

}  // namespace

CChainedAllocator* GetCurrentAllocator() {
    CChainedAllocator* current = State().current;
    return current != nullptr ? current : &CHostAllocator::Instance();
}

void SetCurrentAllocator(CChainedAllocator* allocator) { State().current = allocator; }

CAllocator* GetRootAllocator() {
    CAllocator* root = State().root;
    return root != nullptr ? root : &CHostAllocator::Instance();
}

void SetRootAllocator(CAllocator* allocator) { State().root = allocator; }

void SetAllocationHooks(AllocationHook onAllocate, FreeHook onFree) {
    State().onAllocate = onAllocate;
    State().onFree = onFree;
}

void* AiAlloc(std::size_t bytes) {
    void* memory = nullptr;
    // Allocate fills in the memory and returns the allocator that served the request, which is
    // passed on to the hook.
    CChainedAllocator* servedBy = GetCurrentAllocator()->Allocate(bytes, memory);
    if (State().onAllocate != nullptr) State().onAllocate(memory, bytes, servedBy);
    return memory;
}

void AiFree(void* pointer) {
    if (pointer == nullptr) return;
    CAllocator* takenBy = GetRootAllocator()->Free(pointer);
    if (State().onFree != nullptr) State().onFree(pointer, takenBy);
}

char* AiStrNDup(const char* text, std::size_t maxLength) {
    if (text == nullptr) return nullptr;
    // Copies at most maxLength characters, e.g. ("abcdef", 3) gives "abc".
    const std::size_t length = strnlen(text, maxLength);
    char* copy = static_cast<char*>(AiAlloc(length + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// SIZE_MAX - 1 keeps length + 1 from wrapping.
char* AiStrDup(const char* text) { return AiStrNDup(text, SIZE_MAX - 1); }

bool AiCreatePool(std::size_t bytes, std::uint32_t childCapacity) {
    // Only one pool may exist at a time, so a second call fails.
    if (bytes == 0 || State().pool != nullptr) return false;
    auto* pool = new CPoolAllocator(bytes, GetCurrentAllocator(), childCapacity);
    if (pool == nullptr) return false;
    // A size of 0 means the pool could not get its memory.
    if (pool->GetSize() == 0) {
        delete pool;
        return false;
    }
    State().pool = pool;
    SetCurrentAllocator(pool);
    return true;
}

CChainedAllocator* GetPoolAllocator() { return State().pool; }

void AiDestroyPool() {
    CPoolAllocator* pool = State().pool;
    if (pool == nullptr) return;
    // The parent is restored only if the pool is still current; an allocator set since then is
    // left in place.
    if (State().current == pool) SetCurrentAllocator(pool->GetParent());
    State().pool = nullptr;
    delete pool;
}

// Being noexcept, a failed allocation makes the new-expression yield null instead of throwing,
// which is why CEntity and CTeam creation checks the result of new.
void* CBaseObject::operator new(std::size_t bytes) noexcept { return AiAlloc(bytes); }
void CBaseObject::operator delete(void* pointer) noexcept { AiFree(pointer); }

}  // namespace Tavo
