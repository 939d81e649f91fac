// Native textures: round trips of every format the driver stores, the chunk's
// bytes, and refusals of streams that are short, foreign or do not fit the
// device, each leaving nothing behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/streams/stream_words.h"
#include "platform/d3d9/resources/object.h"
#include "tests/graphics/d3d9/driver_fixture.h"
#include "tests/graphics/d3d9/native_texture_fixture.h"

namespace qfd3d9test {
namespace {

// Writes native textures through the driver and reads them back, checking the stored bytes field
// by field and checking that the reader refuses streams that do not fit. NativeTextureTest runs
// each format in kCases through a full round trip and through every truncation.
// NativeTextureStreamTest and NativeTextureHostileTest start from one written 4x4 stream and edit
// its header or level data, while CubeBytes builds cube streams by hand. The device-change tests
// restart the engine on another profile between writing and reading, and the hostile tests count
// live device objects around each read.
constexpr size_t kLevelsAt = 12 + 88;  // first level's byte count, without a palette

// One driver format: how to make it, and the flag byte and palette size its written stream must
// hold. As the tests below use the flag byte, 0x2 marks a cube, 0x4 device-made mips and 0x8
// compression, and 0x1 is set in every case whose format carries alpha.
struct NativeCase {
    const char* name;
    std::function<qfd3d9::Profile()> profile;
    int32_t width, height;
    int32_t flags;     // raster creation flags; 0 with a Direct3D format
    uint32_t format;   // Direct3D format made directly, else 0
    uint32_t flagByte; // block 2's flag byte expected
    uint32_t paletteBytes;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const NativeCase& c, std::ostream* os) { *os << c.name; }

// Each case picks its own profile because the palette and compressed formats need a device that
// serves them. Each name becomes part of a test name, so it must stay unique and use only letters,
// digits or underscores.
const NativeCase kCases[] = {
    {"A8R8G8B8", qfd3d9::ProfileDefault, 16, 8, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888, 0, 0x1, 0},
    {"X8R8G8B8", qfd3d9::ProfileDefault, 5, 3, qfRASTERTYPETEXTURE | qfRASTERFORMAT888, 0, 0x0, 0},
    {"A1R5G5B5", qfd3d9::ProfileDefault, 7, 5, qfRASTERTYPETEXTURE | qfRASTERFORMAT1555, 0, 0x1, 0},
    {"R5G6B5Mipmapped", qfd3d9::ProfileDefault, 16, 4, qfRASTERTYPETEXTURE | qfRASTERFORMAT565 | qfRASTERFORMATMIPMAP, 0, 0x0, 0},
    {"A4R4G4B4", qfd3d9::ProfileDefault, 3, 9, qfRASTERTYPETEXTURE | qfRASTERFORMAT4444, 0, 0x1, 0},
    {"X1R5G5B5", qfd3d9::ProfileDefault, 6, 6, qfRASTERTYPETEXTURE | qfRASTERFORMAT555, 0, 0x0, 0},
    {"L8Odd", qfd3d9::ProfileDefault, 5, 7, qfRASTERTYPETEXTURE | qfRASTERFORMATLUM8, 0, 0x0, 0},
    {"AutoMipmapsStoreLevelZero", qfd3d9::ProfileDefault, 16, 16,
     qfRASTERTYPETEXTURE | qfRASTERFORMAT8888 | qfRASTERFORMATMIPMAP | qfRASTERFORMATAUTOMIPMAP, 0, 0x5, 0},
    {"P8Palette", qfd3d9::ProfilePalette, 8, 4, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888 | qfRASTERFORMATPAL8, 0, 0x1, 1024},
    {"Dxt1", qfd3d9::ProfileExtraFormats, 8, 8, qfRASTERTYPETEXTURE, D3DFMT_DXT1, 0x8, 0},
    {"Dxt3Mipmapped", qfd3d9::ProfileExtraFormats, 16, 12, qfRASTERTYPETEXTURE | qfRASTERFORMATMIPMAP, D3DFMT_DXT3, 0x9, 0},
    {"Dxt5LevelsBelowFourRowsHigh", qfd3d9::ProfileExtraFormats, 8, 8, qfRASTERTYPETEXTURE | qfRASTERFORMATMIPMAP, D3DFMT_DXT5, 0x9, 0},
};

class NativeTextureTest : public DriverTest, public ::testing::WithParamInterface<NativeCase> {
protected:
    qfd3d9::Profile ChosenProfile() override { return GetParam().profile(); }

