// Plug-in extensions of frames, cameras and rasters: constructors, refusals,
// destructors, copies, and extension data read with frame lists and cameras.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/cameras/camera_module.h"
#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/frames/frame_module.h"
#include "graphics/core/memory/freelist.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/rasters/raster_module.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "tests/graphics/core/chunk_bytes.h"
#include "tests/graphics/core/started_engine.h"

namespace {

// The same id is registered with frames, cameras and rasters, and each registry returns its own
// offset for it.
constexpr std::int32_t kPluginId = 0x7F1;
// A word that ReadWord refuses, used to make an extension read fail at a chosen chunk.
constexpr std::int32_t kRefusedValue = 0xBAD;

// The callbacks bump these counters, so tests can check how many objects were built, torn down or
// copied.
int g_constructed = 0, g_destroyed = 0, g_copied = 0;
bool g_refuseConstruct = false;

std::int32_t& Word(void* object, std::int32_t offset) { return *QfPluginExtension<std::int32_t>(object, offset); }

// Writes -1 so that a created object shows its constructor ran. Returns null while
// g_refuseConstruct is set.
void* Construct(void* object, std::int32_t offset, std::int32_t) {
    if (g_refuseConstruct) return nullptr;
    ++g_constructed;
    Word(object, offset) = -1;
    return object;
}
void* Destruct(void* object, std::int32_t, std::int32_t) {
    ++g_destroyed;
    return object;
}
// Adds 1000 so a copied value differs from its source: 77 becomes 1077.
void* Copy(void* destination, const void* source, std::int32_t offset, std::int32_t) {
    ++g_copied;
    Word(destination, offset) = Word(const_cast<void*>(source), offset) + 1000;
    return destination;
}
// Reads one word; a word of 0xBAD is refused.
QfStream* ReadWord(QfStream* stream, std::int32_t, void* object, std::int32_t offset, std::int32_t) {
    std::uint8_t bytes[4];
    if (QfStreamRead(stream, bytes, 4) != 4) return nullptr;
    const auto value = static_cast<std::int32_t>(QfReadLittleEndian32(bytes));
    if (value == kRefusedValue) return nullptr;
    Word(object, offset) = value;
    return stream;
}
std::int32_t SizeWord(const void*, std::int32_t, std::int32_t) { return 4; }

using qftest::Put32;
using qftest::PutHeader;

// An extension chunk holding the plug-in's one word.
void PutExtension(std::vector<std::uint8_t>& out, std::int32_t value) {
    // The body is 16 bytes: the sub-chunk's 12-byte header plus the 4-byte word.
    PutHeader(out, qfCHUNKEXTENSION, 16);
    PutHeader(out, kPluginId, 4);
    Put32(out, static_cast<std::uint32_t>(value));
}

class ObjectPluginsTest : public qftest::StartedEngine {
protected:
    // Each offset must lie at or past the end of its object's record, since extensions follow the
    // record. Frames attach stream callbacks through a frame call that returns the frame offset,
    // cameras through their registry directly, and rasters get none.
    void RegisterPlugins() override {
        frameOffset_ = QfFrameRegisterPlugin(4, kPluginId, Construct, Destruct, Copy);
        cameraOffset_ = QfCameraRegisterPlugin(4, kPluginId, Construct, Destruct, Copy);
        rasterOffset_ = QfRasterRegisterPlugin(4, kPluginId, Construct, Destruct, Copy);
        ASSERT_GE(frameOffset_, static_cast<std::int32_t>(sizeof(QfFrame)));
        ASSERT_GE(cameraOffset_, static_cast<std::int32_t>(sizeof(QfCamera)));
        ASSERT_GE(rasterOffset_, static_cast<std::int32_t>(sizeof(QfRaster)));
        ASSERT_EQ(QfFrameRegisterPluginStream(kPluginId, ReadWord, nullptr, SizeWord), frameOffset_);
        ASSERT_GE(QfPluginRegistryAddStream(&QfCameraRegistry, kPluginId, ReadWord, nullptr, SizeWord), 0);
    }
    void SetUp() override {
        // Reset before the base SetUp so the counts start at zero.
        g_constructed = g_destroyed = g_copied = 0;
        g_refuseConstruct = false;
        StartedEngine::SetUp();
    }
    static QfStream* Open(std::vector<std::uint8_t>& bytes, QfMemoryBlock* block) {
        *block = {bytes.data(), bytes.size()};
        return QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, block);
    }
    // Counts the free list's entries in use, through a callback that bumps the int passed to it.
    static int Used(QfFreeList* list) {
        int used = 0;
        QfFreeListForEachUsed(list, [](void*, void* n) { ++*static_cast<int*>(n); }, &used);
        return used;
    }
    std::int32_t frameOffset_ = -1, cameraOffset_ = -1, rasterOffset_ = -1;
};

