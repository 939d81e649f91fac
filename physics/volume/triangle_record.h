// The triangle record shared by triangle volumes and the triangle lists that
// gather them. A gathered triangle has exactly the layout of the first part
// of a triangle volume (its frame area, then its shape data), so the narrow
// phase makes a triangle volume from one by copying the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "physics/volume/volume.h"

// Edge flags of a triangle and masks of its support features: each edge
// has a bit, a vertex is the mask of its two edges, the face is 0.
enum : std::uint16_t {
    qfpTRIANGLEEDGE01 = 0x02,  // the edge from vertex 0 to vertex 1
    qfpTRIANGLEEDGE12 = 0x04,
    qfpTRIANGLEEDGE20 = 0x08,
    qfpTRIANGLEVERTEX0 = qfpTRIANGLEEDGE01 | qfpTRIANGLEEDGE20,
    qfpTRIANGLEVERTEX1 = qfpTRIANGLEEDGE01 | qfpTRIANGLEEDGE12,
    qfpTRIANGLEVERTEX2 = qfpTRIANGLEEDGE12 | qfpTRIANGLEEDGE20,
};

struct QfpTriangleRecord {
    QfpVector4 v0;
    QfpVector4 v1;  // w: the plane offset, normal . vertices
    QfpVector4 v2;
    QfpVector4 normal;  // unit face normal; w unused
    const void* source;  // the object the triangle came from
    std::int32_t index;  // the triangle's index in its source
    std::uint32_t edgeFlags;
};

// The record lies over the volume's frame rows and its triangle shape data.
static_assert(offsetof(QfpTriangleRecord, v0) == offsetof(QfpVolume, frame) + offsetof(QfMatrix, right));
static_assert(offsetof(QfpTriangleRecord, v1) == offsetof(QfpVolume, frame) + offsetof(QfMatrix, up));
static_assert(offsetof(QfpTriangleRecord, v1) + offsetof(QfpVector4, w) ==
              offsetof(QfpVolume, frame) + offsetof(QfMatrix, pad1));
static_assert(offsetof(QfpTriangleRecord, v2) == offsetof(QfpVolume, frame) + offsetof(QfMatrix, at));
static_assert(offsetof(QfpTriangleRecord, normal) == offsetof(QfpVolume, frame) + offsetof(QfMatrix, pos));
static_assert(offsetof(QfpTriangleRecord, source) == offsetof(QfpVolume, shape.triangle.source));
static_assert(offsetof(QfpTriangleRecord, index) == offsetof(QfpVolume, shape.triangle.index));
static_assert(offsetof(QfpTriangleRecord, edgeFlags) == offsetof(QfpVolume, shape.triangle.edgeFlags));
static_assert(sizeof(QfpTriangleRecord) <= offsetof(QfpVolume, radius));

// The triangle a triangle volume holds.
inline QfpTriangleRecord* QfpTriangleRecordGet(QfpTriangleRecord* out, const QfpVolume* volume) {
    std::memcpy(out, volume, sizeof(QfpTriangleRecord));
    return out;
}

// Lays record over volume's frame area and shape data; the class and the
// surface values stay as they are.
inline QfpVolume* QfpTriangleRecordPut(QfpVolume* volume, const QfpTriangleRecord* record) {
    std::memcpy(static_cast<void*>(volume), record, sizeof(QfpTriangleRecord));
    return volume;
}