    QfRaster* Make() {
        const NativeCase& c = GetParam();
        // A nonzero format takes the path that creates the raster directly in that Direct3D
        // format; otherwise the engine flags alone choose the format.
        return c.format != 0 ? QfD3D9RasterCreateInFormat(c.width, c.height, c.format, c.flags)
                             : QfRasterCreate(c.width, c.height, 0, c.flags);
    }
};

TEST_P(NativeTextureTest, RoundTripKeepsEveryLevelFieldAndName) {
    const NativeCase& c = GetParam();
    QfRaster* raster = Make();
    ASSERT_NE(raster, nullptr);
    ASSERT_TRUE(NativeFill(raster));
    if (c.paletteBytes) {
        uint8_t* palette = QfRasterLockPalette(raster, qfRASTERLOCKWRITE);
        ASSERT_NE(palette, nullptr);
        for (uint32_t i = 0; i < c.paletteBytes; ++i) palette[i] = static_cast<uint8_t>(i * 3 + 1);
        QfRasterUnlockPalette(raster);
    }
    QfTexture* texture = NativeTexture(raster, "stone");
    ASSERT_NE(texture, nullptr);
    // With device-made mips only level 0 is stored, while byte 97 still holds the raster's full
    // level count.
    const bool autoMip = (c.flagByte & 0x4) != 0;
    const int32_t storedLevels = autoMip ? 1 : NativeLevels(raster);
    int32_t written = 0;
    // The writer reports how many textures it wrote, which must be exactly one, and GetSize must
    // predict the written length exactly.
    const NativeBytes bytes = NativeWrite(texture, &written);
    ASSERT_EQ(written, 1);
    uint32_t size = 0;
    EXPECT_EQ(QfD3D9NativeTextureGetSize(&size, texture, 0), 1);
    EXPECT_EQ(size, bytes.size());

    // Header and blocks as stored.
    uint32_t type = 0, length = 0, version = 0, build = 0;
    // Offset 8 packs version and build into one stamp; it is decoded so each part is checked on
    // its own.
    QfChunkStampDecode(QfReadLittleEndian32(bytes.data() + 8), &version, &build);
    type = QfReadLittleEndian32(bytes.data());
    length = QfReadLittleEndian32(bytes.data() + 4);
    EXPECT_EQ(type, qfCHUNKSTRUCT);
    EXPECT_EQ(length, bytes.size() - 12);
    EXPECT_EQ(version, 0x37002u);
    EXPECT_EQ(build, 22u);
    // Offset 12 holds the platform id the reader checks, 16 the filter and addressing word, and 20
    // and 52 the name and mask, read as zero-terminated strings.
    EXPECT_EQ(QfReadLittleEndian32(bytes.data() + 12), 9u);
    EXPECT_EQ(QfReadLittleEndian32(bytes.data() + 16), 0x2104u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 20)), "stone");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 52)), "mask");
    // The engine raster format is stored shifted up by 8 bits, offset 88 holds the Direct3D
    // format, and 92 and 94 hold the sizes as 16-bit words.
    EXPECT_EQ(QfReadLittleEndian32(bytes.data() + 84), static_cast<uint32_t>(raster->format) << 8);
    EXPECT_EQ(QfReadLittleEndian32(bytes.data() + 88), QfD3D9RasterExtGet(raster)->d3dFormat);
    EXPECT_EQ(QfReadLittleEndian16(bytes.data() + 92), c.width);
    EXPECT_EQ(QfReadLittleEndian16(bytes.data() + 94), c.height);
    EXPECT_EQ(bytes[97], NativeLevels(raster)) << "block 2 keeps the raster's level count";
    EXPECT_EQ(bytes[99], c.flagByte);
    // Each level's count is the pitch times its rows.
    size_t at = kLevelsAt + c.paletteBytes;
    NativeEachLevel(raster, false, storedLevels, [&](int32_t, int32_t, QfD3D9NativeLevel& l) {
        ASSERT_LE(at + 4, bytes.size());
        EXPECT_EQ(QfReadLittleEndian32(bytes.data() + at), static_cast<uint32_t>(l.locked.Pitch) * l.rows);
        at += 4 + static_cast<size_t>(l.locked.Pitch) * l.rows;
    });
    // Ending exactly at the stream's end shows that nothing follows the last stored level.
    EXPECT_EQ(at, bytes.size());

    QfTexture* read = NativeRead(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->name, "stone");
    EXPECT_STREQ(read->mask, "mask");
    EXPECT_EQ(QfTextureGetFilterAddressing(read), 0x2104u);
    EXPECT_EQ(read->raster->format, raster->format);
    EXPECT_EQ(read->raster->width, c.width);
    EXPECT_EQ(read->raster->height, c.height);
    EXPECT_EQ(QfD3D9RasterExtGet(read->raster)->hasAlpha, QfD3D9RasterExtGet(raster)->hasAlpha);
    EXPECT_EQ(QfD3D9RasterIsCompressed(read->raster), QfD3D9RasterIsCompressed(raster));
    // Only stored levels are compared, because with device-made mips the other levels are not in
    // the stream.
    EXPECT_EQ(NativePixels(read->raster, storedLevels), NativePixels(raster, storedLevels));
    if (c.paletteBytes) {
        uint8_t* palette = QfRasterLockPalette(read->raster, qfRASTERLOCKREAD);
        ASSERT_NE(palette, nullptr);
        for (uint32_t i = 0; i < c.paletteBytes; ++i) ASSERT_EQ(palette[i], static_cast<uint8_t>(i * 3 + 1));
        QfRasterUnlockPalette(read->raster);
    }
    // Written again, the bytes are the same.
    const NativeBytes again = NativeWrite(read);
    ASSERT_EQ(again.size(), bytes.size());
    // Compared one byte at a time, so a failure names the first differing offset and stops there.
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(again[i], bytes[i]) << "byte " << i;
    QfTextureDestroy(read);
    QfTextureDestroy(texture);
}

