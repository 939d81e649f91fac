// ai/core/memory/ holds the AI engine's allocators, allocation hooks and
// pooled lists.
//
// Every allocation of the AI engine: through the current allocator, then the
// host's allocation hook; every free through the root allocator, then the
// host's free hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace Tavo {

class CAllocator;
class CChainedAllocator;

using AllocationHook = void (*)(void* pointer, std::size_t bytes, CAllocator* servedBy);
using FreeHook = void (*)(void* pointer, CAllocator* takenBy);

void* AiAlloc(std::size_t bytes);
void AiFree(void* pointer);

// Zero-initialised array of `count` trivially constructible values, or null
// when the byte size would wrap or memory is out.
template <class T>
T* AiAllocArray(std::size_t count) {
    if (count == 0 || count > SIZE_MAX / sizeof(T)) return nullptr;
    void* memory = AiAlloc(count * sizeof(T));
    if (memory == nullptr) return nullptr;
    T* array = static_cast<T*>(memory);
    for (std::size_t i = 0; i < count; ++i) new (&array[i]) T();
    return array;
}

// Copy of a text in engine memory; null for a null text or no memory.
char* AiStrDup(const char* text);
// The same for at most `maxLength` characters of the text.
char* AiStrNDup(const char* text, std::size_t maxLength);

CChainedAllocator* GetCurrentAllocator();
void SetCurrentAllocator(CChainedAllocator* allocator);
CAllocator* GetRootAllocator();
void SetRootAllocator(CAllocator* allocator);
void SetAllocationHooks(AllocationHook onAllocate, FreeHook onFree);

// Makes the pool once (byte count not 0) and makes it current. False when no
// pool was made by this call.
bool AiCreatePool(std::size_t bytes, std::uint32_t childCapacity);
CChainedAllocator* GetPoolAllocator();
// Destroys the pool (when nothing lives in it any more) and makes its parent
// current again.
void AiDestroyPool();

}  // namespace Tavo
