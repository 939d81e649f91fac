// Feeds arbitrary bytes to the animation chunk reader (scheme-1 keys); an
// accepted animation must write, read and write again to the same bytes,
// and a player of one node must take it or refuse it without hanging.
#include "fuzz/skeleton_plugins.h"
#include "tools/scene_writer/scene_writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto read = [](QfStream* s) {
        QfAnimation* animation = QfAnimationStreamRead(s, scenefuzz::gChunkLength);
        // Another file version is refused without an error, as the format
        // has it; the harness wants every refusal to say why.
        QfError pending;
        QfErrorGet(&pending);
        if (!animation && pending.code == qfERRNONE) pending = QfError{qfANIMPLUGINID, qfERRANIMBADDATA};
        QfErrorSet(&pending);
        return animation;
    };
    const auto destroy = [](QfAnimation* a) { QfAnimationDestroy(a); };
    return scenefuzz::Run(
        data, size, qfCHUNKANIMATION, read,
        [&](QfAnimation* a) {
            scenefuzz::CheckRoundTrip(a, qfCHUNKANIMATION, qfscene::WriteAnimation, read, destroy);
            for (int32_t nodes : {1, 2}) {
                QfAnimPlayer* player = QfAnimPlayerCreate(nodes, qfANIMKEYFRAMEDECLAREDSIZE);
                if (player && QfAnimPlayerSetAnimation(player, a)) {
                    for (int step = 0; step < 8; ++step) QfAnimPlayerAddTime(player, 0.37f * static_cast<float>(step));
                }
                if (player) QfAnimPlayerDestroy(player);
                QfError error;
                QfErrorGet(&error);
            }
        },
        destroy);
}