TEST_P(NativeTextureTest, EveryTruncationIsRefusedAndLeavesNothing) {
    QfRaster* raster = Make();
    ASSERT_NE(raster, nullptr);
    ASSERT_TRUE(NativeFill(raster));
    QfTexture* texture = NativeTexture(raster, "cut");
    const NativeBytes bytes = NativeWrite(texture);
    QfTextureDestroy(texture);
    // Every prefix, from zero bytes up to one byte short of the whole stream, must be refused.
    for (size_t length = 0; length < bytes.size(); ++length) {
        QfTexture* read = NativeRead(bytes, length);
        EXPECT_EQ(read, nullptr) << "read from " << length << " of " << bytes.size() << " bytes";
        if (read != nullptr) QfTextureDestroy(read);
    }
}

// Test names take the case name, for example
// Formats/NativeTextureTest.RoundTripKeepsEveryLevelFieldAndName/Dxt1.
INSTANTIATE_TEST_SUITE_P(Formats, NativeTextureTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A single-level 4x4 A8R8G8B8 texture written by the driver: the bytes the
// stream and level tests edit.
class NativeTextureStreamTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // Stops here if the base fixture failed, so no raster is made without a device.
        if (HasFatalFailure()) return;
        raster_ = QfRasterCreate(4, 4, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888);
        ASSERT_NE(raster_, nullptr);
        ASSERT_TRUE(NativeFill(raster_));
        texture_ = NativeTexture(raster_, "plain");
        bytes_ = NativeWrite(texture_);
        // 100 header bytes, a 4-byte count and 64 bytes of pixels in 4 rows of 16 bytes; AtPitch
        // relies on this shape.
        ASSERT_EQ(bytes_.size(), kLevelsAt + 4 + 64);
    }
    void TearDown() override {
        if (texture_ != nullptr) QfTextureDestroy(texture_);
        DriverTest::TearDown();
    }

    // The level stored at a pitch of `pitch` bytes instead (padding 0xEE).
    NativeBytes AtPitch(uint32_t pitch, uint32_t rows = 4) const {
        // Keeps the header and rebuilds the one level. For example, AtPitch(24) gives a count of
        // 96, with each row holding the 16 original bytes and then 8 bytes of 0xEE; the stream is
        // 200 bytes and its chunk length 188.
        NativeBytes out(bytes_.begin(), bytes_.begin() + kLevelsAt);
        const uint32_t count = pitch * rows;
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(count >> (8 * i)));
        for (uint32_t r = 0; r < rows; ++r) {
            for (uint32_t c = 0; c < pitch; ++c) {
                // Only the first 16 bytes of the first 4 rows exist in the original stream; every
                // other position is padding.
                out.push_back(c < 16 && r < 4 ? bytes_[kLevelsAt + 4 + r * 16 + c] : 0xEE);
            }
        }
        // The chunk length is rewritten after the level changed size, otherwise the reader would
        // see a stream whose length disagrees with its header.
        QfWriteLittleEndian32(out.data() + 4, static_cast<uint32_t>(out.size() - 12));
        return out;
    }

    // A successful read must also reproduce level 0's pixels, so a reader that kept padding bytes
    // or dropped real ones fails here.
    bool Reads(const NativeBytes& bytes) {
        QfTexture* read = NativeRead(bytes);
        if (read == nullptr) return false;
        EXPECT_EQ(NativePixels(read->raster, 1), NativePixels(raster_, 1));
        QfTextureDestroy(read);
        return true;
    }

    QfRaster* raster_ = nullptr;
    QfTexture* texture_ = nullptr;
    NativeBytes bytes_;
};

TEST_F(NativeTextureStreamTest, ChunkVersionsFromFirstToCurrentAreRead) {
    // Probes each edge of the accepted range: one below the first version, the first, the current
    // one, and one past it.
    for (uint32_t version : {0x34FFFu, 0x35000u, 0x37002u, 0x37003u}) {
        NativeBytes bytes = bytes_;
        QfWriteLittleEndian32(bytes.data() + 8, QfChunkStampEncode(version, 22));
        const bool expected = version >= 0x35000 && version <= 0x37002;
        EXPECT_EQ(Reads(bytes), expected) << std::hex << version;
    }
}

TEST_F(NativeTextureStreamTest, ForeignPlatformIsRefused) {
    NativeBytes bytes = bytes_;
    // Any platform id but 9 is refused; 8 is one such id.
    QfWriteLittleEndian32(bytes.data() + 12, 8);
    EXPECT_FALSE(Reads(bytes));
}

TEST_F(NativeTextureStreamTest, RowsAtAnotherPitchAreReadAtTheReadersPitch) {
    // 16 is the writer's own pitch; 24 and 17 are wider, and the extra bytes in each row must be
    // dropped on reading.
    EXPECT_TRUE(Reads(AtPitch(16)));
    EXPECT_TRUE(Reads(AtPitch(24))) << "a writer whose rows were padded";
    EXPECT_TRUE(Reads(AtPitch(17)));
}

