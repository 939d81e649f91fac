// Feeds arbitrary bytes to the spline chunk reader; an accepted spline must
// write, read and write again to the same bytes, and evaluate anywhere
// (wrapped, eased, beyond its ends, not a number) without leaving its
// control points.
#include <cmath>
#include <limits>

#include "fuzz/scene_fuzz.h"
#include "graphics/plugins/spline/spline.h"
#include "tools/scene_writer/scene_writers.h"

namespace {

const bool gSplineAttached = (scenefuzz::gAttachMore = QfSplinePluginAttach, true);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)gSplineAttached;
    const auto read = [](QfStream* s) { return QfSplineStreamRead(s); };
    const auto destroy = [](QfSpline* s) { QfSplineDestroy(s); };
    return scenefuzz::Run(
        data, size, qfCHUNKSPLINE, read,
        [&](QfSpline* spline) {
            if (spline->name[qfSPLINENAMELENGTH] != '\0') __builtin_trap();
            scenefuzz::CheckRoundTrip(spline, qfCHUNKSPLINE, qfscene::WriteSpline, read, destroy);
            const float inf = std::numeric_limits<float>::infinity();
            for (float t : {0.0f, 0.37f, 1.0f, std::nextafter(1.0f, 0.0f), -2.5f, 1.9f, inf,
                            std::numeric_limits<float>::quiet_NaN()}) {
                for (int32_t mode : {qfSPLINEPATHLINEAR, qfSPLINEPATHEASED}) {
                    QfVector3 position;
                    QfVector3 tangent;
                    if (!QfSplineEvaluate(spline, mode, t, &position, &tangent)) __builtin_trap();
                }
            }
        },
        destroy);
}
