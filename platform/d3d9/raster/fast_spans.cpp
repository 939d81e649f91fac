#include "platform/d3d9/raster/fast_spans.h"

namespace qfd3d9 {

SpanRoutine ChooseSpan(const PixelSetup&, const char** name) {
    *name = "generic";
    return SpanGeneric;
}

}  // namespace qfd3d9
