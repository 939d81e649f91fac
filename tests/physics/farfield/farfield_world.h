#pragma once
// A far field and its pair table laid out in one block, as the world manager
// lays them out, for the far-field tests and benchmark.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "physics/farfield/farfield.h"

inline QfpBoundingBox FarfieldBox(float lx, float ly, float lz, float ux, float uy, float uz) {
    return QfpBoundingBox{{ux, uy, uz}, 0.0f, {lx, ly, lz}, 0.0f};
}

struct FarfieldWorld {
    std::unique_ptr<std::max_align_t[]> block;
    QfpFarfieldPairTable* table = nullptr;
    QfpFarfield* farfield = nullptr;

    FarfieldWorld(uint32_t objects, uint32_t pairs, const QfpBoundingBox& world, float margin) {
        const size_t size = QfpFarfieldPairTableGetSize(objects, pairs) + sizeof(QfpFarfield);
        block.reset(new std::max_align_t[size / sizeof(std::max_align_t) + 1]);
        auto* cursor = reinterpret_cast<uint8_t*>(block.get());
        table = QfpFarfieldPairTableInit(&cursor, objects, pairs);
        farfield = QfpFarfieldInit(&cursor, table, objects, &world, margin);
    }
};
