// Feeds arbitrary bytes to the frame-list and camera chunk readers over a
// memory stream (the first byte chooses the reader), with a frame plug-in
// whose stream data is read. Whatever a reader builds is destroyed, and the
// frame and camera freelists must be empty afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/cameras/camera_module.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/frames/frame_module.h"
#include "graphics/core/memory/freelist.h"
#include "graphics/core/streams/stream.h"

namespace {

// Lengths above 4 are skipped whole. Lengths 0 to 4 are read into a zeroed buffer, and only its
// first byte lands in the frame's extension, so a length of 0 stores 0. A short read returns null
// and fails the frame.
QfStream* ReadTag(QfStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    if (length < 0 || length > 4) return QfStreamSkip(stream, static_cast<size_t>(length)) ? stream : nullptr;
    uint8_t bytes[4] = {};
    if (QfStreamRead(stream, bytes, static_cast<size_t>(length)) != static_cast<size_t>(length)) return nullptr;
    *QfPluginExtension<uint8_t>(object, offset) = bytes[0];
    return stream;
}

// The address of the static window is what QfEngineOpen gets, so it outlives the call. Plug-in
// registration sits between init and open, and the 4-byte extension and its stream reader share
// the id 0x510.
bool Start() {
    static int window = 1;
    if (!QfEngineInit(nullptr, 0, 0)) return false;
    QfFrameRegisterPlugin(4, 0x510, QfPluginExtensionZero, nullptr, nullptr);
    QfFrameRegisterPluginStream(0x510, ReadTag, nullptr, nullptr);
    return QfEngineOpen(&window) && QfEngineStart();
}

// The callback counts each used entry through the context pointer.
int Used(QfFreeList* freeList) {
    int used = 0;
    QfFreeListForEachUsed(freeList, [](void*, void* n) { ++*static_cast<int*>(n); }, &used);
    return used;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Start-up runs once per process; if it fails, every later input is ignored.
    static const bool started = Start();
    if (!started || size < 1) return 0;
    // The first byte picks the reader, and the rest is the stream's contents.
    QfMemoryBlock block{const_cast<uint8_t*>(data + 1), size - 1};
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
    if (!stream) return 0;
    if (data[0] & 1) {
        if (QfCamera* camera = QfCameraStreamRead(stream)) QfCameraDestroy(camera);
    } else {
        QfFrameList list{};
        if (QfFrameListStreamRead(stream, &list)) {
            // Roots are collected before any hierarchy is destroyed, so no freed frame is read
            // while the list is walked.
            std::vector<QfFrame*> roots;
            for (int32_t i = 0; i < list.count; ++i)
                if (QfFrameGetParent(list.frames[i]) == nullptr) roots.push_back(list.frames[i]);
            for (QfFrame* root : roots) QfFrameDestroyHierarchy(root);
            QfFrameListDeinit(&list);
        }
        QfFrameSyncDirty();
    }
    QfStreamClose(stream, nullptr);
    QfError error;
    QfErrorGet(&error);
    // A frame or camera still in use here is one that a read or destroy path failed to free.
    if (Used(QfFrameModuleData()->freeList) != 0 || Used(QfCameraModuleData()->freeList) != 0) std::abort();
    return 0;
}
