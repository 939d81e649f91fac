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
#include "platform/d3d9/diagnostics/strict_mode.h"

namespace qftest {

// Whether two outputs hold the same bits (NaNs as NaNs); reports the first
// difference as `who`'s.
inline bool SameVertexBits(const qfd3d9::RasterVertex& expected, const qfd3d9::RasterVertex& got, const char* who) {
    const float* a = &expected.position[0];
    const float* b = &got.position[0];
    for (std::size_t i = 0; i < sizeof expected / sizeof(float); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0 && !(std::isnan(a[i]) && std::isnan(b[i]))) {
            ADD_FAILURE() << who << " and the reference differ at float " << i << ": " << b[i] << " for " << a[i];
            return false;
        }
    }
    return true;
}

// Runs the reference interpreter quietly (strict-mode reports are the
// runner's under test to make) and returns its stray reads.
inline unsigned long long VertexRunReference(const qfd3d9::VertexShaderRun& run, const qfd3d9::FetchedVertex& in,
                                              qfd3d9::RasterVertex* out) {
    auto reference = std::make_unique<qfd3d9::VertexShaderRun>(run);
    qfd3d9::VertexShaderRunInitReference(reference.get());
    reference->outOfRangeReads = 0;
    const bool strict = qfd3d9::StrictMode();
    qfd3d9::StrictModeEnable(false);
    reference->program.run(&reference->program, in, out);
    qfd3d9::StrictModeEnable(strict);
    return reference->outOfRangeReads;
}

// The vertex with every input moved a little (blend indices included), so
// that the lanes of one batch hold different vertices.
inline qfd3d9::FetchedVertex VaryVertex(const qfd3d9::FetchedVertex& in, int k) {
    qfd3d9::FetchedVertex v = in;
    for (auto& slot : v.v) {
        for (float& c : slot) c = c * (1.0f + 0.25f * static_cast<float>(k)) + static_cast<float>(k % 2) * 3.0f;
    }
    return v;
}

inline void VertexRunBoth(qfd3d9::VertexShaderRun* run, const qfd3d9::FetchedVertex& in, qfd3d9::RasterVertex* out) {
    qfd3d9::RasterVertex expected = *out;
    const unsigned long long referenceStray = VertexRunReference(*run, in, &expected);
    const qfd3d9::RasterVertex start = *out;
    const unsigned long long before = run->outOfRangeReads;
    run->program.run(&run->program, in, out);
    SameVertexBits(expected, *out, "the translated runner");
    EXPECT_EQ(run->outOfRangeReads - before, referenceStray);
    if (run->program.runLanes == nullptr) return;
    // Four at once: the vertex in every lane in turn beside three others,
    // and a batch of three (the fourth lane idle). Quietly, and leaving the
    // stray count as the one vertex left it, for the caller's checks.
    const unsigned long long after = run->outOfRangeReads;
    const bool strict = qfd3d9::StrictMode();
    qfd3d9::StrictModeEnable(false);
    struct Restore {
        qfd3d9::VertexShaderRun* run;
        unsigned long long stray;
        bool strict;
        ~Restore() {
            run->outOfRangeReads = stray;
            qfd3d9::StrictModeEnable(strict);
        }
    } restore{run, after, strict};
    for (int count : {4, 3}) {
        for (int lane = 0; lane < count; ++lane) {
            qfd3d9::FetchedVertex batch[4];
            qfd3d9::RasterVertex want[4], got[4];
            qfd3d9::RasterVertex* outs[4] = {&got[0], &got[1], &got[2], &got[3]};
            unsigned long long stray = 0;
            for (int l = 0; l < 4; ++l) {
                batch[l] = l == lane ? in : VaryVertex(in, l + 1);
                want[l] = got[l] = start;
                if (l < count) stray += VertexRunReference(*run, batch[l], &want[l]);
            }
            const unsigned long long lanesBefore = run->outOfRangeReads;
            run->program.runLanes(&run->program, batch, outs, count);
            for (int l = 0; l < 4; ++l) {
                if (!SameVertexBits(want[l], got[l], l < count ? "the four-lane runner" : "an idle lane")) {
                    ADD_FAILURE() << "lane " << l << " of " << count << ", the test's vertex in lane " << lane;
                    return;
                }
            }
            EXPECT_EQ(run->outOfRangeReads - lanesBefore, stray) << "lane " << lane << " of " << count;
        }
    }
}

}  // namespace qftest
