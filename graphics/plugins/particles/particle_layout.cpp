// Property storage of particle containers: one block holding every array
// (each after the other, strides their own sizes) or one record per particle
// (every stride the record size), starting at the block's first 16-aligned
// address. Sizes are worked out in size_t.
#include "graphics/plugins/particles/particle_layout.h"

#include <cstddef>

#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/plugins/particles/particle_container.h"

namespace {

// A property flag and its bytes per particle.
struct ArrayKind {
    uint32_t property;
    int32_t bytes;
};

// The position in this table is the index into data->arrays. For example, position, colour and
// size give a record of 12 + 8 + 4 = 24 bytes.
constexpr ArrayKind kArrays[qfPARTICLEARRAYCOUNT] = {
    {qfPARTICLEPOSITION, 12},    {qfPARTICLEMATRIX, 64},       {qfPARTICLENORMAL, 12},
    {qfPARTICLESIZE, 8},         {qfPARTICLECOLOR, 4},         {qfPARTICLEVERTEXCOLORS, 16},
    {qfPARTICLEROTATION2D, 4},   {qfPARTICLETEXCOORDS2, 16},   {qfPARTICLETEXCOORDS4, 32},
};

}  // namespace

// An index out of range gives 0.
uint32_t QfParticleArrayProperty(int32_t i) {
    return i >= 0 && i < qfPARTICLEARRAYCOUNT ? kArrays[i].property : 0;
}

int32_t QfParticleArrayBytes(int32_t i) { return i >= 0 && i < qfPARTICLEARRAYCOUNT ? kArrays[i].bytes : 0; }

int32_t QfParticleLayoutAllocate(QfParticleContainerData* data, int32_t maxCount) {
    const bool interleaved = (data->flags & qfPARTICLEINTERLEAVED) != 0;
    const auto count = static_cast<size_t>(maxCount);
    size_t record = 0;
    int32_t properties = 0;
    for (const ArrayKind& kind : kArrays) {
        if (!(data->flags & kind.property)) continue;
        record += static_cast<size_t>(kind.bytes);
        ++properties;
    }
    if (interleaved && (data->flags & qfPARTICLEMATRIX)) record = (record + 3) & ~size_t{3};
    // The 16 extra bytes leave room to move the start up to a 16-aligned address. A maxCount of 0
    // still allocates 16 bytes.
    const size_t bytes = count * record + 16;
    auto* block = static_cast<uint8_t*>(QfMalloc(bytes, qfHINTPARTICLE));
    if (!block) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "No memory for %d particles", maxCount));
        return 0;
    }
    data->propertyBlock = block;
    const auto address = reinterpret_cast<uintptr_t>(block);
    // A block at an address ending in 8 starts 8 bytes in; an aligned block starts at 0.
    uint8_t* at = block + ((16 - (address & 15)) & 15);
    uint32_t present = 0;
    for (int32_t i = 0; i < qfPARTICLEARRAYCOUNT; ++i) {
        const ArrayKind& kind = kArrays[i];
        if (!(data->flags & kind.property)) {
            data->arrays[i] = QfParticleArray{nullptr, 0};
            continue;
        }
        present |= kind.property;
        data->arrays[i].data = at;
        // Separate arrays follow one another, each count × bytes long. Interleaved ones sit side
        // by side inside the record, so the next one moves only bytes forward.
        data->arrays[i].stride = interleaved ? static_cast<int32_t>(record) : kind.bytes;
        at += interleaved ? static_cast<size_t>(kind.bytes) : count * static_cast<size_t>(kind.bytes);
    }
    data->interleavedStride = interleaved ? static_cast<int32_t>(record) : 0;
    // The property bits become exactly those laid out; the other flag bits are kept.
    data->flags = (data->flags & ~qfPARTICLEPROPERTYMASK) | present;
    data->propertyCount = properties;
    return 1;
}
