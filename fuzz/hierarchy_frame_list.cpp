// Feeds arbitrary bytes to the frame-list reader with the hierarchy
// extension attached; an accepted list must write, read and write again to
// the same bytes, and its hierarchies attach and update.
#include <vector>

#include "fuzz/skeleton_plugins.h"
#include "graphics/core/frames/frame.h"
#include "tools/scene_writer/scene_writers.h"

namespace {

QfFrame* ReadFrames(QfStream* stream) {
    QfFrameList list{};
    if (!QfFrameListStreamRead(stream, &list)) return nullptr;
    QfFrame* root = list.count ? list.frames[0] : nullptr;
    // Trees after the first are not written back; they go now (their roots
    // first collected: destroying a tree frees frames later in the list).
    std::vector<QfFrame*> others;
    for (int32_t i = 1; i < list.count; ++i) {
        if (!QfFrameGetParent(list.frames[i])) others.push_back(list.frames[i]);
    }
    for (QfFrame* other : others) QfFrameDestroyHierarchy(other);
    QfFrameListDeinit(&list);
    if (!root) QfErrorRecord(0, qfERRBADARGUMENT);
    return root;
}

bool WriteFrames(qfscene::ChunkWriter& out, const QfFrame* root) {
    std::vector<QfFrame*> frames;
    return qfscene::WriteFrameList(out, const_cast<QfFrame*>(root), &frames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto destroy = [](QfFrame* f) { QfFrameDestroyHierarchy(f); };
    return scenefuzz::Run(
        data, size, qfCHUNKFRAMELIST, ReadFrames,
        [&](QfFrame* root) {
            scenefuzz::CheckRoundTrip(root, qfCHUNKFRAMELIST, WriteFrames, ReadFrames, destroy);
            if (QfAnimHierarchy* h = QfFrameGetAnimHierarchy(root)) QfAnimHierarchyAttach(h);
            QfFrameSyncDirty();
        },
        destroy);
}
