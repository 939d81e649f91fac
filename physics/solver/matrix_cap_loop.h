// The iteration loop both forms of the solve share: select, update,
// propagate, until no row violates or the allowance is spent. Internal to
// the solver's kernels.
#pragma once

#include "physics/solver/matrix_cap.h"

template <auto Select, auto Update, auto Propagate>
inline std::int32_t QfpMatrixCapIterate(QfpMatrixCapRows* rows, std::int32_t allowance, float tolerance) {
    std::int32_t used = 0;
    std::int32_t group, lane;
    while (used < allowance && Select(rows, rows->groupCount, tolerance, &group, &lane)) {
        const float d = Update(rows, group, lane);
        Propagate(rows, group, lane, d);
        ++used;
    }
    return used;
}
