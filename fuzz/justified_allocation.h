// What the fuzz harnesses' memory functions hold a reader to: it may
// allocate what its input's records stand for, a few times over with the
// records' in-memory layout and fixed overheads, but a few bytes must never
// ask for gigabytes. A request beyond that is a finding (the harness traps),
// not a refusal the fuzzer would never hear of.
#pragma once

#include <cstddef>

namespace qffuzz {

// Bytes of the input being read; 0 outside a read (engine start-up, the
// harness's own checks), when any request is allowed.
inline size_t gInputBytes = 0;

inline void Justified(size_t bytes) {
    constexpr size_t kOverhead = size_t{1} << 20;
    constexpr size_t kExpansion = 64;
    if (gInputBytes != 0 && bytes > kOverhead + kExpansion * gInputBytes) __builtin_trap();
}

// The input's size is in force for the scope's life.
class InputScope {
public:
    explicit InputScope(size_t size) { gInputBytes = size != 0 ? size : 1; }
    ~InputScope() { gInputBytes = 0; }
    InputScope(const InputScope&) = delete;
    InputScope& operator=(const InputScope&) = delete;
};

}  // namespace qffuzz
