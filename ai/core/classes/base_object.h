// ai/core/classes/ holds the polymorphic root and the class descriptors that
// register classes.
//
// Root of the AI engine's polymorphic classes. Every object made with `new`
// below it takes its memory from the AI allocator chain (host functions, then
// the world's pool) and gives it back through the root allocator; a failed
// allocation makes the new-expression answer null instead of throwing.
#pragma once

#include <cstddef>

namespace Tavo {

class CBaseObject {
public:
    virtual ~CBaseObject() = default;

    static void* operator new(std::size_t bytes) noexcept;
    static void operator delete(void* pointer) noexcept;
    static void* operator new[](std::size_t) = delete;
    static void operator delete[](void*) = delete;
};

}  // namespace Tavo