TEST_F(NativeTextureStreamTest, CountsThatDoNotDescribeTheLevelAreRefused) {
    // Rows of 12 bytes are shorter than the 16 bytes that four 32-bit pixels need.
    EXPECT_FALSE(Reads(AtPitch(12))) << "rows shorter than the level's";
    EXPECT_FALSE(Reads(AtPitch(16, 3))) << "fewer rows than the level";
    NativeBytes huge = bytes_;
    QfWriteLittleEndian32(huge.data() + kLevelsAt, 0xFFFFFFFCu);
    EXPECT_FALSE(Reads(huge)) << "a count beyond the chunk";
    NativeBytes odd = bytes_;
    // A count of 65 plus one appended byte keeps the level inside the chunk, so only the row check
    // can refuse it: 65 bytes do not split into 4 equal rows.
    QfWriteLittleEndian32(odd.data() + kLevelsAt, 65);
    odd.push_back(0);
    QfWriteLittleEndian32(odd.data() + 4, static_cast<uint32_t>(odd.size() - 12));
    EXPECT_FALSE(Reads(odd)) << "not a whole number of rows";
}

TEST_F(NativeTextureStreamTest, ReadsStayInsideTheChunkBody) {
    // The stream holds all the bytes but the header claims fewer.
    NativeBytes bytes = bytes_;
    // The last level byte now lies outside the chunk the header describes, so the read must be
    // bounded by the header's length rather than by the stream's size.
    QfWriteLittleEndian32(bytes.data() + 4, static_cast<uint32_t>(bytes.size() - 12 - 1));
    EXPECT_FALSE(Reads(bytes));
}

TEST_F(NativeTextureStreamTest, HeadersPromisingMoreThanTheChunkHoldsMakeNoTexture) {
    NativeBytes big = bytes_;
    // Each field holds little-endian 0x1000, while the level data still holds only 64 bytes.
    big[92] = 0x00, big[93] = 0x10;  // 4096 wide
    big[94] = 0x00, big[95] = 0x10;  // 4096 high
    LogFrom(true);
    EXPECT_FALSE(Reads(big));
    NativeBytes huge = bytes_;
    huge[92] = huge[93] = huge[94] = huge[95] = 0xFF;  // past the device's largest texture
    EXPECT_FALSE(Reads(huge));
    // Both streams must be refused from the header alone, before any device texture is created for
    // the claimed size.
    EXPECT_EQ(qfd3d9::CallLogCount("CreateTexture"), 0u);
}

TEST_F(NativeTextureStreamTest, FourBitPaletteIsRefusedCleanly) {
    NativeBytes bytes(bytes_.begin(), bytes_.begin() + kLevelsAt);
    bytes.reserve(bytes_.size() + 128);  // all at once: GCC 12 misreads growth in steps as overflow
    // A 4-bit palette flag with 128 palette bytes followed by the original level: the stream is
    // complete, so only the format decides the outcome.
    QfWriteLittleEndian32(bytes.data() + 84, qfRASTERFORMAT8888 | qfRASTERFORMATPAL4);
    bytes.insert(bytes.end(), 128, 0x11);
    bytes.insert(bytes.end(), bytes_.begin() + kLevelsAt, bytes_.end());
    QfWriteLittleEndian32(bytes.data() + 4, static_cast<uint32_t>(bytes.size() - 12));
    EXPECT_FALSE(Reads(bytes));
}

TEST_F(NativeTextureStreamTest, FormatCodesPastTheFormatTableAreRefused) {
    for (uint32_t type : {qfRASTERTYPETEXTURE, qfRASTERTYPECAMERATEXTURE, qfRASTERTYPENORMAL}) {
        // Codes 11 to 15 in the shifted format field, tried for three raster types, both plain and
        // as cubes.
        for (uint32_t code = 11; code < 16; ++code) {
            NativeBytes bytes = bytes_;
            QfWriteLittleEndian32(bytes.data() + 84, code << 8);
            bytes[98] = static_cast<uint8_t>(type);
            EXPECT_FALSE(Reads(bytes)) << "type " << type << " code " << code;
            // The OR keeps the 0x1 bit, giving 0x3 like the cube streams below.
            bytes[99] |= 0x2;  // as a cube map
            EXPECT_FALSE(Reads(bytes)) << "cube, type " << type << " code " << code;
        }
    }
    // Creation refuses a code past the table too; 0xC00 is code 12 in the same shifted field.
    EXPECT_EQ(QfRasterCreate(4, 4, 0, qfRASTERTYPECAMERATEXTURE | 0xC00), nullptr);
}

TEST_F(NativeTextureStreamTest, TextureWithoutRasterCountsBaseSizeAndIsNotWritten) {
    QfTexture* bare = QfTextureCreate(nullptr);
    ASSERT_NE(bare, nullptr);
    uint32_t size = 0;
    // With no raster only the 84-byte base is counted.
    EXPECT_EQ(QfD3D9NativeTextureGetSize(&size, bare, 0), 1);
    EXPECT_EQ(size, 84u);
    // Starts at -1 so the test can see the writer set it.
    int32_t written = -1;
    NativeWrite(bare, &written);
    EXPECT_EQ(written, 0);
    QfTextureDestroy(bare);
}

TEST_F(NativeTextureStreamTest, StandardFunctionSlotsServeNativeTextures) {
    // Slots 25 to 27 of the engine's standard function table must hold the driver's size, read and
    // write functions.
    EXPECT_EQ(QfEngine->standardFunctions.slots[25], &QfD3D9NativeTextureGetSize);
    EXPECT_EQ(QfEngine->standardFunctions.slots[26], &QfD3D9NativeTextureRead);
    EXPECT_EQ(QfEngine->standardFunctions.slots[27], &QfD3D9NativeTextureWrite);
}