// Three frames (a root and two children): each extension chunk goes to its
// own frame, in order; a refused one undoes every frame, destructors included.
TEST_F(ObjectPluginsTest, FrameListExtensionsReachTheirFramesOrUndoEverything) {
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse);
        g_constructed = g_destroyed = 0;
        std::vector<std::uint8_t> bytes;
        // A count word, then 56 bytes per frame: twelve floats, the parent index and one more
        // word.
        PutHeader(bytes, qfCHUNKSTRUCT, 4 + 56 * 3);
        Put32(bytes, 3);
        // -1 marks the root; both children name frame 0.
        const std::int32_t parents[3] = {-1, 0, 0};
        for (std::int32_t parent : parents) {
            for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f})
                Put32(bytes, std::bit_cast<std::uint32_t>(f));
            Put32(bytes, static_cast<std::uint32_t>(parent));
            Put32(bytes, 0);
        }
        PutExtension(bytes, 10);
        // When refuse is set, the middle frame's extension is refused after the first one has been
        // read.
        PutExtension(bytes, refuse ? kRefusedValue : 20);
        PutExtension(bytes, 30);
        QfMemoryBlock block;
        QfStream* stream = Open(bytes, &block);
        QfFrameList list{};
        QfFrameList* got = QfFrameListStreamRead(stream, &list);
        QfStreamClose(stream, nullptr);
        // All three frames are constructed before the extensions are read, in both rounds.
        EXPECT_EQ(g_constructed, 3);
        if (refuse) {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(g_destroyed, 3);
            EXPECT_EQ(Used(QfFrameModuleData()->freeList), 0);
            // Clears the recorded error so it does not reach the next round or test.
            TakeError();
            continue;
        }
        ASSERT_EQ(got, &list);
        EXPECT_EQ(Word(list.frames[0], frameOffset_), 10);
        EXPECT_EQ(Word(list.frames[1], frameOffset_), 20);
        EXPECT_EQ(Word(list.frames[2], frameOffset_), 30);
        QfFrameSyncDirty();
        QfFrameDestroyHierarchy(list.frames[0]);
        QfFrameListDeinit(&list);
        // Destroying the hierarchy runs each frame's destructor once.
        EXPECT_EQ(g_destroyed, 3);
    }
}

// A constructor that refuses makes creation fail and leaves nothing behind:
// no frame, camera or raster record, and no driver raster.
TEST_F(ObjectPluginsTest, RefusingConstructorsFailCreation) {
    g_refuseConstruct = true;
    EXPECT_EQ(QfFrameCreate(), nullptr);
    EXPECT_EQ(QfCameraCreate(), nullptr);
    EXPECT_EQ(QfRasterCreate(8, 8, 32, qfRASTERTYPENORMAL), nullptr);
    EXPECT_EQ(Used(QfFrameModuleData()->freeList), 0);
    EXPECT_EQ(Used(QfCameraModuleData()->freeList), 0);
    EXPECT_EQ(Used(QfRasterModuleData()->freeList), 0);
    // The driver holds no raster, so the refused raster creation left nothing behind at the driver
    // either.
    EXPECT_EQ(QfTestDriverRasterCount(), 0);
    g_refuseConstruct = false;
    QfFrame* frame = QfFrameCreate();
    QfRaster* raster = QfRasterCreate(8, 8, 32, qfRASTERTYPENORMAL);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(raster, nullptr);
    // -1 is the value Construct writes.
    EXPECT_EQ(Word(frame, frameOffset_), -1);
    EXPECT_EQ(Word(raster, rasterOffset_), -1);
    QfFrameDestroy(frame);
    QfRasterDestroy(raster);
    EXPECT_EQ(g_destroyed, 2);
}

// Cameras: the extension chunk read with the camera reaches its plug-in; a
// clone runs the copy callbacks; destroying runs the destructors.
TEST_F(ObjectPluginsTest, CameraExtensionsAreReadCopiedAndDestroyed) {
    std::vector<std::uint8_t> bytes;
    // 32 bytes: seven floats and the projection word.
    PutHeader(bytes, qfCHUNKSTRUCT, 32);
    for (float f : {1.f, 1.f, 0.f, 0.f, 0.1f, 100.f, 50.f}) Put32(bytes, std::bit_cast<std::uint32_t>(f));
    Put32(bytes, qfPERSPECTIVE);
    PutExtension(bytes, 77);
    QfMemoryBlock block;
    QfStream* stream = Open(bytes, &block);
    QfCamera* camera = QfCameraStreamRead(stream);
    QfStreamClose(stream, nullptr);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(Word(camera, cameraOffset_), 77);
    QfCamera* copy = QfCameraClone(camera);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(g_copied, 1);
    // 77 plus the 1000 that Copy adds.
    EXPECT_EQ(Word(copy, cameraOffset_), 1077);
    QfCameraDestroy(copy);
    QfCameraDestroy(camera);
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_EQ(Used(QfCameraModuleData()->freeList), 0);

    // A refused extension loses the camera it made.
    bytes.resize(bytes.size() - 4);
    // Replaces the extension's last word, 77, with 0xBAD, so the same chunk is now refused.
    Put32(bytes, kRefusedValue);
    stream = Open(bytes, &block);
    EXPECT_EQ(QfCameraStreamRead(stream), nullptr);
    QfStreamClose(stream, nullptr);
    TakeError();
    EXPECT_EQ(Used(QfCameraModuleData()->freeList), 0);
    // The third destructor call is the refused camera's.
    EXPECT_EQ(g_destroyed, 3);
}

} // namespace
