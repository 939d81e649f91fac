// One volume record allocated as the engine allocates them (16-byte aligned;
// free it with QfpVolumeDestroy), for the class tests.
#pragma once

#include "physics/src/core/utils/src/aligned_memory.h"
#include "physics/src/core/volume/src/volume.h"

namespace qfptest {

inline QfpVolume* NewVolume() {
    return static_cast<QfpVolume*>(QfpMemAlignedAlloc(sizeof(QfpVolume), 16, qfpMEMHINTOBJECT));
}

} // namespace qfptest
