// Fuzz target of the point mapper's "Halvern Point mapping data" reader: the
// input is a selector byte (bit 0: the block's size is known, as a "RawData"
// block, or not, as a file) and the block. A table that was read is written
// again and every entry is looked up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ai/core/allocator.h"
#include "ai/graph/point_mapper.h"
#include "tests/support/aihost/memory_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        Tavo::CHostAllocator::Instance().Setup(10, std::malloc, std::free);
        return true;
    }();
    if (!ready || size == 0) return 0;
    aihost::MemoryInput in(data + 1, size - 1, (data[0] & 1) != 0);
    auto* mapper = new Tavo::CPointMapper();
    if (mapper == nullptr) return 0;
    if (mapper->ReadBlock(in)) {
        aihost::MemoryOutput out;
        if (!mapper->WriteBlock(out)) std::abort();
        const std::uint16_t n = mapper->GetContainerCount();
        for (std::uint16_t i = 0; i < n; ++i) {
            for (std::uint16_t j = 0; j < n; ++j) {
                for (std::uint16_t k = 0; k < mapper->GetPointCount(i); ++k) {
                    const std::uint16_t entry = mapper->GetEntry(i, j, k);
                    if (entry != Tavo::CPointMapper::kNoPoint && entry >= mapper->GetPointCount(j)) std::abort();
                }
            }
        }
    }
    delete mapper;
    return 0;
}
