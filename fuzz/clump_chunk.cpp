// Feeds arbitrary bytes to the clump chunk reader (frame list, geometry
// list, atomics, lights, cameras); an accepted clump must write, read and
// write again to the same bytes.
#include "fuzz/scene_fuzz.h"
#include "graphics/plugins/scene/clump.h"
#include "tools/scene_writer/scene_writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto read = [](QfStream* s) { return QfClumpStreamRead(s); };
    const auto destroy = [](QfClump* c) { QfClumpDestroy(c); };
    const auto write = [](qfscene::ChunkWriter& out, const QfClump* c) { return qfscene::WriteClump(out, c); };
    return scenefuzz::Run(
        data, size, qfCHUNKCLUMP, read,
        [&](QfClump* c) { scenefuzz::CheckRoundTrip(c, qfCHUNKCLUMP, write, read, destroy); }, destroy);
}
