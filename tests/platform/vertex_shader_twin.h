// Runs a prepared vertex program through the translated runner and through
// the reference interpreter on the same vertex, and fails the test unless
// both give the same bits and count the same stray constant reads. NaNs
// match as NaNs: which operand's NaN an SSE operation passes on depends on
// the order the compiler put commutative operands in, so sign and payload
// are not promised.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "platform/d3d9/shader/vertex_shader_interpreter.h"
#include "platform/d3d9/strict_mode.h"

namespace qftest {

inline void VertexRunBoth(qfd3d9::VertexShaderRun* run, const qfd3d9::FetchedVertex& in, qfd3d9::RasterVertex* out) {
    auto reference = std::make_unique<qfd3d9::VertexShaderRun>(*run);
    qfd3d9::VertexShaderRunInitReference(reference.get());
    reference->outOfRangeReads = 0;
    qfd3d9::RasterVertex expected = *out;
    // Strict-mode reports are the translated runner's to make: the
    // reference runs quietly.
    const bool strict = qfd3d9::StrictMode();
    qfd3d9::StrictModeEnable(false);
    reference->program.run(&reference->program, in, &expected);
    qfd3d9::StrictModeEnable(strict);
    const unsigned long long before = run->outOfRangeReads;
    run->program.run(&run->program, in, out);
    const float* a = &expected.position[0];
    const float* b = &out->position[0];
    for (std::size_t i = 0; i < sizeof expected / sizeof(float); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0 && !(std::isnan(a[i]) && std::isnan(b[i]))) {
            ADD_FAILURE() << "the translated runner and the interpreter differ at float " << i << ": " << b[i]
                          << " for " << a[i];
            break;
        }
    }
    EXPECT_EQ(run->outOfRangeReads - before, reference->outOfRangeReads);
}

}  // namespace qftest
