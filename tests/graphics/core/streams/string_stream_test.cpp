/*
 * Tests the string-chunk functions of the stream layer: the size a text takes, the exact bytes a
 * write produces, and reading back either into a caller's buffer or into a string the read
 * allocates and the caller frees with QfFree. Type 2 chunks hold 8-bit text and type 19 chunks
 * hold 16-bit units whose low bytes are kept. Before the string, the read skips other chunks and
 * checks each chunk's version. It cuts long text to the buffer while still consuming the whole
 * chunk, and fails on short bodies without leaking. Writers are memory streams opened on an empty
 * block whose bytes Finish collects; Reader wraps bytes, and TakeError or TakeErrorRecord collect
 * the error a read recorded.
 */
#include <gtest/gtest.h>

#include "graphics/core/streams/string_stream.h"
#include "tests/graphics/core/counting_allocator.h"
#include "tests/graphics/core/stream_fixture.h"

namespace {

using StringChunks = StreamTest;

// The size is the text plus its terminator rounded up to a multiple of 4: "abcd" needs 5 bytes and
// takes 8, "abcdefgh" needs 9 and takes 12, and a null text takes 4 like the empty one.
TEST_F(StringChunks, SizeTable) {
    struct Case {
        const char* text;
        uint32_t size;
    } cases[] = {{"abc", 4}, {"abcd", 8}, {"", 4}, {nullptr, 4}, {"abcdefg", 8}, {"abcdefgh", 12}};
    for (const Case& c : cases) EXPECT_EQ(QfStringStreamGetSize(c.text), c.size) << (c.text ? c.text : "null");
}

TEST_F(StringChunks, ByteExactWriteAndReadBack) {
    // A null, zero-length block gives the writer no bytes to start from; Finish collects what the
    // writes put out.
    QfMemoryBlock none{nullptr, 0};
    QfStream* writer = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    ASSERT_NE(QfStringStreamWrite("abcd", writer), nullptr);
    // A null text is written as the empty string, a 4-byte body of zeros.
    ASSERT_NE(QfStringStreamWrite(nullptr, writer), nullptr);
    std::vector<uint8_t> bytes = Finish(writer);
    std::vector<uint8_t> want;
    // Each chunk is a 12-byte header and a body; "abcd" with its terminator is 5 bytes, padded
    // with zeros to 8.
    PutHeader(want, 2, 8);
    PutBytes(want, std::string("abcd\0\0\0\0", 8));
    PutHeader(want, 2, 4);
    Put32(want, 0);
    EXPECT_EQ(bytes, want);

    QfStream* reader = Reader(bytes);
    // A null buffer with capacity 0 makes the read allocate the string, which the caller frees
    // with QfFree.
    char* text = QfStringStreamRead(nullptr, 0, reader);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "abcd");
    QfFree(text);
    char buffer[8];
    // With a caller's buffer the read returns that same buffer, here holding the null text as "".
    ASSERT_EQ(QfStringStreamRead(buffer, sizeof buffer, reader), buffer);
    EXPECT_STREQ(buffer, "");
    QfStreamClose(reader, nullptr);
}

// In a type 19 chunk each 16-bit unit gives its low byte, the first of its two bytes, and the zero
// unit ends the text.
TEST_F(StringChunks, SixteenBitUnitsKeepTheLowByte) {
    std::vector<uint8_t> bytes;
    PutHeader(bytes, 19, 6);
    // The second unit carries 0x01 as its high byte; only 'i' is kept.
    PutBytes(bytes, std::string("H\0i\x01\0\0", 6));
    QfStream* reader = Reader(bytes);
    char* text = QfStringStreamRead(nullptr, 0, reader);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Hi");
    QfFree(text);
    QfStreamClose(reader, nullptr);
}

TEST_F(StringChunks, OtherChunksBeforeTheStringAreSkipped) {
    std::vector<uint8_t> bytes;
    // A type 1 chunk with an 8-byte body comes first; the read passes over it to reach the type 2
    // chunk.
    PutHeader(bytes, 1, 8);
    Put32(bytes, 1);
    Put32(bytes, 2);
    PutHeader(bytes, 2, 4);
    PutBytes(bytes, std::string("abc\0", 4));
    QfStream* reader = Reader(bytes);
    char buffer[16];
    ASSERT_EQ(QfStringStreamRead(buffer, sizeof buffer, reader), buffer);
    EXPECT_STREQ(buffer, "abc");
    QfStreamClose(reader, nullptr);

    // A skipped chunk of an unsupported version stops the search.
    bytes.clear();
    // Version 0x34000 lies below 0x35000, the lowest version VersionWindow accepts, so the skip
    // fails and the string after it is never reached.
    PutHeader(bytes, 1, 0, QfChunkStampEncode(0x34000, 1));
    PutHeader(bytes, 2, 4);
    PutBytes(bytes, std::string("abc\0", 4));
    reader = Reader(bytes);
    EXPECT_EQ(QfStringStreamRead(buffer, sizeof buffer, reader), nullptr);
    EXPECT_EQ(TakeError(), qfERRCHUNKVERSION);
    QfStreamClose(reader, nullptr);
}

