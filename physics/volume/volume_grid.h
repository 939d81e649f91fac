// The grid class ("QfpGrid", type 10): a shared collection of child volumes
// with stored bounds, cached mass properties and thickness. Shape data: the
// grid record (a reference is held) and the query callback through which the
// narrow phase asks for the children overlapping a box. Nothing in this
// system builds grids; the class keeps the contract for records made by
// others.
#pragma once

#include <cstdint>

#include "physics/volume/volume.h"

extern const QfpVolumeClass QfpGridClass;

struct QfpGridRecord {
    QfpVolume* volumes;  // count volume records, 16-byte aligned (QfpMemAlignedAlloc)
    std::int32_t count;
    QfpSphere sphere;
    QfpBoundingBox box;
    float volume;  // cached; negative: not computed yet
    QfVector3 centre;
    QfpMassProps massProps;
    float thickness;  // cached; 0 or less: not computed yet
    std::int32_t references;
    void* arrays[5];  // freed with the record (QfFree); null entries are skipped
};

// Child i, or null beyond the count.
QfpVolume* QfpGridGetVolume(QfpVolume* volume, std::int32_t i);
std::int32_t QfpGridGetNumVolumes(const QfpVolume* volume);
