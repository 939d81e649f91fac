// Writers of animation files.
#include "graphics/core/chunk_header.h"
#include "graphics/plugins/anim.h"
#include "tools/scene_writer/scene_writers.h"

namespace qfscene {

// Writes the animation's body inside an animation chunk; End runs even when the write fails, and
// success needs both the write and the writer's state.
bool WriteAnimation(ChunkWriter& out, const QfAnimation* animation) {
    out.Begin(qfCHUNKANIMATION);
    const bool ok = out.Engine([&](QfStream* stream) { return QfAnimationStreamWrite(stream, animation) != nullptr; });
    out.End();
    return ok && out.ok();
}

}  // namespace qfscene
