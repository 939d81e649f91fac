// One volume record allocated as the engine allocates them (16-byte aligned;
// free it with QfpVolumeDestroy), for the class tests.
#pragma once

#include "physics/utils/aligned_memory.h"
#include "physics/volume/volume.h"
#include "physics/volume/volume_cylinder.h"

namespace qfptest {

inline QfpVolume* NewVolume() {
    return static_cast<QfpVolume*>(QfpMemAlignedAlloc(sizeof(QfpVolume), 16, qfpMEMHINTOBJECT));
}

// A cylinder of half height h and disc radius R rounded by r; null when the
// allocation fails.
inline QfpVolume* NewCylinder(float h, float R, float r) {
    QfpVolume* v = NewVolume();
    if (v == nullptr) return nullptr;
    QfpVolumeInit(v, &QfpCylinderClass);
    v->shape.words[0] = h;
    v->shape.words[1] = R;
    QfpVolumeSetRadius(v, r);
    return v;
}

} // namespace qfptest
