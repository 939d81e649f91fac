// Feeds arbitrary bytes to the light chunk reader; an accepted light must
// write, read and write again to the same bytes.
#include "fuzz/scene_fuzz.h"
#include "graphics/plugins/scene/light.h"
#include "tools/scene_writer/scene_writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto read = [](QfStream* s) { return QfLightStreamRead(s); };
    const auto destroy = [](QfLight* l) { QfLightDestroy(l); };
    return scenefuzz::Run(
        data, size, qfCHUNKLIGHT, read,
        [&](QfLight* l) { scenefuzz::CheckRoundTrip(l, qfCHUNKLIGHT, qfscene::WriteLight, read, destroy); },
        destroy);
}
