// The writer of spline chunks: the points a spline was made from, so that
// reading fits the same control points again.
#include "graphics/core/streams/chunk_header.h"
#include "graphics/plugins/spline/spline.h"
#include "tools/scene_writer/scene_writers.h"

namespace qfscene {

bool WriteSpline(ChunkWriter& out, const QfSpline* spline) {
    const int32_t numPoints = QfSplineGetNumPoints(spline);
    out.Begin(qfCHUNKSPLINE);
    out.Text(spline->name, qfSPLINENAMELENGTH).I32(numPoints).I32(spline->kind);
    for (int32_t i = 0; i < numPoints; ++i) out.F32(spline->points[i].x).F32(spline->points[i].y).F32(spline->points[i].z);
    out.End();
    return out.ok();
}

}  // namespace qfscene
