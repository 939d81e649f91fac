// What the solver writes back for a joint or a contact after each solve:
// force and torque on end A, then on end B, each in a 16-byte slot.
#pragma once

#include "physics/volume/volume.h"

struct alignas(16) QfpForceRecord {
    QfpVector4 forceA;
    QfpVector4 torqueA;
    QfpVector4 forceB;
    QfpVector4 torqueB;
};
