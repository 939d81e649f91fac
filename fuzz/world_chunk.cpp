// Feeds arbitrary bytes to the world chunk reader (totals, material list,
// plane and atomic sectors carved from one block); an accepted world must
// write, read and write again to the same bytes, and every sector must find
// its world.
#include "fuzz/scene_fuzz.h"
#include "graphics/plugins/world/world.h"
#include "tools/scene_writer/world_writer.h"

namespace {

void CheckSector(QfWorldSector* sector, void* world) {
    if (QfWorldSectorGetWorld(sector) != world) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto read = [](QfStream* s) { return QfWorldStreamRead(s); };
    const auto destroy = [](QfWorld* w) { QfWorldDestroy(w); };
    const auto write = [](qfscene::ChunkWriter& out, const QfWorld* w) {
        return qfscene::WriteWorld(out, qfscene::DescribeWorld(w));
    };
    return scenefuzz::Run(
        data, size, qfCHUNKWORLD, read,
        [&](QfWorld* w) {
            QfWorldForAllWorldSectors(w, CheckSector, w);
            scenefuzz::CheckRoundTrip(w, qfCHUNKWORLD, write, read, destroy);
        },
        destroy);
}