TEST_F(StringChunks, LongTextIsCutToTheBufferAndTheChunkConsumed) {
    // 300 characters cannot fit a 128-byte buffer; the second string shows where the stream stands
    // after the cut.
    std::string name(300, 'n');
    QfMemoryBlock none{nullptr, 0};
    QfStream* writer = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
    ASSERT_NE(QfStringStreamWrite(name.c_str(), writer), nullptr);
    ASSERT_NE(QfStringStreamWrite("next", writer), nullptr);
    std::vector<uint8_t> bytes = Finish(writer);

    // The same two strings, once as the writer produced them (type 2) and once built by hand as
    // type 19 chunks.
    for (bool wide : {false, true}) {
        std::vector<uint8_t> input = bytes;
        if (wide) {
            input.clear();
            // 300 units plus the terminating unit, two bytes each: 602 bytes.
            PutHeader(input, 19, 2 * 301);
            for (char c : name) {
                input.push_back(static_cast<uint8_t>(c));
                input.push_back(0);
            }
            input.push_back(0);
            input.push_back(0);
            PutHeader(input, 2, 8);
            PutBytes(input, std::string("next\0\0\0\0", 8));
        }
        QfStream* reader = Reader(input);
        char buffer[128];
        // Filled with 'X' so that a read leaving no terminator inside the buffer shows up in the
        // comparison.
        std::memset(buffer, 'X', sizeof buffer);
        ASSERT_EQ(QfStringStreamRead(buffer, sizeof buffer, reader), buffer);
        // 127 characters and the terminator fill the 128 bytes; the cut is recorded as
        // qfERRNAMETOOLONG, yet the read still returns the buffer.
        EXPECT_EQ(std::string(buffer), std::string(127, 'n'));
        EXPECT_EQ(TakeError(), qfERRNAMETOOLONG);
        // The stream went on at the next chunk.
        ASSERT_EQ(QfStringStreamRead(buffer, sizeof buffer, reader), buffer);
        EXPECT_STREQ(buffer, "next");
        QfStreamClose(reader, nullptr);
    }
}

TEST_F(StringChunks, UnterminatedBodyIsTerminated) {
    std::vector<uint8_t> bytes;
    PutHeader(bytes, 2, 4);
    // Four bytes with no zero among them, under a header of size 4.
    PutBytes(bytes, "abcd");
    for (bool allocate : {true, false}) {
        QfStream* reader = Reader(bytes);
        char buffer[16];
        std::memset(buffer, 'X', sizeof buffer);
        // Both paths, an allocated string and a 16-byte caller's buffer, must come back terminated
        // after "abcd".
        char* text = QfStringStreamRead(allocate ? nullptr : buffer, allocate ? 0 : sizeof buffer, reader);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "abcd");
        if (allocate) QfFree(text);
        QfStreamClose(reader, nullptr);
    }
}

TEST_F(StringChunks, ShortBodyFailsAndFreesWhatItAllocated) {
    // The leak checker fails this test if a buffer survives.
    for (uint32_t type : {2u, 19u}) {
        std::vector<uint8_t> bytes;
        // The header promises 400 bytes but only 200 follow, so the read runs out mid-body.
        PutHeader(bytes, type, 400);
        PutBytes(bytes, std::string(200, 'a'));
        QfStream* reader = Reader(bytes);
        EXPECT_EQ(QfStringStreamRead(nullptr, 0, reader), nullptr);
        EXPECT_NE(TakeError(), 0u);
        QfStreamClose(reader, nullptr);
    }
    // A huge length read from the data does not size an allocation.
    std::vector<uint8_t> bytes;
    // 0xFFFFFFF0 bytes are promised and 3 arrive; the read must fail instead of trying to allocate
    // that much.
    PutHeader(bytes, 2, 0xFFFFFFF0u);
    PutBytes(bytes, "abc");
    QfStream* reader = Reader(bytes);
    EXPECT_EQ(QfStringStreamRead(nullptr, 0, reader), nullptr);
    QfStreamClose(reader, nullptr);
}