// Cube maps: made by the reader from bytes written here by hand (the driver
// makes cube rasters only from native data), then written back unchanged.
NativeBytes CubeBytes(uint32_t edge, uint32_t levels, uint32_t formatFlags, uint32_t flagByte) {
    // The header starts as zeros, so unset fields such as the mask and the upper size bytes stay
    // zero, and the name ends after "sky". For example, an edge of 8 with 4 levels stores sizes 8,
    // 4, 2 and 1 in each face, with counts 256, 64, 16 and 4. That is 356 bytes per face with the
    // counts, and 2236 bytes in all.
    NativeBytes b(12 + 88, 0);
    QfWriteLittleEndian32(b.data(), qfCHUNKSTRUCT);
    QfWriteLittleEndian32(b.data() + 8, QfChunkStampEncode(0x37002, 22));
    QfWriteLittleEndian32(b.data() + 12, 9);
    QfWriteLittleEndian32(b.data() + 16, 0x1102);
    std::memcpy(b.data() + 20, "sky", 3);
    QfWriteLittleEndian32(b.data() + 84, formatFlags);
    QfWriteLittleEndian32(b.data() + 88, D3DFMT_A8R8G8B8);
    // Only the low byte of each 16-bit size is written, so the edge must stay below 256.
    b[92] = static_cast<uint8_t>(edge);
    b[94] = static_cast<uint8_t>(edge);
    b[96] = 32;
    b[97] = static_cast<uint8_t>(levels);
    b[98] = qfRASTERTYPETEXTURE;
    b[99] = static_cast<uint8_t>(flagByte);
    // Faces are the outer loop and levels the inner one, so all levels of face 0 come first. Sizes
    // halve down to 1, and each row takes 4 bytes per pixel.
    for (uint32_t face = 0; face < 6; ++face) {
        uint32_t size = edge;
        for (uint32_t level = 0; level < levels; ++level, size = size > 1 ? size / 2 : 1) {
            const uint32_t pitch = size * 4;
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>((pitch * size) >> (8 * i)));
            for (uint32_t r = 0; r < size; ++r) {
                for (uint32_t c = 0; c < pitch; ++c) b.push_back(NativePattern(face, level, r, c, 5));
            }
        }
    }
    QfWriteLittleEndian32(b.data() + 4, static_cast<uint32_t>(b.size() - 12));
    return b;
}

