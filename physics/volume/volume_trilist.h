// The triangle-list class ("QfpTrilist", type 9): static collision made of
// graphics geometry. The volume names a source (a BSP world, one world
// sector, an atomic or a geometry, or none) and, when the narrow phase asks
// for the triangles that may touch a box, a triangle callback gathers them
// into a list through the scene's collision queries. The source is not
// owned. Shape data: the source, its kind and the callback.
#pragma once

#include <cstdint>

#include "physics/volume/triangle_record.h"
#include "physics/volume/volume.h"

extern const QfpVolumeClass QfpTrilistClass;

// Source kinds.
enum : std::int32_t {
    qfpTRILISTWORLD = 0,     // QfWorld
    qfpTRILISTSECTOR = 1,    // QfWorldSector
    qfpTRILISTATOMIC = 2,    // QfAtomic
    qfpTRILISTGEOMETRY = 3,  // QfGeometry
    qfpTRILISTNONE = 4,      // triangles only from a callback the user installs
};

// How the triangles of a list were gathered.
enum : std::uint8_t {
    qfpTRILISTMODEWORLD = 0,     // world query
    qfpTRILISTMODEQUERY = 1,     // atomic or geometry query
    qfpTRILISTMODETREE = 2,      // collision-tree walk of a sector: no normals
};

// Edge flags of every gathered triangle: no source here carries an edge-flag
// table. A record with bit 4 set is skipped by the narrow phase.
inline constexpr std::uint32_t qfpTRILISTEDGEFLAGS = 15;
inline constexpr std::uint32_t qfpTRIANGLESKIP = 0x10;

struct QfpTriangleList {
    std::uint8_t mode;
    std::int32_t count;
    std::int32_t capacity;
    const void* edgeFlagTable;  // none in this system
    QfpTriangleRecord* triangles;
    // Beyond the layout the narrow phase reads: how often a gathering
    // stopped because the list was full (triangles were left out).
    std::uint32_t overflows;
};

// Fills list with the triangles of the volume's source that may touch box
// (world-space corners, upper then lower) for the volume placed by frame.
// Answers the volume.
using QfpTrilistCallback = QfpVolume* (*)(QfpVolume* volume, const QfMatrix* frame, const QfpBoundingBox* box,
                                          void* reserved, QfpTriangleList* list);

// A 16-byte-aligned volume of the class over source with the default
// callback of its kind; null when the allocation fails or the kind is unknown.
QfpVolume* QfpTrilistCreate(const void* source, std::int32_t kind);
// Answers the volume.
QfpVolume* QfpTrilistSetTriangleCallback(QfpVolume* volume, QfpTrilistCallback callback);
// The installed callback, and the default one the kinds start with.
QfpTrilistCallback QfpTrilistGetTriangleCallback(const QfpVolume* volume);
QfpVolume* QfpTrilistDefaultTriangles(QfpVolume* volume, const QfMatrix* frame, const QfpBoundingBox* box,
                                      void* reserved, QfpTriangleList* list);

// Appends one triangle (edge flags qfpTRILISTEDGEFLAGS, plane offset from the
// normal); false, with the overflow counted, when the list is full.
bool QfpTriangleListAppend(QfpTriangleList* list, const QfVector3* v0, const QfVector3* v1, const QfVector3* v2,
                           const QfVector3* normal, const void* source, std::int32_t index);