// Type 2 chunks byte for byte: the text, its terminator, zeros up to a
// multiple of 4, under a header {2, (length + 4) & ~3, 0x1C020016}.
TEST_F(StringChunks, ByteExactTable) {
    const std::string alphabet = "abcdefghij";
    for (size_t n = 0; n <= alphabet.size(); ++n) {
        const std::string text = alphabet.substr(0, n);
        QfMemoryBlock none{nullptr, 0};
        QfStream* writer = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
        ASSERT_EQ(QfStringStreamWrite(text.c_str(), writer) != nullptr, true) << n;
        // For example n = 3 gives 7 & ~3 = 4, n = 4 gives 8, n = 8 gives 12.
        const uint32_t body = static_cast<uint32_t>((n + 4) & ~size_t{3});
        std::vector<uint8_t> want;
        PutHeader(want, 2, body);
        PutBytes(want, text);
        // The 12-byte header plus the body; resize supplies the terminator and padding as zeros,
        // so n = 5 ends with "abcde" and three zeros.
        want.resize(12 + body, 0);
        const std::vector<uint8_t> bytes = Finish(writer);
        EXPECT_EQ(bytes, want) << n;
        // QfStringStreamGetSize reports the body size, without the header.
        EXPECT_EQ(QfStringStreamGetSize(text.c_str()), body) << n;
    }
}

// The string chunk's own version is tested like the chunks skipped before it.
TEST_F(StringChunks, VersionWindow) {
    struct Case {
        uint32_t version;
        bool reads;
    } cases[] = {{0x34FFF, false}, {0x35000, true}, {0x37002, true}, {0x37003, false}};
    for (uint32_t type : {2u, 19u}) {
        for (const Case& c : cases) {
            std::vector<uint8_t> bytes;
            PutHeader(bytes, type, 4, QfChunkStampEncode(c.version, 0x16));
            // Four bytes either way: "ab" with two zeros, or the unit 'a' and a zero unit.
            PutBytes(bytes, type == 2 ? std::string("ab\0\0", 4) : std::string("a\0\0\0", 4));
            QfStream* reader = Reader(bytes);
            char buffer[8] = {};
            EXPECT_EQ(QfStringStreamRead(buffer, sizeof buffer, reader), c.reads ? buffer : nullptr)
                << type << " " << std::hex << c.version;
            // A read that works records no error; a refused version records qfERRCHUNKVERSION.
            EXPECT_EQ(TakeErrorRecord().code, c.reads ? qfERRNONE : qfERRCHUNKVERSION);
            if (c.reads) {
                EXPECT_STREQ(buffer, type == 2 ? "ab" : "a");
            }
            QfStreamClose(reader, nullptr);
        }
    }
}

// A caller's buffer of exactly the text and its terminator holds it without
// an error; one byte less cuts it and records 0x8000001E.
TEST_F(StringChunks, CallerBufferEdges) {
    for (uint32_t type : {2u, 19u}) {
        std::vector<uint8_t> bytes;
        if (type == 2) {
            PutHeader(bytes, 2, 4);
            PutBytes(bytes, std::string("Hi\0\0", 4));
        } else {
            PutHeader(bytes, 19, 6);
            PutBytes(bytes, std::string("H\0i\0\0\0", 6));
        }
        struct Case {
            size_t capacity;
            const char* text;
            uint32_t error;
        } cases[] = {{3, "Hi", qfERRNONE}, {2, "H", qfERRNAMETOOLONG}, {1, "", qfERRNAMETOOLONG}};
        for (const Case& c : cases) {
            QfStream* reader = Reader(bytes);
            char buffer[4];
            std::memset(buffer, 'X', sizeof buffer);
            ASSERT_EQ(QfStringStreamRead(buffer, c.capacity, reader), buffer) << type << "/" << c.capacity;
            EXPECT_STREQ(buffer, c.text);
            EXPECT_EQ(buffer[c.capacity], 'X');  // nothing past the capacity
            EXPECT_EQ(TakeErrorRecord().code, c.error);
            // Even a cut read leaves the stream at the end of the input, because the whole chunk
            // is consumed.
            EXPECT_EQ(reader->body.memory.position, bytes.size());
            QfStreamClose(reader, nullptr);
        }
    }
}

