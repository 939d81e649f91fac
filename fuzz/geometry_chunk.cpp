// Feeds arbitrary bytes to the geometry chunk reader (with its material
// list, mesh-header extension, skin sub-chunk and mesh build); an accepted
// geometry must write, read and write again to the same bytes.
#include "fuzz/scene_fuzz.h"
#include "fuzz/skeleton_plugins.h"
#include "graphics/plugins/geometry/geometry.h"
#include "tools/scene_writer/scene_writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto read = [](QfStream* s) { return QfGeometryStreamRead(s); };
    const auto destroy = [](QfGeometry* g) { QfGeometryDestroy(g); };
    return scenefuzz::Run(
        data, size, qfCHUNKGEOMETRY, read,
        [&](QfGeometry* g) { scenefuzz::CheckRoundTrip(g, qfCHUNKGEOMETRY, qfscene::WriteGeometry, read, destroy); },
        destroy);
}
