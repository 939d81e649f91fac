/*
 * Drives the stream module through memory, file, file-name and callback streams on a started
 * engine, checking the bytes written, the stream's position and capacity fields, and the error
 * each failure records. Chunk headers travel as three little-endian words, and QfChunkStampEncode
 * packs the version and build into the third word. The largest tests check the chunk searches,
 * QfStreamFindChunk, QfStreamFindChunkOrEnd and QfStreamFindChunkWithin, against WalkByHand and
 * against FindByHeaders and FindOrEndByHeaders, which read one header at a time through the public
 * calls, over chunk runs that are cut at chosen offsets or built at random. FileStreams works on a
 * temporary drive reached by names that begin with S:. The StreamLifetime tests start and stop the
 * engine themselves, and allocation counts show which blocks a stream owns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "graphics/core/streams/stream_report.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/toolkits/fs_manager.h"
#include "graphics/toolkits/fs_stdio.h"
#include "graphics/toolkits/win32_fs.h"
#include "platform/win32/path_mapping.h"
#include "graphics/core/memory/memory_functions.h"
#include "tests/graphics/core/counting_allocator.h"
#include "tests/graphics/core/stream_fixture.h"
#include "tests/graphics/core/temp_drive.h"

namespace {

using Streams = StreamTest;

// Version 0x37002 with build 0x16 packs to 0x1C020016; decoding also accepts old-form stamps,
// which give a version and build 0.
TEST(ChunkStamp, EncodeAndDecode) {
    EXPECT_EQ(QfChunkStampEncode(0x37002, 0x16), 0x1C020016u);
    struct Case {
        uint32_t stamp, version, build;
    } cases[] = {
        {0x1C020016, 0x37002, 0x16},
        {0x00000310, 0x31000, 0},        // old form: version only
        {0x00000350, 0x35000, 0},
        {0x14000001, 0x35000, 1},
        {0xFFFFFFFF, 0x6FF3F, 0xFFFF},
    };
    // Each stamp decodes to the version and build listed in its row.
    for (const Case& c : cases) {
        uint32_t version, build;
        QfChunkStampDecode(c.stamp, &version, &build);
        EXPECT_EQ(version, c.version) << std::hex << c.stamp;
        EXPECT_EQ(build, c.build) << std::hex << c.stamp;
    }
    // Bits 6 and 7 of the version do not survive the packing.
    uint32_t version, build;
    // 0x370C2 differs from 0x37002 only in the bits 0xC0, so it encodes to the same stamp and
    // decodes back to 0x37002.
    QfChunkStampDecode(QfChunkStampEncode(0x370C2, 7), &version, &build);
    EXPECT_EQ(version, 0x37002u);
    EXPECT_EQ(build, 7u);
}

TEST_F(Streams, HeaderBytesAreLittleEndian) {
    // A memory stream opened without a record fails, and TakeError clears the error it leaves.
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, nullptr);
    EXPECT_EQ(stream, nullptr);  // a memory stream needs its record
    TakeError();
    QfMemoryBlock none{nullptr, 0};
    stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    ASSERT_NE(stream, nullptr);
    // Type, length and stamp each go out as four bytes, lowest byte first: 0x0A0B0C0D is written
    // as 0D 0C 0B 0A, and the stamp for 0x37002 with build 0x16 is 0x1C020016.
    ASSERT_EQ(QfStreamWriteChunkHeader(stream, 0x0A0B0C0D, 0x11223344, 0x37002, 0x16), stream);
    std::vector<uint8_t> want = {0x0D, 0x0C, 0x0B, 0x0A, 0x44, 0x33, 0x22, 0x11, 0x16, 0x00, 0x02, 0x1C};
    EXPECT_EQ(Finish(stream), want);

    std::vector<uint8_t> bytes(want);
    QfStream* reader = Reader(bytes);
    QfChunkHeaderInfo info{};
    // Reading the twelve bytes back gives the same fields, and this type is not one of the complex
    // ones.
    ASSERT_EQ(QfStreamReadChunkHeaderInfo(reader, &info), reader);
    EXPECT_EQ(info.type, 0x0A0B0C0Du);
    EXPECT_EQ(info.length, 0x11223344u);
    EXPECT_EQ(info.version, 0x37002u);
    EXPECT_EQ(info.build, 0x16u);
    EXPECT_EQ(info.isComplex, 0);
    // A second read finds no bytes at all and records end of stream.
    EXPECT_EQ(QfStreamReadChunkHeaderInfo(reader, &info), nullptr);  // nothing left
    EXPECT_EQ(TakeError(), qfERRENDOFSTREAM);
    QfStreamClose(reader, nullptr);
}

TEST(ChunkTypes, ComplexTable) {
    // For types 0 to 63, QfChunkIsComplex answers 1 for exactly the types in this list.
    std::vector<uint32_t> complex = {5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 18, 20, 26};
    for (uint32_t type = 0; type < 64; ++type) {
        QfChunkHeaderInfo info{type, 0, 0, 0, 0};
        bool want = std::find(complex.begin(), complex.end(), type) != complex.end();
        EXPECT_EQ(QfChunkIsComplex(&info), want ? 1 : 0) << type;
    }
}

TEST_F(Streams, MemoryGrowth) {
    QfMemoryBlock none{nullptr, 0};
    std::vector<uint8_t> data(600, 0xAB);
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(QfStreamWrite(stream, data.data(), 513), stream);
    // A fresh stream that receives 513 bytes ends with a capacity of 1,025, that is 512 + 513.
    EXPECT_EQ(stream->body.memory.size, 1025u);
    Finish(stream);

    stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    ASSERT_EQ(QfStreamWrite(stream, data.data(), 10), stream);
    // Ten bytes fit in the first capacity of 512; the next 600 bytes need 610 in all, so the
    // capacity grows by 600 to 1,112.
    EXPECT_EQ(stream->body.memory.size, 512u);
    ASSERT_EQ(QfStreamWrite(stream, data.data(), 600), stream);
    EXPECT_EQ(stream->body.memory.size, 1112u);
    EXPECT_EQ(Finish(stream).size(), 610u);

    // A length that would overflow the capacity is refused.
    stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    // With 10 bytes already held, adding SIZE_MAX - 100 would pass SIZE_MAX, so the write fails
    // with qfERRNOMEMORY and the 10 bytes are kept.
    ASSERT_EQ(QfStreamWrite(stream, data.data(), 10), stream);
    EXPECT_EQ(QfStreamWrite(stream, data.data(), SIZE_MAX - 100), nullptr);
    EXPECT_EQ(TakeError(), qfERRNOMEMORY);
    EXPECT_EQ(Finish(stream).size(), 10u);

    // A written stream closed without an out record frees its block.
    stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    ASSERT_EQ(QfStreamWrite(stream, data.data(), 100), stream);
    EXPECT_TRUE(QfStreamClose(stream, nullptr));
}

TEST_F(Streams, MemoryRoundTripThenEndOfStream) {
    QfMemoryBlock none{nullptr, 0};
    QfStream* writer = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    ASSERT_EQ(QfStreamWrite(writer, "hello, world", 12), writer);
    std::vector<uint8_t> bytes = Finish(writer);
    ASSERT_EQ(bytes.size(), 12u);

    QfStream* reader = Reader(bytes);
    char buffer[16] = {};
    // The 5-byte read takes "hello" and the skip of 2 passes ", ". The 16-byte read then gets only
    // the five bytes "world" and records end of stream.
    EXPECT_EQ(QfStreamRead(reader, buffer, 5), 5u);
    EXPECT_EQ(QfStreamSkip(reader, 2), reader);
    EXPECT_EQ(QfStreamRead(reader, buffer, 16), 5u);  // short
    EXPECT_EQ(std::string(buffer, 5), "world");
    QfError error = TakeErrorRecord();
    EXPECT_EQ(error.pluginId, qfPLUGINCORE);
    EXPECT_EQ(error.code, qfERRENDOFSTREAM);
    // A skip of 1 at the end fails; a skip of 0 there still succeeds.
    EXPECT_EQ(QfStreamSkip(reader, 1), nullptr);
    EXPECT_EQ(TakeError(), qfERRENDOFSTREAM);
    EXPECT_EQ(QfStreamSkip(reader, 0), reader);
    QfStreamClose(reader, nullptr);
}

TEST_F(Streams, AppendGrowsTheCallersBlock) {
    // The block comes from QfMalloc because the stream grows it and Finish hands it to QfFree.
    auto* block = static_cast<uint8_t*>(QfMalloc(3, 0x30404));
    std::memcpy(block, "abc", 3);
    QfMemoryBlock memory{block, 3};
    // Append opens at the end of the caller's 3 bytes, so "defg" follows "abc".
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMAPPEND, &memory);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(QfStreamWrite(stream, "defg", 4), stream);
    std::vector<uint8_t> bytes = Finish(stream);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdefg");
}

// A memory record with a length but no block is refused for reading and
// appending: nothing would be behind the position.
TEST_F(Streams, LengthWithoutABlockIsRefused) {
    for (int32_t access : {qfSTREAMREAD, qfSTREAMAPPEND}) {
        for (size_t length : {size_t{1}, size_t{600}}) {
            QfMemoryBlock memory{nullptr, length};
            EXPECT_EQ(QfStreamOpen(qfSTREAMMEMORY, access, &memory), nullptr) << access << "/" << length;
            EXPECT_EQ(TakeError(), qfERRBADARGUMENT);
        }
    }
    // No block and no length: an append starts a new block.
    QfMemoryBlock empty{nullptr, 0};
    // With a null block and length 0, append writes into a new block just as a write stream would.
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMAPPEND, &empty);
    ASSERT_NE(stream, nullptr);
    const std::vector<uint8_t> data(600, 0x5A);
    ASSERT_EQ(QfStreamWrite(stream, data.data(), data.size()), stream);
    EXPECT_EQ(Finish(stream), data);
}

// A skip that ends exactly at the end succeeds; one byte more fails there.
TEST_F(Streams, SkipToExactlyTheEnd) {
    // After the 5-byte read the position is 5, so a skip of 7 lands exactly on 12.
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    QfStream* reader = Reader(bytes);
    char buffer[5];
    ASSERT_EQ(QfStreamRead(reader, buffer, 5), 5u);
    EXPECT_EQ(QfStreamSkip(reader, 7), reader);
    EXPECT_EQ(TakeError(), 0u);
    EXPECT_EQ(reader->body.memory.position, 12u);
    EXPECT_EQ(QfStreamSkip(reader, 1), nullptr);
    EXPECT_EQ(TakeError(), qfERRENDOFSTREAM);
    QfStreamClose(reader, nullptr);
    reader = Reader(bytes);
    // A fresh reader may also skip its whole length in one step.
    EXPECT_EQ(QfStreamSkip(reader, 12), reader);
    EXPECT_EQ(TakeError(), 0u);
    QfStreamClose(reader, nullptr);
}

TEST_F(Streams, OpenRefusals) {
    // Access 4 is refused for both memory and file-name streams with qfERRSTREAMACCESS; types 5
    // and 0 are refused with qfERRSTREAMTYPE.
    struct Case {
        int32_t type, access;
        uint32_t code;
    } cases[] = {
        {qfSTREAMMEMORY, 4, qfERRSTREAMACCESS},
        {qfSTREAMFILENAME, 4, qfERRSTREAMACCESS},
        {5, qfSTREAMREAD, qfERRSTREAMTYPE},
        {0, qfSTREAMREAD, qfERRSTREAMTYPE},
    };
    QfMemoryBlock memory{nullptr, 0};
    for (const Case& c : cases) {
        // A file-name stream gets a name; every other case gets the empty memory record.
        const void* data = c.type == qfSTREAMFILENAME ? static_cast<const void*>("x.bin") : &memory;
        EXPECT_EQ(QfStreamOpen(c.type, c.access, data), nullptr);
        QfError error = TakeErrorRecord();
        EXPECT_EQ(error.code, c.code) << c.type << "/" << c.access;
    }
    // An already open file whose handle is not valid: refused, nothing recorded.
    QfFsFile closed{};
    closed.handle = INVALID_HANDLE_VALUE;
    EXPECT_EQ(QfStreamOpen(qfSTREAMFILE, qfSTREAMREAD, &closed), nullptr);
    EXPECT_EQ(TakeError(), 0u);
}

TEST_F(Streams, FindChunk) {
    std::vector<uint8_t> bytes;
    // The first chunk is a 12-byte header and a 4-byte body at 0 to 15; the second header starts
    // at 16 and its body at 28.
    PutHeader(bytes, 1, 4);
    Put32(bytes, 0xDEADBEEF);
    PutHeader(bytes, 3, 2);
    PutBytes(bytes, "xy");
    uint32_t length = 0, version = 0;
    QfStream* stream = Reader(bytes);
    // Searching for type 3 skips the first chunk's body, returns length 2, and leaves the stream
    // at the start of the second body.
    ASSERT_EQ(QfStreamFindChunk(stream, 3, &length, &version), 1);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(version, 0x37002u);
    EXPECT_EQ(stream->body.memory.position, 28u);  // the second chunk's body
    QfStreamClose(stream, nullptr);

    stream = Reader(bytes);
    // A type that is not in the bytes answers 0 and leaves an error.
    EXPECT_EQ(QfStreamFindChunk(stream, 7, nullptr, nullptr), 0);  // absent
    EXPECT_NE(TakeError(), 0u);
    QfStreamClose(stream, nullptr);

    // Versions outside 0x35000..0x37002 are refused, the edges accepted.
    struct Case {
        uint32_t version;
        int32_t found;
    } cases[] = {{0x34FFF, 0}, {0x35000, 1}, {0x37002, 1}, {0x37003, 0}};
    // Versions 0x35000 to 0x37002 are accepted, both ends included; a refused version leaves
    // qfERRCHUNKVERSION, and an accepted one leaves no error.
    for (const Case& c : cases) {
        std::vector<uint8_t> one;
        PutHeader(one, 1, 0, QfChunkStampEncode(c.version, 1));
        QfStream* s = Reader(one);
        EXPECT_EQ(QfStreamFindChunk(s, 1, nullptr, nullptr), c.found) << std::hex << c.version;
        EXPECT_EQ(TakeErrorRecord().code, c.found ? qfERRNONE : qfERRCHUNKVERSION);
        QfStreamClose(s, nullptr);
    }
}

TEST_F(Streams, FindEndsOnHugeLengthsAndStaysInsideItsParent) {
    // A length with the top bit set is skipped forwards (and fails at the end):
    // never read as a negative move.
    for (uint32_t huge : {0x80000000u, 0xFFFFFFF4u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> bytes;
        PutHeader(bytes, 1, huge);
        PutHeader(bytes, 3, 0);
        QfStream* stream = Reader(bytes);
        // A length of 0x80000000 or more cannot be skipped within 24 bytes, so the search stops at
        // the end with end of stream rather than moving back.
        EXPECT_EQ(QfStreamFindChunk(stream, 3, nullptr, nullptr), 0);
        EXPECT_EQ(TakeError(), qfERRENDOFSTREAM);
        EXPECT_EQ(stream->body.memory.position, bytes.size());
        QfStreamClose(stream, nullptr);
    }
    // Within a parent of 16 bytes: a chunk of 8 bytes fits once, the chunk
    // after the parent is never reached.
    std::vector<uint8_t> bytes;
    // The data is 12 + 4 + 12 = 28 bytes: a 16-byte chunk of type 1, then an empty chunk of type 3
    // at offset 16.
    PutHeader(bytes, 1, 4);
    Put32(bytes, 0);
    PutHeader(bytes, 3, 0);
    struct Case {
        uint64_t parent;
        int32_t found;
    } cases[] = {{28, 1}, {16, 0}, {27, 0}, {11, 0}};
    for (const Case& c : cases) {
        QfStream* stream = Reader(bytes);
        uint64_t remaining = c.parent;
        EXPECT_EQ(QfStreamFindChunkWithin(stream, 3, &remaining, nullptr, nullptr), c.found) << c.parent;
        if (c.found) {
            EXPECT_EQ(remaining, 0u);
        }
        EXPECT_EQ(TakeErrorRecord().code, c.found ? qfERRNONE : qfERRSTREAMREAD) << c.parent;
        QfStreamClose(stream, nullptr);
    }
}

TEST_F(Streams, TypedWordsRoundTripLittleEndian) {
    // 100 floats and 70 ints take 400 + 280 = 680 bytes.
    std::vector<float> reals(100);
    std::vector<int32_t> ints(70);
    for (size_t i = 0; i < reals.size(); ++i) reals[i] = static_cast<float>(i) * -1.25f + 0.5f;
    for (size_t i = 0; i < ints.size(); ++i) ints[i] = static_cast<int32_t>(i * 0x01020304u) - 7;
    QfMemoryBlock none{nullptr, 0};
    QfStream* writer = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    ASSERT_EQ(QfStreamWriteReal32(writer, reals.data(), reals.size() * 4), writer);  // > 256 bytes
    ASSERT_EQ(QfStreamWriteInt32(writer, ints.data(), ints.size() * 4), writer);
    std::vector<uint8_t> bytes = Finish(writer);
    ASSERT_EQ(bytes.size(), 680u);
    // Byte order on the wire.
    EXPECT_EQ(QfReadLittleEndian32(bytes.data() + 400 + 4), static_cast<uint32_t>(ints[1]));
    // ints[1] follows the 400 bytes of floats at offset 404, and reals[3] sits at 3 * 4 = 12.
    uint32_t bits;
    std::memcpy(&bits, &reals[3], 4);
    EXPECT_EQ(QfReadLittleEndian32(bytes.data() + 12), bits);

    QfStream* reader = Reader(bytes);
    std::vector<float> realsBack(reals.size());
    std::vector<int32_t> intsBack(ints.size());
    // QfStreamRead32 brings back floats and ints alike as 32-bit words, so one call serves both
    // kinds.
    ASSERT_EQ(QfStreamRead32(reader, realsBack.data(), realsBack.size() * 4), reader);
    ASSERT_EQ(QfStreamRead32(reader, intsBack.data(), intsBack.size() * 4), reader);
    EXPECT_EQ(realsBack, reals);
    EXPECT_EQ(intsBack, ints);
    int32_t more[2];
    EXPECT_EQ(QfStreamRead32(reader, more, sizeof more), nullptr);  // nothing left
    EXPECT_NE(TakeError(), 0u);
    QfStreamClose(reader, nullptr);

    // A short read is a failure, not a half-filled success.
    std::vector<uint8_t> six(bytes.begin(), bytes.begin() + 6);
    reader = Reader(six);
    EXPECT_EQ(QfStreamRead32(reader, more, sizeof more), nullptr);
    EXPECT_EQ(TakeError(), qfERRENDOFSTREAM);
    QfStreamClose(reader, nullptr);
}

// Callback streams forward every operation with the user data.
struct Recorder {
    // Collects the bytes passed to the write callback.
    std::string written;
    // Bytes handed out by the read and skip callbacks, starting at at.
    std::string source = "0123456789";
    size_t at = 0;
    // Counts the calls to the close callback.
    int closes = 0;
};

TEST_F(Streams, CallbackStreamForwards) {
    Recorder recorder;
    // The callbacks are close, read, write and skip, in that order, followed by the user data
    // passed to each of them.
    QfStreamCustom custom{
        [](void* data) { static_cast<Recorder*>(data)->closes += 1; },
        [](void* data, void* buffer, size_t length) -> size_t {
            auto* r = static_cast<Recorder*>(data);
            // A read takes at most what is left of source, so near the end it returns fewer bytes
            // than asked for.
            size_t n = std::min(length, r->source.size() - r->at);
            std::memcpy(buffer, r->source.data() + r->at, n);
            r->at += n;
            return n;
        },
        [](void* data, const void* buffer, size_t length) -> int32_t {
            static_cast<Recorder*>(data)->written.append(static_cast<const char*>(buffer), length);
            return 1;
        },
        [](void* data, size_t length) -> int32_t {
            auto* r = static_cast<Recorder*>(data);
            // A skip longer than what remains is refused and leaves at unchanged.
            if (length > r->source.size() - r->at) return 0;
            r->at += length;
            return 1;
        },
        &recorder,
    };
    QfStream* stream = QfStreamOpen(qfSTREAMCUSTOM, qfSTREAMREAD, &custom);
    ASSERT_NE(stream, nullptr);
    char buffer[4];
    // The read of 3 takes "012", the skip of 4 passes "3456", and the read of 4 gets only "789".
    EXPECT_EQ(QfStreamRead(stream, buffer, 3), 3u);
    EXPECT_EQ(QfStreamSkip(stream, 4), stream);
    EXPECT_EQ(QfStreamRead(stream, buffer, 4), 3u);
    EXPECT_EQ(std::string(buffer, 3), "789");
    // Nothing is left, so the skip callback refuses even one byte.
    EXPECT_EQ(QfStreamSkip(stream, 1), nullptr);
    EXPECT_EQ(QfStreamWrite(stream, "ab", 2), stream);
    EXPECT_EQ(recorder.written, "ab");
    EXPECT_EQ(QfStreamRewind(stream, 1), nullptr);  // callbacks cannot go back
    // Closing reaches the close callback exactly once.
    EXPECT_TRUE(QfStreamClose(stream, nullptr));
    EXPECT_EQ(recorder.closes, 1);
}

// A damaged record whose type is none of the four: every operation refuses it
// with core error 14, and close keeps the record.
TEST_F(Streams, AnUnknownTypeIsRefusedByEveryOperation) {
    QfMemoryBlock none{nullptr, 0};
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    ASSERT_NE(stream, nullptr);
    // Type 9 is none of memory, file, file name or custom.
    stream->type = 9;
    char c = 'x';
    auto expectCore14 = [](const char* what) {
        QfError error = TakeErrorRecord();
        EXPECT_EQ(error.pluginId, qfPLUGINCORE) << what;
        EXPECT_EQ(error.code, qfERRSTREAMTYPE) << what;
    };
    EXPECT_EQ(QfStreamRead(stream, &c, 1), 0u);
    expectCore14("read");
    EXPECT_EQ(QfStreamWrite(stream, &c, 1), nullptr);
    expectCore14("write");
    EXPECT_EQ(QfStreamSkip(stream, 1), nullptr);
    expectCore14("skip");
    // A skip of 0 has nothing to move over, so even this record passes it.
    EXPECT_EQ(QfStreamSkip(stream, 0), stream);  // nothing to skip: no error
    EXPECT_EQ(TakeError(), 0u);
    // Close answers 0 and records the error but keeps the record, so once the type is restored a
    // second close releases it.
    EXPECT_EQ(QfStreamClose(stream, nullptr), 0);
    expectCore14("close");
    stream->type = qfSTREAMMEMORY;  // the record is still ours
    EXPECT_TRUE(QfStreamClose(stream, nullptr));
}

// Appending grows from the caller's length: capacity length + max(n, 512).
TEST_F(Streams, AppendGrowthStartsFromTheCallersLength) {
    auto* block = static_cast<uint8_t*>(QfMalloc(3, 0x30404));
    std::memcpy(block, "abc", 3);
    QfMemoryBlock memory{block, 3};
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMAPPEND, &memory);
    ASSERT_NE(stream, nullptr);
    // Before any write, the caller's 3 bytes set both the position and the capacity.
    EXPECT_EQ(stream->body.memory.position, 3u);
    EXPECT_EQ(stream->body.memory.size, 3u);
    std::vector<uint8_t> data(700, 'z');
    struct Step {
        size_t write, capacity;
    } steps[] = {{4, 515}, {508, 515}, {1, 1027}, {700, 1727}};
    size_t total = 3;
    for (const Step& step : steps) {
        ASSERT_EQ(QfStreamWrite(stream, data.data(), step.write), stream);
        total += step.write;
        EXPECT_EQ(stream->body.memory.size, step.capacity) << step.write;
        EXPECT_EQ(stream->body.memory.position, total);
    }
    std::vector<uint8_t> bytes = Finish(stream);
    ASSERT_EQ(bytes.size(), total);
    // The first write lands directly after "abc".
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "abcz");
}

// 32-bit values go out little-endian, byte for byte.
TEST_F(Streams, TypedWordsByteExact) {
    const float reals[] = {1.0f, -2.5f, 0.0f};
    const int32_t ints[] = {-1, 0x01020304, 0x7F};
    QfMemoryBlock none{nullptr, 0};
    QfStream* writer = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    ASSERT_EQ(QfStreamWriteReal32(writer, reals, sizeof reals), writer);
    ASSERT_EQ(QfStreamWriteInt32(writer, ints, sizeof ints), writer);
    // As IEEE-754 single floats, 1.0 is 0x3F800000, -2.5 is 0xC0200000 and 0.0 is all zeros, each
    // written lowest byte first; then the ints -1, 0x01020304 and 0x7F follow in the same order.
    const std::vector<uint8_t> want = {
        0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0, 0x00, 0x00, 0x00, 0x00,
        0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x7F, 0x00, 0x00, 0x00,
    };
    EXPECT_EQ(Finish(writer), want);
}

// Source of a callback stream: the bytes of a string, then nothing.
struct Source {
    // The bytes the read callback hands out, starting at at.
    std::string bytes;
    size_t at = 0;
};

size_t ReadSource(void* data, void* buffer, size_t length) {
    auto* source = static_cast<Source*>(data);
    // The callback returns fewer bytes than asked once the string runs out, and 0 at its end.
    size_t n = std::min(length, source->bytes.size() - source->at);
    std::memcpy(buffer, source->bytes.data() + source->at, n);
    source->at += n;
    return n;
}

// A chunk header cut anywhere fails with 0x8000001A (a callback stream reports
// nothing of its own); whole, any of its outputs may be left out.
TEST_F(Streams, ShortChunkHeadersRecordAReadError) {
    std::vector<uint8_t> header;
    // A 12-byte header of type 6 and length 0x20, with the stamp for 0x37002 build 0x16.
    PutHeader(header, 6, 0x20, 0x1C020016);
    // Each cut from 0 to 11 bytes leaves the header incomplete.
    for (size_t cut = 0; cut < header.size(); ++cut) {
        Source source{std::string(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(cut))};
        // The stream has only a read callback; close, write and skip are null.
        QfStreamCustom custom{nullptr, ReadSource, nullptr, nullptr, &source};
        QfStream* stream = QfStreamOpen(qfSTREAMCUSTOM, qfSTREAMREAD, &custom);
        ASSERT_NE(stream, nullptr);
        uint32_t type = 77;
        EXPECT_EQ(QfStreamReadChunkHeader(stream, &type, nullptr, nullptr, nullptr), 0) << cut;
        EXPECT_EQ(type, 77u) << cut;  // outputs untouched on failure
        QfError error = TakeErrorRecord();
        // The error is recorded under plugin id 0.
        EXPECT_EQ(error.pluginId, 0) << cut;
        EXPECT_EQ(error.code, qfERRSTREAMREAD) << cut;
        EXPECT_TRUE(QfStreamClose(stream, nullptr));
    }
    Source source{std::string(header.begin(), header.end())};
    QfStreamCustom custom{nullptr, ReadSource, nullptr, nullptr, &source};
    QfStream* stream = QfStreamOpen(qfSTREAMCUSTOM, qfSTREAMREAD, &custom);
    uint32_t length = 0;
    // Outputs may be null; only the length is asked for here.
    ASSERT_EQ(QfStreamReadChunkHeader(stream, nullptr, &length, nullptr, nullptr), 1);
    EXPECT_EQ(length, 0x20u);
    // Nothing left: reading words fails with 0x8000001A.
    int32_t word;
    EXPECT_EQ(QfStreamRead32(stream, &word, 4), nullptr);
    EXPECT_EQ(TakeError(), qfERRSTREAMREAD);
    EXPECT_TRUE(QfStreamClose(stream, nullptr));
}

class FileStreams : public StreamTest {
protected:
    // The drive opens after the engine starts and closes before the engine stops; dir_ is the host
    // folder that names on S: lead to.
    void SetUp() override {
        StreamTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(drive_.Open());
        dir_ = drive_.dir();
    }
    void TearDown() override {
        drive_.Close();
        StreamTest::TearDown();
    }
    qftest::TempDrive drive_;
    std::string dir_;
};

TEST_F(FileStreams, WriteThenReadByName) {
    QfStream* writer = QfStreamOpen(qfSTREAMFILENAME, qfSTREAMWRITE, "S:\\Data.bin");
    ASSERT_NE(writer, nullptr);
    // A 12-byte header, then a single 4-byte int as its body.
    ASSERT_EQ(QfStreamWriteChunkHeader(writer, 1, 4, 0x37002, 0x16), writer);
    int32_t value = 0x01020304;
    ASSERT_EQ(QfStreamWriteInt32(writer, &value, 4), writer);
    EXPECT_TRUE(QfStreamClose(writer, nullptr));

    // A name with different letter case and forward slashes still reaches the same file.
    QfStream* reader = QfStreamOpen(qfSTREAMFILENAME, qfSTREAMREAD, "s:/DATA.BIN");
    ASSERT_NE(reader, nullptr);
    uint32_t length = 0;
    ASSERT_EQ(QfStreamFindChunk(reader, 1, &length, nullptr), 1);
    int32_t back = 0;
    ASSERT_EQ(QfStreamRead32(reader, &back, 4), reader);
    EXPECT_EQ(back, value);
    // Short read at the end of the file: end of stream.
    char c;
    EXPECT_EQ(QfStreamRead(reader, &c, 1), 0u);
    EXPECT_EQ(TakeError(), qfERRENDOFSTREAM);
    EXPECT_TRUE(QfStreamClose(reader, nullptr));

    // Opening a file that does not exist by name records qfERRFILEOPEN.
    EXPECT_EQ(QfStreamOpen(qfSTREAMFILENAME, qfSTREAMREAD, "S:\\missing.bin"), nullptr);
    EXPECT_EQ(TakeError(), qfERRFILEOPEN);
}

// A file that does not open says why: what is missing, or what stands at
// the name instead of a plain file (a device never ends; pipes are the
// platform test's, whose watchdog frees an open that waits).
TEST_F(FileStreams, AFileThatDoesNotOpenSaysWhy) {
    // zero.bin is a symbolic link to a device and folder.bin is a folder, so the opens below meet
    // each kind of name.
    std::filesystem::create_symlink("/dev/zero", dir_ + "/zero.bin");
    std::filesystem::create_directories(dir_ + "/folder.bin");
    struct Case {
        const char* name;
        const char* reason;
    };
    // With the file system's root, a name of 255 characters is past what
    // one file system's names hold.
    const std::string tooLong = "S:\\" + std::string(251, 'n') + ".bin";
    const Case cases[] = {
        {tooLong.c_str(), "Unable to open the file: its name is too long"},
        {"S:\\missing.bin", "Unable to open the file: no such file"},
        {"S:\\none\\missing.bin", "Unable to open the file: a folder on its path does not exist"},
        {"S:\\folder.bin", "Unable to open the file: it is a folder, not a file"},
        {"S:\\zero.bin", "Unable to open the file: it is not a plain file (a device or a pipe is not read)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each open fails with qfERRFILEOPEN, and QfErrorReason gives that case's own text.
        EXPECT_EQ(QfStreamOpen(qfSTREAMFILENAME, qfSTREAMREAD, c.name), nullptr);
        QfError error{};
        QfErrorGet(&error);
        EXPECT_EQ(error.code, qfERRFILEOPEN);
        EXPECT_STREQ(QfErrorReason(), c.reason);
    }
}

// A walk over chunks as a reader of single headers does it: 1 at the body
// of the first chunk of the type, 0 when the bytes end where a header would
// start, -1 when they end inside a header or a body. The stream is then at
// the end; its count of bytes passed holds what a short header read, not
// what a failed skip passed.
struct Walked {
    // 1 when the type is found, 0 at a clean end, -1 when the data ends inside a header or a body.
    int32_t found;
    uint64_t at;      // the stream's offset
    uint64_t left;    // bytes it still holds
};

Walked WalkByHand(const std::vector<uint8_t>& bytes, uint32_t type) {
    uint64_t at = 0;
    for (;;) {
        const uint64_t left = bytes.size() - at;
        // No bytes left where a header would start: 0, standing at the end.
        if (left == 0) return {0, at, 0};
        // From 1 to 11 bytes left: the short header read uses them up, so the walk stands at the
        // end with nothing left.
        if (left < qfCHUNKHEADERSIZE) return {-1, bytes.size(), 0};
        const uint32_t found = QfReadLittleEndian32(&bytes[at]);
        const uint32_t length = QfReadLittleEndian32(&bytes[at + 4]);
        at += qfCHUNKHEADERSIZE;
        // The wanted type: stand at its body, with everything after the header still left.
        if (found == type) return {1, at, bytes.size() - at};
        // A body longer than what follows: -1, standing just past the header with nothing counted
        // as left.
        if (length > bytes.size() - at) return {-1, at, 0};
        at += length;
    }
}

// Chunks of every size about the search's read-ahead block (8 KiB): runs of
// empty chunks, bodies just short of a block, as long as one, longer, tiny.
std::vector<uint8_t> ChunkRun(std::vector<uint64_t>* boundaries) {
    // Pairs of type and body length; 8170, 8180 and 8192 lie around the 8,192-byte block, and 9000
    // and 16384 run past one or two blocks.
    const std::pair<uint32_t, uint32_t> chunks[] = {
        {1, 0},   {2, 8170}, {4, 3},  {1, 0},    {5, 9000}, {6, 0}, {7, 8180},
        {8, 1},   {2, 8192}, {9, 2},  {2, 16384}, {10, 7},  {11, 0}};
    std::vector<uint8_t> bytes;
    for (const auto& [type, length] : chunks) {
        // Empty chunks come in runs of 700 (8,400 bytes, past a block).
        const int copies = length == 0 && type == 1 ? 700 : 1;
        // 700 empty headers of 12 bytes each make 8,400 bytes.
        for (int i = 0; i < copies; ++i) {
            // A run's first and last chunks stand for it.
            if (i == 0 || i == copies - 1) boundaries->push_back(bytes.size());
            // Each body byte is j % 13, so bodies hold words that look like small chunk types.
            PutHeader(bytes, type, length);
            // Bodies that hold what looks like headers of every wanted type.
            for (uint32_t j = 0; j < length; ++j) bytes.push_back(static_cast<uint8_t>(j % 13));
        }
    }
    // The end of the data counts as a boundary too.
    boundaries->push_back(bytes.size());
    return bytes;
}

TEST_F(FileStreams, AChunkSearchReadingAheadFindsAndFailsAsOneReadingHeaderByHeader) {
    std::vector<uint64_t> boundaries;
    const std::vector<uint8_t> whole = ChunkRun(&boundaries);
    // Cuts at and about every chunk's start and about every block's end.
    std::vector<uint64_t> cuts;
    for (uint64_t b : boundaries) {
        // Offsets from 13 before to 13 after each boundary, around the 12-byte header size,
        // leaving out any below 0.
        for (int64_t d : {-13, -12, -11, -1, 0, 1, 4, 11, 12, 13}) {
            if (static_cast<int64_t>(b) + d >= 0) cuts.push_back(static_cast<uint64_t>(static_cast<int64_t>(b) + d));
        }
    }
    // Around each multiple of 8,192, up to one block past the end of the data, every offset within
    // 14.
    for (uint64_t k = 8192; k < whole.size() + 8192; k += 8192) {
        for (int64_t d = -14; d <= 14; ++d) cuts.push_back(static_cast<uint64_t>(static_cast<int64_t>(k) + d));
    }
    std::sort(cuts.begin(), cuts.end());
    // Sorting first lets unique drop the cuts that appear twice.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<uint64_t> kept;
    for (uint64_t cut : cuts) {
        // Cuts beyond the end of the data are dropped.
        if (cut <= whole.size()) kept.push_back(cut);
    }
    // 99 never occurs, while the others occur in the run; type 5 is not searched for.
    const uint32_t types[] = {1, 2, 4, 6, 7, 8, 9, 10, 11, 99};
    for (uint64_t cut : kept) {
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        // The bytes are written through the host folder and then read back under the S: name.
        std::ofstream(dir_ + "/walk.bin", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        for (uint32_t type : types) {
            const Walked want = WalkByHand(bytes, type);
            for (bool file : {false, true}) {
                for (bool orEnd : {false, true}) {
                    SCOPED_TRACE("cut " + std::to_string(cut) + " type " + std::to_string(type) +
                                 (file ? " file" : " memory") + (orEnd ? " or end" : ""));
                    QfStream* stream =
                        file ? QfStreamOpen(qfSTREAMFILENAME, qfSTREAMREAD, "S:\\walk.bin") : Reader(bytes);
                    ASSERT_NE(stream, nullptr);
                    uint32_t length = 0;
                    const int32_t found = orEnd ? QfStreamFindChunkOrEnd(stream, type, &length, nullptr)
                                                : QfStreamFindChunk(stream, type, &length, nullptr);
                    // QfStreamFindChunk answers 0 for both kinds of failure; only the or-end
                    // search tells 0 from -1.
                    ASSERT_EQ(found, orEnd ? want.found : want.found == 1 ? 1 : 0);
                    // offset counts the bytes passed since the stream opened, and
                    // QfStreamBytesLeft must agree with the walk.
                    EXPECT_EQ(stream->offset, want.at);
                    EXPECT_EQ(QfStreamBytesLeft(stream), want.left);
                    // What is recorded: nothing when found, else the end of
                    // the data.
                    EXPECT_EQ(TakeError(), want.found == 1 ? 0u : qfERRENDOFSTREAM);
                    if (want.found == 1) {
                        // The length comes from the found header's second word, 8 bytes before its
                        // body.
                        EXPECT_EQ(length, QfReadLittleEndian32(&bytes[want.at - 8]));
                        // The stream stands at the body: its bytes read next.
                        uint8_t first = 0xEE;
                        // A chunk with an empty body, or one cut off where its body starts, has no
                        // byte to read.
                        if (length > 0 && bytes.size() > want.at) {
                            EXPECT_EQ(QfStreamRead(stream, &first, 1), 1u);
                            EXPECT_EQ(first, bytes[want.at]);
                        }
                    }
                    EXPECT_TRUE(QfStreamClose(stream, nullptr));
                    // Clears anything that close leaves behind.
                    TakeError();
                }
            }
        }
    }
}

// A file of 64 MiB of zeros is an empty chunk every 12 bytes: the search
// passes them at the speed of its bytes, not of one file read each.
TEST_F(FileStreams, ASearchPassesAFileOfZerosAtTheSpeedOfItsBytes) {
    // Whole empty headers, then the chunk looked for.
    std::vector<uint8_t> bytes((std::size_t{64} << 20) / 12 * 12, 0);
    // (64 << 20) / 12 * 12 = 67,108,860 zero bytes, which is 5,592,405 headers of type 0 and
    // length 0, followed by the chunk searched for.
    PutHeader(bytes, 3, 2);
    PutBytes(bytes, "xy");
    std::ofstream(dir_ + "/zeros.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    QfStream* stream = QfStreamOpen(qfSTREAMFILENAME, qfSTREAMREAD, "S:\\zeros.bin");
    ASSERT_NE(stream, nullptr);
    const auto start = std::chrono::steady_clock::now();
    uint32_t length = 0;
    EXPECT_EQ(QfStreamFindChunk(stream, 3, &length, nullptr), 1);
    // After the found header the stream stands at "xy", two bytes of a header that never
    // completes, so the result is -1.
    EXPECT_EQ(QfStreamFindChunkOrEnd(stream, 4, nullptr, nullptr), -1);  // "xy" is no header
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(stream->offset, bytes.size());
    // The whole of both searches must take under two seconds.
    EXPECT_LT(seconds, 2.0);
    EXPECT_TRUE(QfStreamClose(stream, nullptr));
    TakeError();
}

// The search compared with one that reads header by header, as the chunk
// readers did before it read ahead: random runs of chunks (empty ones in
// runs, bodies about the block's size, lengths near 2^32), cut anywhere,
// searched within random bounds, from streams of every kind that reads, a
// file stream standing mid-file among them, and a second search nested in
// the body found after a few of its bytes are read.
int32_t FindByHeaders(QfStream* stream, uint32_t type, uint64_t* remaining, uint32_t* length) {
    for (;;) {
        // Fewer than 12 bytes of the parent remain: not found, with qfERRSTREAMREAD.
        if (*remaining < qfCHUNKHEADERSIZE) {
            QfStreamReport(qfERRSTREAMREAD, "Chunk not found in its enclosing chunk");
            return 0;
        }
        uint32_t foundType, foundLength, foundVersion;
        // A failed header read answers 0 and keeps whatever error the read recorded.
        if (!QfStreamReadChunkHeader(stream, &foundType, &foundLength, &foundVersion, nullptr)) return 0;
        *remaining -= qfCHUNKHEADERSIZE;
        // A body that runs past what is left of the parent is refused before any skip.
        if (foundLength > *remaining) {
            QfStreamReport(qfERRSTREAMREAD, "Chunk runs past its enclosing chunk");
            return 0;
        }
        if (foundType == type) {
            // The version is checked only for the wanted type; other chunks are skipped whatever
            // their version.
            if (!QfChunkVersionSupported(foundVersion)) {
                QfStreamReport(qfERRCHUNKVERSION, "Chunk version not supported");
                return 0;
            }
            *length = foundLength;
            return 1;
        }
        // A failed skip answers 0, and the error comes from QfStreamSkip.
        if (!QfStreamSkip(stream, foundLength)) return 0;
        *remaining -= foundLength;
    }
}

// The walk of a file's top level as the world's reader did it.
int32_t FindOrEndByHeaders(QfStream* stream, uint32_t type, uint32_t* length) {
    for (;;) {
        const uint64_t before = stream->offset;
        uint32_t found = 0, foundLength = 0, version = 0;
        if (!QfStreamReadChunkHeader(stream, &found, &foundLength, &version, nullptr)) {
            // A header read that fails before passing any byte is a clean end (0); one that passed
            // some bytes ended inside a header (-1).
            return stream->offset == before ? 0 : -1;
        }
        if (found == type) {
            *length = foundLength;
            return 1;
        }
        // A body that cannot be skipped gives -1.
        if (!QfStreamSkip(stream, foundLength)) return -1;
    }
}

// Bytes and a read position for the callbacks of the custom stream.
struct SourceBytes {
    std::vector<uint8_t> bytes;
    size_t at = 0;
};

TEST_F(FileStreams, AChunkSearchReadingAheadMatchesOneReadingHeaderByHeaderOnRandomRuns) {
    // A fixed seed of 88, so every run builds the same 300 rounds.
    std::mt19937 random(88);
    auto pick = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    const uint32_t stamp = QfChunkStampEncode(0x37002, 1);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> data;
        std::vector<std::pair<uint64_t, uint32_t>> starts;  // each chunk's start and length
        // Chunks keep coming until there are 40,000 bytes or a 1-in-40 draw stops the run.
        while (data.size() < 40000 && pick(40) != 0) {
            const uint32_t type = pick(6);
            uint32_t length;
            switch (pick(6)) {
                case 0: length = 0; break;
                case 1: length = pick(24); break;
                case 2: length = 8150 + pick(60); break;
                case 3: length = pick(20000); break;
                // Lengths within 15 of 0xFFFFFFFF.
                case 4: length = 0xFFFFFFFFu - pick(16); break;
                default: length = pick(300); break;
            }
            // An empty chunk is repeated from 1 to 900 times.
            const int copies = length == 0 ? 1 + static_cast<int>(pick(900)) : 1;
            for (int c = 0; c < copies; ++c) {
                starts.emplace_back(data.size(), length);
                Put32(data, type);
                Put32(data, length);
                // About one header in eight gets stamp 0 in place of the supported stamp.
                Put32(data, pick(8) == 0 ? 0u : stamp);  // now and then an old version
                // No body is written for lengths of 100,000 or more, so such a chunk runs past the
                // data.
                if (length < 100000) {
                    for (uint32_t j = 0; j < length; ++j) data.push_back(static_cast<uint8_t>(pick(7)));
                }
            }
        }
        // Half the time the data is cut to a random length below its size.
        if (!data.empty() && pick(2)) data.resize(pick(static_cast<uint32_t>(data.size())));
        // In about a third of rounds, up to 19,999 bytes of 0x5A come before the data, but only in
        // the file.
        const size_t prefix = pick(3) == 0 ? pick(20000) : 0;
        std::vector<uint8_t> file(prefix, 0x5A);
        file.insert(file.end(), data.begin(), data.end());
        std::ofstream(dir_ + "/random.bin", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        const uint32_t type = pick(7);
        const uint32_t inner = pick(7);
        // Bounds anywhere, and bounds that end inside a chunk's header or body.
        uint64_t bound = pick(3) == 0 ? UINT64_MAX : pick(static_cast<uint32_t>(data.size() + 40));
        // Bound: a third of the time UINT64_MAX, otherwise anywhere up to 39 bytes past the data;
        // half the time it is then replaced by one that ends inside a chosen chunk, between its
        // start and its header plus up to 20,000 body bytes.
        if (!starts.empty() && pick(2) == 0) {
            const auto& [start, length] = starts[pick(static_cast<uint32_t>(starts.size()))];
            bound = start + pick(std::min<uint32_t>(length, 20000) + qfCHUNKHEADERSIZE + 1);
        }
        const bool orEnd = pick(4) == 0;
        // Kind 0 is memory, 1 a file opened by name, 2 an open file seeked past the prefix, and 3
        // callbacks.
        for (int kind = 0; kind < 4; ++kind) {
            std::vector<std::string> seen[2];
            // Run 0 uses the engine's search and run 1 the header-by-header one; both must log the
            // same lines.
            for (int reference = 0; reference < 2; ++reference) {
                // Each run reads from its own copy of the bytes.
                std::vector<uint8_t> copy = data;
                SourceBytes source{data, 0};
                QfStreamCustom custom{
                    nullptr,
                    [](void* d, void* buffer, size_t length) -> size_t {
                        auto* s = static_cast<SourceBytes*>(d);
                        const size_t n = std::min(length, s->bytes.size() - s->at);
                        if (n) std::memcpy(buffer, s->bytes.data() + s->at, n);
                        s->at += n;
                        return n;
                    },
                    nullptr,
                    [](void* d, size_t length) -> int32_t {
                        auto* s = static_cast<SourceBytes*>(d);
                        if (length > s->bytes.size() - s->at) return 0;
                        s->at += length;
                        return 1;
                    },
                    &source};
                QfFsFile* handle = nullptr;
                QfStream* stream = nullptr;
                switch (kind) {
                    case 0: stream = Reader(copy); break;
                    case 1:
                        // A stream opened by name starts at byte 0, so with a prefix it would read
                        // other bytes; that kind is skipped, and so is its comparison below.
                        if (prefix != 0) continue;
                        stream = QfStreamOpen(qfSTREAMFILENAME, qfSTREAMREAD, "S:\\random.bin");
                        break;
                    case 2:
                        handle = QfFsFOpen("S:\\random.bin", "rb");
                        ASSERT_NE(handle, nullptr);
                        ASSERT_EQ(QfFsFSeek(handle, static_cast<int64_t>(prefix), 0), 0);
                        stream = QfStreamOpen(qfSTREAMFILE, qfSTREAMREAD, handle);
                        break;
                    default: stream = QfStreamOpen(qfSTREAMCUSTOM, qfSTREAMREAD, &custom); break;
                }
                ASSERT_NE(stream, nullptr);
                TakeError();
                std::vector<std::string>& out = seen[reference];
                // Logs the result, offset, remaining bound, length and error code, clearing the
                // error as it goes.
                auto note = [&](int32_t found, uint64_t remaining, uint32_t length) {
                    out.push_back(std::to_string(found) + " at " + std::to_string(stream->offset) + " remaining " +
                                  std::to_string(remaining) + " length " + std::to_string(length) + " error " +
                                  std::to_string(TakeError()));
                };
                uint64_t remaining = bound;
                uint32_t length = 0;
                int32_t found;
                if (orEnd) {
                    // Or-end searches take no bound, so remaining is logged as UINT64_MAX.
                    remaining = UINT64_MAX;
                    found = reference ? FindOrEndByHeaders(stream, type, &length)
                                      : QfStreamFindChunkOrEnd(stream, type, &length, nullptr);
                } else {
                    found = reference ? FindByHeaders(stream, type, &remaining, &length)
                                      : QfStreamFindChunkWithin(stream, type, &remaining, &length, nullptr);
                }
                note(found, remaining, length);
                if (found == 1) {
                    // A few of the body's bytes, then a search inside what is left of it.
                    uint8_t head[3] = {};
                    const size_t want = std::min<size_t>(3, length);
                    const size_t got = QfStreamRead(stream, head, want);
                    out.push_back("read " + std::to_string(got) + " " + std::to_string(head[0]) + " error " +
                                  std::to_string(TakeError()));
                    // The inner search is bounded by what remains of the found body after the
                    // bytes just read.
                    uint64_t within = length - got;
                    uint32_t innerLength = 0;
                    const int32_t again = reference ? FindByHeaders(stream, inner, &within, &innerLength)
                                                    : QfStreamFindChunkWithin(stream, inner, &within, &innerLength, nullptr);
                    note(again, within, innerLength);
                    uint8_t next[5] = {};
                    // The five bytes after the inner search are logged too, so both runs must
                    // stand at the same place.
                    const size_t more = QfStreamRead(stream, next, sizeof next);
                    out.push_back("then " + std::to_string(more) + " " + std::to_string(next[0]) + std::to_string(next[4]));
                    TakeError();
                }
                out.push_back("left " + std::to_string(QfStreamBytesLeft(stream)));
                EXPECT_TRUE(QfStreamClose(stream, nullptr));
                // The stream leaves an open file open, so the test closes the handle itself.
                if (handle != nullptr) QfFsFClose(handle);
                TakeError();
            }
            if (kind == 1 && prefix != 0) continue;
            ASSERT_EQ(seen[0], seen[1]) << "round " << round << " kind " << kind << " type " << type << " bound "
                                        << bound << (orEnd ? " or end" : "");
        }
    }
}

TEST_F(FileStreams, ReadFailureInsideTheFileIsNotEndOfStream) {
    std::ofstream(dir_ + "/ten.bin", std::ios::binary) << "0123456789";
    QfFsFile* file = QfFsFOpen("S:\\ten.bin", "rb");
    ASSERT_NE(file, nullptr);
    QfStream* stream = QfStreamOpen(qfSTREAMFILE, qfSTREAMREAD, file);
    ASSERT_NE(stream, nullptr);
    char buffer[4];
    EXPECT_EQ(QfStreamRead(stream, buffer, 4), 4u);
    // Bytes remain after the first 4, so the failing read is recorded as qfERRSTREAMREAD, not as
    // end of stream.
    file->state = QF_FS_FILE_FAILED;  // as after an operating-system failure
    EXPECT_EQ(QfStreamRead(stream, buffer, 4), 0u);
    EXPECT_EQ(TakeError(), qfERRSTREAMREAD);
    EXPECT_TRUE(QfStreamClose(stream, nullptr));
    EXPECT_EQ(file->state, QF_FS_FILE_FAILED);  // the stream left the file open
    QfFsFClose(file);
}

TEST_F(FileStreams, SkipsAreUnsignedAndStopAtTheEnd) {
    std::ofstream(dir_ + "/ten.bin", std::ios::binary) << "0123456789";
    QfStream* stream = QfStreamOpen(qfSTREAMFILENAME, qfSTREAMREAD, "S:\\ten.bin");
    ASSERT_NE(stream, nullptr);
    char c;
    // Skipping 3 and reading gives '3' and reaches position 4; rewinding 2 returns to position 2,
    // where '2' is read.
    EXPECT_EQ(QfStreamSkip(stream, 3), stream);
    EXPECT_EQ(QfStreamRead(stream, &c, 1), 1u);
    EXPECT_EQ(c, '3');
    EXPECT_EQ(QfStreamRewind(stream, 2), stream);
    EXPECT_EQ(QfStreamRead(stream, &c, 1), 1u);
    EXPECT_EQ(c, '2');
    // The distance is taken as unsigned, so the skip runs forward past the 10 bytes and stops at
    // the end.
    EXPECT_EQ(QfStreamSkip(stream, 0x80000000u), nullptr);  // never backwards
    EXPECT_EQ(TakeError(), qfERRENDOFSTREAM);
    EXPECT_EQ(stream->body.file->position, 10u);
    // At the end even a skip of 1 fails.
    EXPECT_EQ(QfStreamSkip(stream, 1), nullptr);
    EXPECT_TRUE(QfStreamClose(stream, nullptr));
}

// A file system of the test's own: ten bytes in memory, its position kept
// apart from the slot's fields, and seeks past the end allowed. Streams skip
// through the file functions alone, so they skip on it too.
struct TenBytes {
    // The file's only state, shared by all calls and reset to 0 by Open.
    static inline uint64_t position = 0;
    static constexpr char kBytes[] = "0123456789";
    static constexpr uint64_t kSize = 10;

    static int Open(QfFileSystem*, QfFsFile* file, const char*, uint32_t) {
        position = 0;
        file->state = QF_FS_FILE_IDLE;
        return QF_FS_OPEN_OK;
    }
    static void Close(QfFsFile* file) { file->state = QF_FS_FILE_FREE; }
    static size_t Read(QfFsFile*, void* buffer, size_t count) {
        // Past the end, nothing is read.
        size_t n = position >= kSize ? 0 : std::min<uint64_t>(count, kSize - position);
        std::memcpy(buffer, kBytes + position, n);
        position += n;
        return n;
    }
    static size_t Write(QfFsFile*, const void*, size_t) { return 0; }
    static int64_t Seek(QfFsFile*, int64_t offset, int origin) {
        // The origin is the start, the current position or, for any other value, the end.
        const int64_t from = origin == QF_FS_SEEK_START ? 0 : origin == QF_FS_SEEK_CURRENT
                                                                  ? static_cast<int64_t>(position)
                                                                  : static_cast<int64_t>(kSize);
        // A negative target is refused; a target past the end is allowed.
        if (from + offset < 0) return -1;
        position = static_cast<uint64_t>(from + offset);
        return static_cast<int64_t>(position);
    }
    static int State(QfFsFile* file) { return file->state; }
    static int IsEof(QfFsFile*) { return position >= kSize; }
    static int Exists(QfFileSystem*, const char*) { return 1; }
    static QfFsFile* GetSlot(QfFileSystem* fileSystem, int index) {
        // The single slot answers only to index 0.
        return index == 0 ? fileSystem->slots : nullptr;
    }
};

TEST_F(FileStreams, SkipsWorkOnAnyFileSystem) {
    // A zero-filled record from QfCalloc with the file-system memory hint, filled in by hand below
    // and registered under the root "M:".
    auto* fileSystem = static_cast<QfFileSystem*>(QfCalloc(1, sizeof(QfFileSystem), kQfFsMemoryHint));
    QfFsFile slot{};
    slot.state = QF_FS_FILE_FREE;
    slot.fileSystem = fileSystem;
    fileSystem->getSlot = TenBytes::GetSlot;
    fileSystem->maxOpenFiles = 1;
    fileSystem->state = 2;
    fileSystem->root = static_cast<char*>(QfMalloc(3, kQfFsMemoryHint));
    std::memcpy(fileSystem->root, "M:", 3);
    // The ops follow the field order of the ops type; TenBytes::State fills three of its slots.
    fileSystem->ops = {TenBytes::Open, TenBytes::Close, TenBytes::Read, TenBytes::Write, TenBytes::Seek,
                       TenBytes::State, TenBytes::State, TenBytes::IsEof, TenBytes::State, TenBytes::Exists};
    std::memcpy(fileSystem->name, "M", 2);
    fileSystem->slots = &slot;
    ASSERT_EQ(QfFsManagerRegister(fileSystem), 1);

    QfStream* stream = QfStreamOpen(qfSTREAMFILENAME, qfSTREAMREAD, "M:\\ten");
    ASSERT_NE(stream, nullptr);
    char c;
    // Skipping 3 and reading gives '3' at position 4; a skip of 6 then lands exactly on 10.
    EXPECT_EQ(QfStreamSkip(stream, 3), stream);
    EXPECT_EQ(QfStreamRead(stream, &c, 1), 1u);
    EXPECT_EQ(c, '3');
    EXPECT_EQ(QfStreamSkip(stream, 6), stream);  // exactly to the end
    EXPECT_EQ(TakeError(), 0u);
    EXPECT_EQ(TenBytes::position, 10u);
    EXPECT_EQ(QfStreamSkip(stream, 1), nullptr);
    EXPECT_EQ(TakeError(), qfERRENDOFSTREAM);
    EXPECT_EQ(TenBytes::position, 10u);  // stopped at the end
    // Rewinding 3 returns to 7; a skip of 50 would reach 57, which Seek would allow, yet the
    // stream refuses it and stays at 10.
    EXPECT_EQ(QfStreamRewind(stream, 3), stream);
    EXPECT_EQ(QfStreamSkip(stream, 50), nullptr);
    EXPECT_EQ(TakeError(), qfERRENDOFSTREAM);
    EXPECT_EQ(TenBytes::position, 10u);
    EXPECT_EQ(slot.position, 0u);  // the slot's own fields were never needed
    EXPECT_TRUE(QfStreamClose(stream, nullptr));
}

// Access 3 by name appends, access 2 truncates; a file that refuses the
// bytes fails the write with 0x8000001C.
TEST_F(FileStreams, AppendTruncateAndRefusedWrites) {
    // Opens by name with the given access, writes the bytes and closes.
    auto writeByName = [](int32_t access, const char* name, const char* bytes) {
        QfStream* stream = QfStreamOpen(qfSTREAMFILENAME, access, name);
        ASSERT_NE(stream, nullptr) << name;
        ASSERT_EQ(QfStreamWrite(stream, bytes, std::strlen(bytes)), stream);
        EXPECT_TRUE(QfStreamClose(stream, nullptr));
    };
    auto contents = [this] {
        std::ifstream in(dir_ + "/log.bin", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    writeByName(qfSTREAMWRITE, "S:\\log.bin", "abc");
    writeByName(qfSTREAMAPPEND, "S:/LOG.BIN", "de");
    EXPECT_EQ(contents(), "abcde");
    writeByName(qfSTREAMWRITE, "s:\\Log.Bin", "z");
    EXPECT_EQ(contents(), "z");
    writeByName(qfSTREAMAPPEND, "S:\\new.bin", "n");  // append creates
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/new.bin"));

    QfFsFile* file = QfFsFOpen("S:\\log.bin", "rb");
    ASSERT_NE(file, nullptr);
    QfStream* stream = QfStreamOpen(qfSTREAMFILE, qfSTREAMWRITE, file);
    ASSERT_NE(stream, nullptr);
    // A file opened with "rb" refuses bytes, so the write fails with qfERRSTREAMWRITE. The
    // stream's close leaves the file to the test, closing the file answers 0, and the contents
    // stay "z".
    EXPECT_EQ(QfStreamWrite(stream, "q", 1), nullptr);
    EXPECT_EQ(TakeError(), qfERRSTREAMWRITE);
    EXPECT_TRUE(QfStreamClose(stream, nullptr));
    EXPECT_EQ(QfFsFClose(file), 0);
    EXPECT_EQ(contents(), "z");
}

}  // namespace

namespace {

TEST(StreamLifetime, NoStreamsOutsideAStartedEngine) {
    QfTestDriverReset();
    QfMemoryBlock none{nullptr, 0};
    ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));
    // After init alone, no stream opens.
    EXPECT_EQ(QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none), nullptr);
    int window = 1;
    ASSERT_TRUE(QfEngineOpen(&window));
    ASSERT_TRUE(QfEngineStart());
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(QfStreamClose(stream, nullptr));
    QfEngineStop();
    // Streams are refused again after stop, and still after close.
    EXPECT_EQ(QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none), nullptr);
    QfEngineClose();
    EXPECT_EQ(QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none), nullptr);
    QfEngineTerm();
}

// With plain heap allocation every stream record is its own block; with
// freelists the record comes from the stream freelist's block.
TEST(StreamLifetime, PlainHeapMode) {
    // Flags 0 give records from freelists; qfENGINEINITPLAINHEAP gives every record its own heap
    // block.
    for (int32_t flags : {0, static_cast<int32_t>(qfENGINEINITPLAINHEAP)}) {
        SCOPED_TRACE(flags);
        QfTestDriverReset();
        // The counters are reset before each init, so each pass counts only its own allocations.
        QfCountingAllocator::Reset();
        const QfMemoryFunctions functions = QfCountingAllocator::Functions();
        ASSERT_TRUE(QfEngineInit(&functions, flags, 0));
        int window = 1;
        ASSERT_TRUE(QfEngineOpen(&window));
        ASSERT_TRUE(QfEngineStart());
        // A header of type 1 and length 4 with stamp 0x1C020016, then a 4-byte body holding 9.
        std::vector<uint8_t> bytes = {1, 0, 0, 0, 4, 0, 0, 0, 0x16, 0, 2, 0x1C, 9, 0, 0, 0};
        QfMemoryBlock block{bytes.data(), bytes.size()};
        // Keeps the stream freelist's block in use (an emptied block is
        // released at once).
        QfStream* keeper = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
        ASSERT_NE(keeper, nullptr);
        const int64_t before = QfCountingAllocator::live;
        const int64_t allocationsBefore = QfCountingAllocator::allocations;
        QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
        ASSERT_NE(stream, nullptr);
        // Only in plain-heap mode does a second stream cost a new allocation, made with hint
        // 0x30404.
        const int64_t own = flags ? 1 : 0;
        EXPECT_EQ(QfCountingAllocator::live, before + own);
        EXPECT_EQ(QfCountingAllocator::allocations, allocationsBefore + own);
        if (flags) {
            EXPECT_EQ(QfCountingAllocator::hints.back(), 0x30404u);
        }
        uint32_t length = 0;
        EXPECT_EQ(QfStreamFindChunk(stream, 1, &length, nullptr), 1);
        EXPECT_EQ(length, 4u);
        EXPECT_TRUE(QfStreamClose(stream, nullptr));
        // Closing the stream gives its record's memory back in either mode.
        EXPECT_EQ(QfCountingAllocator::live, before);
        EXPECT_TRUE(QfStreamClose(keeper, nullptr));
        QfEngineStop();
        QfEngineClose();
        QfEngineTerm();
        // Everything allocated through the counting functions has been given back.
        EXPECT_EQ(QfCountingAllocator::live, 0);
        // Points the engine's memory functions back at the C library's after the counted run.
        QfEngine->memoryFunctions = QfMemoryFunctionsCLibrary;
    }
}

using CountedStreams = CountingEngine;

// A written block closed without an out record goes back at once (only the
// stream knew it); with an out record it becomes the caller's.
TEST_F(CountedStreams, WrittenBlockWithoutAnOutRecordIsFreed) {
    QfMemoryBlock none{nullptr, 0};
    // Keeps the stream freelist's block in use (an emptied block is released
    // at once).
    QfStream* keeper = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    // The keeper holds the freelist block, so the only new allocation below is the written data's
    // block.
    const int64_t before = QfCountingAllocator::live;
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    ASSERT_EQ(QfStreamWrite(stream, "0123456789", 10), stream);
    EXPECT_EQ(QfCountingAllocator::live, before + 1);
    EXPECT_TRUE(QfStreamClose(stream, nullptr));
    // Closing without an out record frees that block.
    EXPECT_EQ(QfCountingAllocator::live, before);

    stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    ASSERT_EQ(QfStreamWrite(stream, "0123456789", 10), stream);
    QfMemoryBlock out{};
    // With an out record the block stays live until the caller frees it with QfFree.
    EXPECT_TRUE(QfStreamClose(stream, &out));
    EXPECT_EQ(QfCountingAllocator::live, before + 1);
    QfFree(out.block);
    EXPECT_TRUE(QfStreamClose(keeper, nullptr));
}

}  // namespace