TEST_F(NativeTextureStreamTest, CubeMapWithMipLevelsRoundTripsByteForByte) {
    // Flag byte 0x3 marks a cube with the 0x1 bit set: 4 levels on an 8-texel edge.
    const NativeBytes bytes = CubeBytes(8, 4, qfRASTERFORMAT8888 | qfRASTERFORMATMIPMAP, 0x3);
    QfTexture* read = NativeRead(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(QfD3D9RasterIsCubeMap(read->raster), 1);
    EXPECT_EQ(NativeLevels(read->raster), 4);
    // Matching the hand-made bytes shows the writer produces the same face and level order the
    // reader accepted.
    EXPECT_EQ(NativeWrite(read), bytes);
    uint32_t size = 0;
    QfD3D9NativeTextureGetSize(&size, read, 0);
    EXPECT_EQ(size, bytes.size()) << "a cube counts face 0 six times";
    QfTextureDestroy(read);
    // Stepping by 97 keeps the check short over the 2236-byte stream, while still cutting inside
    // the header, inside counts and inside faces.
    for (size_t length = 0; length < bytes.size(); length += 97) EXPECT_EQ(NativeRead(bytes, length), nullptr);
}

class NativeTextureNoCubeMipsTest : public NativeTextureStreamTest {
protected:
    qfd3d9::Profile ChosenProfile() override {
        qfd3d9::Profile p = qfd3d9::ProfileDefault();
        // Clears both mip filter caps for cube textures, so this device offers no mipmapped cubes.
        p.adapters[0].caps.CubeTextureFilterCaps &= ~(D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR);
        return p;
    }
};

TEST_F(NativeTextureNoCubeMipsTest, MipmappedCubeIsRefusedAndSingleLevelCubeRead) {
    EXPECT_EQ(NativeRead(CubeBytes(8, 4, qfRASTERFORMAT8888 | qfRASTERFORMATMIPMAP, 0x3)), nullptr);
    QfTexture* single = NativeRead(CubeBytes(8, 1, qfRASTERFORMAT8888, 0x3));
    ASSERT_NE(single, nullptr);
    QfTextureDestroy(single);
}

// Written on one device, read on another that would not make the same raster.
class NativeTextureDeviceChangeTest : public DriverTest {
protected:
    // Order matters here. The engine is closed and terminated before the new profile is selected
    // and reopened after it, so the new device is made from that profile. A live count of zero
    // shows every counted allocation was freed in between.
    void Restart(const qfd3d9::Profile& profile) {
        Stop();
        ASSERT_EQ(QfEngineClose(), 1);
        ASSERT_EQ(QfEngineTerm(), 1);
        ASSERT_EQ(QfCountingAllocator::live, 0);
        qfd3d9::ProfileSelect(profile);
        ASSERT_NE(QfEngineInit(&functions_, 0, 0), 0);
        ASSERT_EQ(QfEngineOpen(&window_), 1);
        Start();
    }

    NativeBytes WriteOne(int32_t flags) {
        QfRaster* raster = QfRasterCreate(8, 8, 0, flags);
        EXPECT_NE(raster, nullptr);
        // gtest's ASSERT macros need a void function, so this helper uses EXPECT and returns an
        // empty stream the caller can check.
        if (raster == nullptr) return {};
        NativeFill(raster);
        QfTexture* texture = NativeTexture(raster, "moved");
        NativeBytes bytes = NativeWrite(texture);
        QfTextureDestroy(texture);
        return bytes;
    }
};

TEST_F(NativeTextureDeviceChangeTest, DeviceMadeMipsAreRefusedWhereTheDeviceCannotMakeThem) {
    const NativeBytes bytes =
        WriteOne(qfRASTERTYPETEXTURE | qfRASTERFORMAT8888 | qfRASTERFORMATMIPMAP | qfRASTERFORMATAUTOMIPMAP);
    // Confirms the stream really carries device-made mips before a device without that ability
    // reads it.
    ASSERT_EQ(bytes[99] & 0x4, 0x4);
    Restart(qfd3d9::ProfileNoAutoGen());
    EXPECT_EQ(NativeRead(bytes), nullptr);
}

TEST_F(NativeTextureDeviceChangeTest, PaletteTextureIsRefusedWithoutPaletteSupport) {
    qfd3d9::ProfileSelect(qfd3d9::ProfilePalette());
    Restart(qfd3d9::ProfilePalette());
    // Written on a device that serves palettes; it is then read on the default device, which must
    // refuse it.
    const NativeBytes bytes = WriteOne(qfRASTERTYPETEXTURE | qfRASTERFORMAT888 | qfRASTERFORMATPAL8);
    ASSERT_FALSE(bytes.empty());
    Restart(qfd3d9::ProfileDefault());
    EXPECT_EQ(NativeRead(bytes), nullptr);
}

TEST_F(NativeTextureDeviceChangeTest, CompressedTextureIsRefusedWhereTheFormatIsNotServed) {
    Restart(qfd3d9::ProfileExtraFormats());
    QfRaster* raster = QfD3D9RasterCreateInFormat(8, 8, D3DFMT_DXT1, qfRASTERTYPETEXTURE);
    ASSERT_NE(raster, nullptr);
    NativeFill(raster);
    QfTexture* texture = NativeTexture(raster, "dxt");
    const NativeBytes bytes = NativeWrite(texture);
    QfTextureDestroy(texture);
    // Reading back on the device that wrote the stream shows the later refusal comes from the
    // device change, not from the bytes.
    QfTexture* again = NativeRead(bytes);
    ASSERT_NE(again, nullptr);
    QfTextureDestroy(again);
    Restart(qfd3d9::ProfileDefault());
    EXPECT_EQ(NativeRead(bytes), nullptr);
}

// Hostile streams and unusual rasters: raster types and flag combinations
// the driver's writer never makes, each refused or read without a device
// object or engine block left behind.

int LiveTextures() {
    // Live textures, cube textures and surfaces together; a read that fails partway must leave
    // this sum unchanged.
    return qfd3d9::LiveObjects(qfd3d9::ObjectKind::Texture) + qfd3d9::LiveObjects(qfd3d9::ObjectKind::CubeTexture) +
           qfd3d9::LiveObjects(qfd3d9::ObjectKind::Surface);
}

// On the fuzz target's device (compressed and palette formats served).
class NativeTextureHostileTest : public DriverTest {
protected:
    qfd3d9::Profile ChosenProfile() override { return NativeFuzzProfile(); }

    void SetUp() override {
        DriverTest::SetUp();
        if (HasFatalFailure()) return;
        QfRaster* raster = QfRasterCreate(4, 4, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888);
        ASSERT_NE(raster, nullptr);
        ASSERT_TRUE(NativeFill(raster));
        QfTexture* texture = NativeTexture(raster, "plain");
        // The texture is destroyed at once, so only reads inside each test change the live counts.
        bytes_ = NativeWrite(texture);
        QfTextureDestroy(texture);
        ASSERT_EQ(bytes_.size(), kLevelsAt + 4 + 64);
    }

    // Reads and destroys; whether a texture was made. Every device object
    // made on the way must be gone afterwards.
    bool ReadsCleanly(const NativeBytes& bytes, const std::string& what) {
        // Counted before the read and after the destroy, so objects left by a failed read and
        // objects a made texture keeps after destruction both show up.
        const int before = LiveTextures();
        QfTexture* read = NativeRead(bytes);
        if (read != nullptr) QfTextureDestroy(read);
        EXPECT_EQ(LiveTextures(), before) << what;
        return read != nullptr;
    }

    NativeBytes bytes_;
};

// Only plain texture rasters are made from native data: the others would
// hold a managed texture their destruction takes for a surface, a render
// target or a plain texture when it is a cube.
TEST_F(NativeTextureHostileTest, RasterTypesOtherThanTexturesAreReadOnNoPath) {
    struct Path {
        uint32_t formatFlags;
        uint8_t flagByte;
    };
    // Engine format, Direct3D format, cube, compressed, compressed in a
    // Direct3D format, cube in a Direct3D format.
    const Path paths[] = {{qfRASTERFORMAT8888, 0x1}, {0, 0x1}, {qfRASTERFORMAT8888, 0x3},
                          {qfRASTERFORMAT8888, 0x9}, {0, 0x9}, {0, 0x3}};
    // Each path is tried with every raster type from 0 to 7.
    for (const Path& path : paths) {
        for (uint8_t type = 0; type < 8; ++type) {
            // Six faces of level data, so that cubes are made too.
            NativeBytes bytes = bytes_;
            // Face 0 is already in bytes_; five more copies give the six faces a cube read needs.
            for (int face = 1; face < 6; ++face) bytes.insert(bytes.end(), bytes_.begin() + kLevelsAt, bytes_.end());
            QfWriteLittleEndian32(bytes.data() + 4, static_cast<uint32_t>(bytes.size() - 12));
            QfWriteLittleEndian32(bytes.data() + 84, path.formatFlags);
            bytes[98] = type;
            bytes[99] = path.flagByte;
            const std::string what = "flags " + std::to_string(path.formatFlags) + " flag byte " +
                                     std::to_string(path.flagByte) + " type " + std::to_string(type);
            const bool read = ReadsCleanly(bytes, what);
            // Types NORMAL and TEXTURE may read or be refused, every other type must be refused,
            // and every type must leave nothing behind.
            if (type != qfRASTERTYPENORMAL && type != qfRASTERTYPETEXTURE) {
                EXPECT_FALSE(read) << what;
            }
        }
    }
    // The unedited stream must still read, so the refusals above come from the edits alone.
    EXPECT_TRUE(ReadsCleanly(bytes_, "as written"));
}

TEST_F(NativeTextureHostileTest, RastersWithoutATextureAreNotWritten) {
    // Z-buffer and camera rasters have no texture to store, yet each is wrapped in a texture here.
    for (int32_t type : {qfRASTERTYPEZBUFFER, qfRASTERTYPECAMERA}) {
        QfRaster* raster = QfRasterCreate(4, 4, 0, type);
        ASSERT_NE(raster, nullptr) << type;
        QfTexture* texture = QfTextureCreate(raster);
        ASSERT_NE(texture, nullptr);
        uint32_t size = 0;
        EXPECT_EQ(QfD3D9NativeTextureGetSize(&size, texture, 0), 1);
        // Only the base is counted, as for a texture without a raster.
        EXPECT_EQ(size, qfD3D9NATIVETEXTUREBASESIZE) << type;
        int32_t written = -1;
        EXPECT_TRUE(NativeWrite(texture, &written).empty()) << type;
        EXPECT_EQ(written, 0) << type;
        QfTextureDestroy(texture);
    }
}

// Headers no writer makes: sizes, level counts, flags and formats that do not
// fit together. Followed by plenty of level data, so that only the header
// decides.
TEST_F(NativeTextureHostileTest, HeadersThatDoNotFitTogetherLeaveNothingBehind) {
    struct Edit {
        const char* what;
        uint32_t formatFlags, d3dFormat;
        uint16_t width, height;
        uint8_t levels, flagByte;
        bool palette;
        bool refused;
    };
    // Format flags go straight into offset 84. Rows marked refused must fail, while the others
    // only have to leave nothing behind.
    const Edit edits[] = {
        {"no width", 0x500, D3DFMT_A8R8G8B8, 0, 4, 1, 0x1, false, true},
        {"no height", 0x500, D3DFMT_A8R8G8B8, 4, 0, 1, 0x1, false, true},
        {"empty in a Direct3D format", 0, D3DFMT_A8R8G8B8, 0, 0, 1, 0x1, false, true},
        {"empty cube", 0x500, D3DFMT_A8R8G8B8, 0, 0, 1, 0x3, false, true},
        {"empty compressed", 0x500, D3DFMT_DXT1, 0, 0, 1, 0x9, false, true},
        {"cube wider than high", 0x500, D3DFMT_A8R8G8B8, 4, 2, 1, 0x3, false, false},
        {"cube higher than wide", 0x500, D3DFMT_A8R8G8B8, 2, 4, 1, 0x3, false, false},
        {"no levels", 0x8500, D3DFMT_A8R8G8B8, 4, 4, 0, 0x1, false, false},
        {"255 levels", 0x8500, D3DFMT_A8R8G8B8, 4, 4, 255, 0x1, false, true},
        {"255 compressed levels", 0x8500, D3DFMT_A8R8G8B8, 4, 4, 255, 0x9, false, true},
        {"palette on a cube", 0x2500, D3DFMT_A8R8G8B8, 4, 4, 1, 0x3, true, true},
        {"palette on a compressed raster", 0x2500, D3DFMT_A8R8G8B8, 4, 4, 1, 0x9, true, true},
        {"both palettes", 0x6500, D3DFMT_P8, 4, 4, 1, 0x9, true, true},
        {"device mips without mip levels", 0x1500, D3DFMT_A8R8G8B8, 4, 4, 1, 0x5, false, true},
        {"device mips on a cube", 0x9500, D3DFMT_A8R8G8B8, 4, 4, 3, 0x7, false, false},
        {"unknown four-character code", 0x500, MAKEFOURCC('A', 'B', 'C', 'D'), 4, 4, 1, 0x9, false, true},
        {"depth format", 0, D3DFMT_D16, 4, 4, 1, 0x1, false, true},
        {"depth format, compressed", 0, D3DFMT_D16, 4, 4, 1, 0x9, false, true},
        {"depth format cube", 0, D3DFMT_D24S8, 4, 4, 1, 0x3, false, true},
    };
    for (const Edit& e : edits) {
        // Starts from the written header and overwrites the format, sizes, level count and flag
        // byte.
        NativeBytes bytes(bytes_.begin(), bytes_.begin() + kLevelsAt);
        QfWriteLittleEndian32(bytes.data() + 84, e.formatFlags);
        QfWriteLittleEndian32(bytes.data() + 88, e.d3dFormat);
        bytes[92] = static_cast<uint8_t>(e.width), bytes[93] = static_cast<uint8_t>(e.width >> 8);
        bytes[94] = static_cast<uint8_t>(e.height), bytes[95] = static_cast<uint8_t>(e.height >> 8);
        bytes[97] = e.levels;
        bytes[99] = e.flagByte;
        // When asked for, the palette bytes sit between the header and the levels.
        if (e.palette) bytes.insert(bytes.end(), 1024, 0x33);
        // Fifty-four levels of 64 bytes, six faces of nine levels each, so no refusal can come
        // from running out of level data.
        for (int level = 0; level < 6 * 9; ++level) {
            const uint8_t count[4] = {64, 0, 0, 0};
            bytes.insert(bytes.end(), count, count + 4);
            bytes.insert(bytes.end(), 64, static_cast<uint8_t>(level));
        }
        QfWriteLittleEndian32(bytes.data() + 4, static_cast<uint32_t>(bytes.size() - 12));
        const bool read = ReadsCleanly(bytes, e.what);
        if (e.refused) {
            EXPECT_FALSE(read) << e.what;
        }
    }
}


// A compressed level stores every row of 4x4 blocks, the last partial one
// too: counted here from the level heights (24, 12, 6, 3, 1 of an 8x24
// texture), not from the driver's own level shape.
TEST_F(NativeTextureHostileTest, CompressedLevelsStoreEveryRowOfBlocks) {
    // Heights 24, 12, 6, 3 and 1 rounded up to whole rows of 4 texels: 6 gives 2 and 3 gives 1.
    const uint32_t blockRows[] = {6, 3, 2, 1, 1};
    QfRaster* raster = QfD3D9RasterCreateInFormat(8, 24, D3DFMT_DXT1, qfRASTERTYPETEXTURE | qfRASTERFORMATMIPMAP);
    ASSERT_NE(raster, nullptr);
    ASSERT_EQ(NativeLevels(raster), 5);
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(raster);
    uint32_t pitches[5] = {};
    for (int32_t l = 0; l < 5; ++l) {
        QfD3D9NativeLevel level;
        // true locks the level for writing; pitch times block rows is every byte the level stores.
        ASSERT_TRUE(QfD3D9NativeLevelLock(ext, l, true, &level));
        pitches[l] = static_cast<uint32_t>(level.locked.Pitch);
        auto* bits = static_cast<uint8_t*>(level.locked.pBits);
        // The pattern differs per level and per byte, so a level stored at the wrong place or
        // offset shows up.
        for (uint32_t i = 0; i < pitches[l] * blockRows[l]; ++i) bits[i] = static_cast<uint8_t>(i * 7 + l);
        QfD3D9NativeLevelUnlock(&level);
    }
    QfTexture* texture = NativeTexture(raster, "blocks");
    const NativeBytes bytes = NativeWrite(texture);
    QfTextureDestroy(texture);
    size_t at = kLevelsAt;
    for (int32_t l = 0; l < 5; ++l) {
        ASSERT_LE(at + 4, bytes.size());
        EXPECT_EQ(QfReadLittleEndian32(bytes.data() + at), pitches[l] * blockRows[l]) << "level " << l;
        // Steps by the stored count, which matches the stream's own layout, so a wrong count is
        // reported for its level while the walk still follows the stream.
        at += 4 + QfReadLittleEndian32(bytes.data() + at);
    }
    EXPECT_EQ(at, bytes.size());
    QfTexture* read = NativeRead(bytes);
    ASSERT_NE(read, nullptr);
    for (int32_t l = 0; l < 5; ++l) {
        QfD3D9NativeLevel level;
        // false locks the level for reading.
        ASSERT_TRUE(QfD3D9NativeLevelLock(QfD3D9RasterExtGet(read->raster), l, false, &level));
        const auto* bits = static_cast<const uint8_t*>(level.locked.pBits);
        for (uint32_t i = 0; i < pitches[l] * blockRows[l]; ++i) {
            EXPECT_EQ(bits[i], static_cast<uint8_t>(i * 7 + l)) << "level " << l << " byte " << i;
            // Stops at the first wrong byte so one fault does not report every byte after it.
            if (bits[i] != static_cast<uint8_t>(i * 7 + l)) break;
        }
        QfD3D9NativeLevelUnlock(&level);
    }
    QfTextureDestroy(read);
}

}  // namespace
}  // namespace qfd3d9test