// 16-bit chunks longer than one 128-byte piece, of even and odd length: every
// unit gives its low byte; a lone last byte is no unit.
TEST_F(StringChunks, LongAndOddSixteenBitChunks) {
    std::string text;
    // 200 letters cycling from A to Z, longer than one 128-byte piece.
    for (int i = 0; i < 200; ++i) text.push_back(static_cast<char>('A' + i % 26));
    for (size_t extra : {size_t{0}, size_t{1}}) {
        std::vector<uint8_t> body;
        for (char c : text) {
            body.push_back(static_cast<uint8_t>(c));
            body.push_back(0x4E);  // high bytes are dropped
        }
        body.push_back(0);
        body.push_back(0);
        // The odd case adds a lone byte after the zero unit, making the body 403 bytes.
        if (extra) body.push_back('z');
        std::vector<uint8_t> bytes;
        PutHeader(bytes, 19, static_cast<uint32_t>(body.size()));
        bytes.insert(bytes.end(), body.begin(), body.end());
        Put32(bytes, 0xC0FFEE);  // what follows the chunk is not read

        QfStream* reader = Reader(bytes);
        char* owned = QfStringStreamRead(nullptr, 0, reader);
        ASSERT_NE(owned, nullptr) << extra;
        EXPECT_EQ(std::string(owned), text) << extra;
        QfFree(owned);
        // The read stops at the chunk's end, past any lone byte, leaving the 4-byte trailer
        // unread.
        EXPECT_EQ(reader->body.memory.position, bytes.size() - 4) << extra;
        QfStreamClose(reader, nullptr);

        // body.size() / 2 + 1 is 202 for both the 402- and the 403-byte body, room for the 200
        // characters and the terminator, so no cut is recorded.
        std::vector<char> buffer(body.size() / 2 + 1, 'X');
        reader = Reader(bytes);
        ASSERT_EQ(QfStringStreamRead(buffer.data(), buffer.size(), reader), buffer.data());
        EXPECT_EQ(std::string(buffer.data()), text) << extra;
        EXPECT_EQ(TakeError(), 0u);
        QfStreamClose(reader, nullptr);
    }
}

using CountedStringChunks = CountingEngine;

// A read string grows as its characters arrive; a growth that finds no
// memory fails with 0x80000013 and frees what it had.
TEST_F(CountedStringChunks, FailedGrowthIsRecordedAndFreed) {
    std::vector<uint8_t> bytes;
    // A 1000-byte body of 999 characters and a terminator, so the string has to grow past its
    // first piece.
    PutHeader(bytes, 2, 1000);
    PutBytes(bytes, std::string(999, 'g'));
    bytes.push_back(0);
    const int64_t live = QfCountingAllocator::live;
    QfStream* reader = Reader(bytes);
    QfCountingAllocator::failAt = QfCountingAllocator::allocations + 2;  // the first growth
    EXPECT_EQ(QfStringStreamRead(nullptr, 0, reader), nullptr);
    EXPECT_EQ(TakeError(), qfERRNOMEMORY);
    // The live count is back where it was: the failed read kept no buffer.
    EXPECT_EQ(QfCountingAllocator::live, live + 0);
    // Clears the planned failure before the stream is closed.
    QfCountingAllocator::failAt = 0;
    QfStreamClose(reader, nullptr);
}

// A huge length read from the data never sizes an allocation by itself.
TEST_F(CountedStringChunks, HugeLengthsAllocateNoMoreThanTheFirstPiece) {
    for (uint32_t type : {2u, 19u}) {
        std::vector<uint8_t> bytes;
        PutHeader(bytes, type, 0xFFFFFFF0u);
        PutBytes(bytes, std::string(300, 'h'));
        QfStream* reader = Reader(bytes);
        // Only the allocations made by this read are examined.
        const size_t before = QfCountingAllocator::sizes.size();
        EXPECT_EQ(QfStringStreamRead(nullptr, 0, reader), nullptr);
        ASSERT_GT(QfCountingAllocator::sizes.size(), before);
        const size_t first = QfCountingAllocator::sizes[before];
        // The first piece is at most 256 bytes, whatever length the header claims.
        EXPECT_LE(first, 256u) << type;
        for (size_t i = before; i < QfCountingAllocator::sizes.size(); ++i) {
            EXPECT_LE(QfCountingAllocator::sizes[i], 1024u) << type;  // only what arrived, doubled
        }
        // Discards the error the failed read recorded.
        TakeError();
        QfStreamClose(reader, nullptr);
    }
}

}  // namespace
