/*
 * Drives a plug-in registry's extension chunks through memory streams. Three plug-ins registered
 * on a 64-byte base record write, read, size and skip their sub-chunks, and logging callbacks
 * record which readers and post-read callbacks ran, and in what order. Globals steer those
 * callbacks, so SetUp resets them and sizes a zeroed object to the registry's current size before
 * every test. Each chunk is either written by the registry and read back, or assembled by hand
 * with PutHeader and Put32 to feed it lying lengths, short bodies, unknown ids or versions out of
 * range. Each case checks the return value, the recorded error and where the stream is left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/core/streams/string_stream.h"
#include "tests/graphics/core/stream_fixture.h"

namespace {

// Shared by every test. RegisterPlugins adds the three plug-ins to it, and object_ is sized from
// its currentSize after that.
QfPluginRegistry gRegistry = QfPluginRegistryMake(64);
std::vector<std::string> gLog;
// Set per case by the resynchronisation test, so the reader takes fewer or more bytes than its
// sub-chunk holds.
int32_t gReadBytes = -1;  // what plug-in 0x501's reader consumes (-1: its length)
bool gFailRead = false;   // plug-in 0x501's reader refuses
bool gFailWrite = false;  // plug-in 0x501's writer refuses
// Compared with the offset each post-read callback is given, so a case can make one chosen
// plug-in's callback refuse; -1 matches none.
int32_t gFailPostAt = -1;  // the post-read callback at this offset refuses

// Returns the int32 at a plug-in's offset in an object. The const_cast lets writers, which get
// const objects, share this helper with readers.
int32_t& Word(const void* object, int32_t offset) {
    return *QfPluginExtension<int32_t>(const_cast<void*>(object), offset);
}

// 0x501: one word. 0x502: two words. 0x503: nothing to write, but reads.
QfStream* Write501(QfStream* s, int32_t, const void* o, int32_t off, int32_t) {
    if (gFailWrite) return nullptr;
    return QfStreamWriteInt32(s, &Word(o, off), 4);
}
// Logs the length it was handed before anything else, so a log entry proves the registry called
// it. It then reads want bytes and stores the first four as little-endian. The word stays
// untouched when fewer than four are taken, and a short stream returns null.
QfStream* Read501(QfStream* s, int32_t length, void* o, int32_t off, int32_t) {
    gLog.push_back("read 501 " + std::to_string(length));
    if (gFailRead) return nullptr;
    int32_t want = gReadBytes < 0 ? length : gReadBytes;
    std::vector<uint8_t> bytes(static_cast<size_t>(want));
    if (QfStreamRead(s, bytes.data(), bytes.size()) != bytes.size()) return nullptr;
    if (want >= 4) Word(o, off) = static_cast<int32_t>(QfReadLittleEndian32(bytes.data()));
    return s;
}
int32_t Size501(const void*, int32_t, int32_t) { return 4; }
QfStream* Write502(QfStream* s, int32_t, const void* o, int32_t off, int32_t) {
    return QfStreamWriteInt32(s, &Word(o, off), 8);
}
// Reads both of the plug-in's words in one 8-byte call.
QfStream* Read502(QfStream* s, int32_t length, void* o, int32_t off, int32_t) {
    gLog.push_back("read 502 " + std::to_string(length));
    return QfStreamRead32(s, &Word(o, off), 8);
}
int32_t Size502(const void*, int32_t, int32_t) { return 8; }
// A size of 0 together with no writer keeps plug-in 0x503 out of what is written, while its reader
// and post-read callback stay registered.
int32_t Size503(const void*, int32_t, int32_t) { return 0; }
QfStream* Read503(QfStream* s, int32_t, void*, int32_t, int32_t) {
    gLog.push_back("read 503");
    return s;
}
// Logs its offset, which tells the three plug-ins' calls apart, since they all share this
// function.
void* PostRead(void* object, int32_t offset, int32_t) {
    gLog.push_back("post " + std::to_string(offset));
    return offset == gFailPostAt ? nullptr : object;
}

class ExtensionChunks : public StreamTest {
protected:
    // Each plug-in gets its offset first; 0x503 still takes 4 bytes though it never writes. Stream
    // and post-read callbacks are then attached by id.
    void RegisterPlugins() override {
        off501_ = QfPluginRegistryAddPlugin(&gRegistry, 4, 0x501, nullptr, nullptr, nullptr);
        off502_ = QfPluginRegistryAddPlugin(&gRegistry, 8, 0x502, nullptr, nullptr, nullptr);
        off503_ = QfPluginRegistryAddPlugin(&gRegistry, 4, 0x503, nullptr, nullptr, nullptr);
        ASSERT_GE(off501_, 0);
        ASSERT_GE(off502_, 0);
        ASSERT_GE(off503_, 0);
        QfPluginRegistryAddStream(&gRegistry, 0x501, Read501, Write501, Size501);
        QfPluginRegistryAddStream(&gRegistry, 0x502, Read502, Write502, Size502);
        QfPluginRegistryAddStream(&gRegistry, 0x503, Read503, nullptr, Size503);
        for (int32_t id : {0x501, 0x502, 0x503}) QfPluginRegistryAddPostReadCallback(&gRegistry, id, PostRead);
    }
    void SetUp() override {
        StreamTest::SetUp();
        // Clears any error a previous test left pending, so TakeError in this test sees only its
        // own.
        TakeError();
        // Zero-filled and sized after registration, so every extension offset lies inside it.
        object_.assign(static_cast<size_t>(gRegistry.currentSize), 0);
        gLog.clear();
        gReadBytes = -1;
        gFailRead = gFailWrite = false;
        gFailPostAt = -1;
    }
    void* Object() { return object_.data(); }

    // Opens a growing memory stream from an empty block, writes the object's extensions and
    // returns the bytes Finish collects.
    std::vector<uint8_t> Written(const void* object) {
        QfMemoryBlock none{nullptr, 0};
        QfStream* writer = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
        EXPECT_EQ(QfPluginRegistryWriteExtensions(&gRegistry, writer, object), &gRegistry);
        return Finish(writer);
    }

    int32_t off501_ = -1, off502_ = -1, off503_ = -1;
    std::vector<uint8_t> object_;
};

TEST_F(ExtensionChunks, ByteExactWriteAndReadBack) {
    Word(Object(), off501_) = 0x11223344;
    Word(Object(), off502_) = 5;
    Word(Object(), off502_ + 4) = -6;
    std::vector<uint8_t> bytes = Written(Object());
    std::vector<uint8_t> want;
    // The body is 36 bytes: a 12-byte header plus 4 bytes for 0x501, then a 12-byte header plus 8
    // bytes for 0x502. Plug-in 0x503 adds nothing.
    PutHeader(want, 3, 12 + 4 + 12 + 8);
    PutHeader(want, 0x501, 4);
    Put32(want, 0x11223344);
    PutHeader(want, 0x502, 8);
    Put32(want, 5);
    Put32(want, static_cast<uint32_t>(-6));
    EXPECT_EQ(bytes, want);
    // The size counts the body only, not the outer 12-byte header.
    EXPECT_EQ(QfPluginRegistryGetExtensionsSize(&gRegistry, Object()), 36);

    std::vector<uint8_t> copy(object_.size(), 0);
    QfStream* reader = Reader(bytes);
    ASSERT_EQ(QfPluginRegistryReadExtensions(&gRegistry, reader, copy.data()), &gRegistry);
    EXPECT_EQ(copy, object_);
    // Each reader runs as its sub-chunk is met. The post-read callbacks run afterwards in
    // registration order, including 0x503's, although it had no data.
    std::vector<std::string> log = {"read 501 4", "read 502 8", "post " + std::to_string(off501_),
                                    "post " + std::to_string(off502_), "post " + std::to_string(off503_)};
    EXPECT_EQ(gLog, log);
    QfStreamClose(reader, nullptr);
}

TEST_F(ExtensionChunks, UnknownSubChunkSkippedAndPostReadStillRuns) {
    std::vector<uint8_t> bytes;
    PutHeader(bytes, 1, 4);  // something before the extension chunk
    Put32(bytes, 9);
    // The body holds only the unknown sub-chunk: its 12-byte header and 3 bytes, which are skipped
    // without calling any reader.
    PutHeader(bytes, 3, 12 + 3);
    PutHeader(bytes, 0x7777, 3);
    PutBytes(bytes, "zzz");
    Put32(bytes, 0xABCD);  // data after the chunk
    QfStream* reader = Reader(bytes);
    ASSERT_EQ(QfPluginRegistryReadExtensions(&gRegistry, reader, Object()), &gRegistry);
    EXPECT_EQ(gLog.size(), 3u);  // three post-reads, no reads
    uint32_t after = 0;
    // Reading the trailing word shows that the stream stands exactly after the extension chunk.
    ASSERT_EQ(QfStreamRead32(reader, &after, 4), reader);
    EXPECT_EQ(after, 0xABCDu);
    QfStreamClose(reader, nullptr);
}

TEST_F(ExtensionChunks, NoDataWritesTheHeaderOnly) {
    QfPluginRegistry empty = QfPluginRegistryMake(16);
    QfMemoryBlock none{nullptr, 0};
    QfStream* writer = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    // A registry with no plug-ins still writes an extension chunk, with length 0.
    ASSERT_EQ(QfPluginRegistryWriteExtensions(&empty, writer, Object()), &empty);
    std::vector<uint8_t> want;
    PutHeader(want, 3, 0);
    EXPECT_EQ(Finish(writer), want);
}

TEST_F(ExtensionChunks, SubChunkLongerThanTheBodyIsRefused) {
    std::vector<uint8_t> bytes;
    PutHeader(bytes, 3, 12 + 4);
    // Declares far more than the 4 bytes left in the body.
    PutHeader(bytes, 0x501, 0x7FFFFFFF);
    Put32(bytes, 1);
    PutHeader(bytes, 1, 0);
    QfStream* reader = Reader(bytes);
    EXPECT_EQ(QfPluginRegistryReadExtensions(&gRegistry, reader, Object()), nullptr);
    EXPECT_EQ(TakeError(), qfERRSTREAMREAD);
    EXPECT_TRUE(gLog.empty());  // the reader was never called
    QfStreamClose(reader, nullptr);

    // A sub-chunk longer than its chunk, yet inside the stream: what follows
    // the chunk is the next object's, and no reader may take it as its own.
    bytes.clear();
    PutHeader(bytes, 3, 12 + 4);
    // Declares 8 bytes where the body holds 4; the bytes after it belong to the following chunk.
    PutHeader(bytes, 0x501, 8);
    Put32(bytes, 1);
    PutHeader(bytes, 1, 4);  // the next object
    Put32(bytes, 0x6E657874);
    reader = Reader(bytes);
    EXPECT_EQ(QfPluginRegistryReadExtensions(&gRegistry, reader, Object()), nullptr);
    EXPECT_EQ(TakeError(), qfERRSTREAMREAD);
    EXPECT_TRUE(gLog.empty());
    // The word is still 0, so nothing was taken from the next chunk's bytes.
    EXPECT_EQ(Word(Object(), off501_), 0);
    QfStreamClose(reader, nullptr);

    // The extension chunk's length lies too: the sub-chunk fits the chunk
    // but not the stream, so no reader is handed its length.
    bytes.clear();
    // The chunk claims 0x40000000 bytes, but the stream ends after 28.
    PutHeader(bytes, 3, 0x40000000);
    PutHeader(bytes, 0x501, 0x3FFFFF00);
    Put32(bytes, 1);
    reader = Reader(bytes);
    EXPECT_EQ(QfPluginRegistryReadExtensions(&gRegistry, reader, Object()), nullptr);
    EXPECT_EQ(TakeError(), qfERRSTREAMREAD);
    EXPECT_TRUE(gLog.empty());
    QfStreamClose(reader, nullptr);

    // A body too short for a sub-chunk header.
    bytes.clear();
    // A body of 8 bytes cannot hold a 12-byte sub-chunk header.
    PutHeader(bytes, 3, 8);
    Put32(bytes, 0x501);
    Put32(bytes, 0);
    reader = Reader(bytes);
    EXPECT_EQ(QfPluginRegistryReadExtensions(&gRegistry, reader, Object()), nullptr);
    EXPECT_EQ(TakeError(), qfERRSTREAMREAD);
    QfStreamClose(reader, nullptr);
}

TEST_F(ExtensionChunks, ReaderThatConsumesTooLittleOrTooMuchIsResynchronised) {
    std::vector<uint8_t> bytes;
    // Two sub-chunks of 8 bytes each: 12 + 8 + 12 + 8 = 40.
    PutHeader(bytes, 3, 12 + 8 + 12 + 8);
    PutHeader(bytes, 0x501, 8);
    Put32(bytes, 77);
    Put32(bytes, 0xFFFFFFFF);
    PutHeader(bytes, 0x502, 8);
    Put32(bytes, 1);
    Put32(bytes, 2);
    // Reading 0 or 4 bytes takes less than 0x501's 8; reading 12 or 20 runs on into 0x502's
    // sub-chunk. Either way, reading must resume at 0x502's header, so 0x502 still gets 1 and 2.
    for (int32_t consumed : {0, 4, 12, 20}) {
        gLog.clear();
        gReadBytes = consumed;
        std::vector<uint8_t> object(object_.size(), 0);
        QfStream* reader = Reader(bytes);
        ASSERT_EQ(QfPluginRegistryReadExtensions(&gRegistry, reader, object.data()), &gRegistry) << consumed;
        EXPECT_EQ(Word(object.data(), off502_), 1) << consumed;
        EXPECT_EQ(Word(object.data(), off502_ + 4), 2) << consumed;
        // The memory stream's position shows that the whole input was consumed, ending exactly at
        // the last byte.
        EXPECT_EQ(reader->body.memory.position, bytes.size());
        QfStreamClose(reader, nullptr);
    }
}

TEST_F(ExtensionChunks, SkipWalksTheSubChunks) {
    std::vector<uint8_t> bytes = Written(Object());
    // A marker after the chunk shows where skipping stopped.
    Put32(bytes, 0x5A5A);
    QfStream* reader = Reader(bytes);
    ASSERT_EQ(QfPluginRegistrySkipExtensions(&gRegistry, reader), &gRegistry);
    uint32_t after = 0;
    ASSERT_EQ(QfStreamRead32(reader, &after, 4), reader);
    EXPECT_EQ(after, 0x5A5Au);
    QfStreamClose(reader, nullptr);
}

// A clump-like chunk: {structure of three words, a name, extensions}. Cut at
// every byte, reading fails cleanly with an error recorded; whole, it reads.
TEST_F(ExtensionChunks, TruncationSweep) {
    Word(Object(), off501_) = 41;
    Word(Object(), off502_) = 42;
    QfMemoryBlock none{nullptr, 0};
    QfStream* writer = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    // The body is the struct chunk's header and 12 bytes, the string chunk's header and size, then
    // the extension chunk's header and size.
    const uint32_t body = 12 + 12 + 12 + QfStringStreamGetSize("soldier") + 12 +
                          static_cast<uint32_t>(QfPluginRegistryGetExtensionsSize(&gRegistry, Object()));
    ASSERT_NE(QfStreamWriteChunkHeader(writer, 16, body, 0x37002, 0x16), nullptr);
    ASSERT_NE(QfStreamWriteChunkHeader(writer, 1, 12, 0x37002, 0x16), nullptr);
    int32_t words[3] = {1, -2, 3};
    ASSERT_NE(QfStreamWriteInt32(writer, words, 12), nullptr);
    ASSERT_NE(QfStringStreamWrite("soldier", writer), nullptr);
    ASSERT_EQ(QfPluginRegistryWriteExtensions(&gRegistry, writer, Object()), &gRegistry);
    const std::vector<uint8_t> whole = Finish(writer);
    ASSERT_EQ(whole.size(), 12u + body);

    // Walks the chunk as a reader would: the header, a complex type 16, a struct chunk of exactly
    // 12 bytes within the outer length, the three words, the string, then the extensions. The
    // first step that fails ends the chain and leaves ok false.
    auto parse = [&](std::vector<uint8_t>& bytes, bool allocate) {
        QfStream* stream = Reader(bytes);
        bool ok = false;
        char name[16];
        char* text = nullptr;
        std::vector<uint8_t> object(object_.size(), 0);
        QfChunkHeaderInfo info{};
        uint64_t remaining = 0;
        uint32_t length = 0;
        int32_t back[3];
        // The comma expression loads remaining with the outer body length just before
        // FindChunkWithin narrows it.
        if (QfStreamReadChunkHeaderInfo(stream, &info) && info.type == 16 && info.isComplex &&
            (remaining = info.length, QfStreamFindChunkWithin(stream, 1, &remaining, &length, nullptr)) &&
            length == 12 && QfStreamRead32(stream, back, 12) &&
            (text = QfStringStreamRead(allocate ? nullptr : name, allocate ? 0 : sizeof name, stream)) &&
            QfPluginRegistryReadExtensions(&gRegistry, stream, object.data())) {
            ok = std::string(text) == "soldier" && back[1] == -2 && Word(object.data(), off502_) == 42;
        }
        // Only the allocating read owns text.
        if (allocate && text) QfFree(text);
        QfStreamClose(stream, nullptr);
        return ok;
    };

    // Both string paths are swept: a fixed 16-byte buffer and a string the reader allocates.
    for (bool allocate : {false, true}) {
        std::vector<uint8_t> full(whole);
        ASSERT_TRUE(parse(full, allocate));
        EXPECT_EQ(TakeError(), 0u);
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            // An exact-size copy: any read past the cut is caught.
            std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_FALSE(parse(part, allocate)) << "cut at " << cut;
            // Each failure must leave an error, and TakeError also clears it before the next cut.
            EXPECT_NE(TakeError(), 0u) << "cut at " << cut;
        }
    }
}

// The extension chunk's version must lie in 0x35000..0x37002 for reading
// (0x80000004 otherwise, before any callback runs); skipping does not look.
TEST_F(ExtensionChunks, VersionWindowForReadingNotForSkipping) {
    struct Case {
        uint32_t version;
        bool reads;
    } cases[] = {{0x34FFF, false}, {0x35000, true}, {0x36003, true}, {0x37002, true}, {0x37003, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        // Only the extension chunk's stamp varies; the 0xBEEF word follows the chunk.
        PutHeader(bytes, 3, 12 + 4, QfChunkStampEncode(c.version, 0x16));
        PutHeader(bytes, 0x501, 4);
        Put32(bytes, 99);
        Put32(bytes, 0xBEEF);
        gLog.clear();
        std::vector<uint8_t> object(object_.size(), 0);
        QfStream* reader = Reader(bytes);
        EXPECT_EQ(QfPluginRegistryReadExtensions(&gRegistry, reader, object.data()),
                  c.reads ? &gRegistry : nullptr)
            << std::hex << c.version;
        // Four log entries appear when it reads: 0x501's reader and the three post-read callbacks.
        EXPECT_EQ(TakeErrorRecord().code, c.reads ? qfERRNONE : qfERRCHUNKVERSION) << std::hex << c.version;
        EXPECT_EQ(gLog.size(), c.reads ? 4u : 0u) << std::hex << c.version;
        EXPECT_EQ(Word(object.data(), off501_), c.reads ? 99 : 0);
        QfStreamClose(reader, nullptr);

        reader = Reader(bytes);
        // Skipping must land on the trailing word for every version, including those that reading
        // refuses.
        ASSERT_EQ(QfPluginRegistrySkipExtensions(&gRegistry, reader), &gRegistry) << std::hex << c.version;
        uint32_t after = 0;
        ASSERT_EQ(QfStreamRead32(reader, &after, 4), reader);
        EXPECT_EQ(after, 0xBEEFu);
        QfStreamClose(reader, nullptr);
    }
}

// A refusing read or post-read callback fails the read; post-read callbacks
// after the refusing one do not run. A refusing write callback fails the write.
TEST_F(ExtensionChunks, RefusingCallbacksFail) {
    Word(Object(), off501_) = 7;
    std::vector<uint8_t> bytes = Written(Object());
    struct Case {
        bool failRead;
        int32_t failPostAt;
        std::vector<std::string> log;
    } cases[] = {
        {true, -1, {"read 501 4"}},
        {false, off502_,
         {"read 501 4", "read 502 8", "post " + std::to_string(off501_), "post " + std::to_string(off502_)}},
        {false, off501_, {"read 501 4", "read 502 8", "post " + std::to_string(off501_)}},
    };
    // The same written bytes are read under each case; the log shows which callbacks ran up to the
    // refusal.
    for (const Case& c : cases) {
        gLog.clear();
        gFailRead = c.failRead;
        gFailPostAt = c.failPostAt;
        std::vector<uint8_t> object(object_.size(), 0);
        QfStream* reader = Reader(bytes);
        EXPECT_EQ(QfPluginRegistryReadExtensions(&gRegistry, reader, object.data()), nullptr);
        EXPECT_EQ(gLog, c.log);
        QfStreamClose(reader, nullptr);
    }

    gFailWrite = true;
    QfMemoryBlock none{nullptr, 0};
    QfStream* writer = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    EXPECT_EQ(QfPluginRegistryWriteExtensions(&gRegistry, writer, Object()), nullptr);
    // Finish is still called to end the writer; its bytes are not checked.
    Finish(writer);
}

}  // namespace
