// Native textures from hostile streams and unusual rasters: raster types and
// flag combinations the driver's writer never makes, each refused or read
// without a device object or engine block left behind.
#include <gtest/gtest.h>

#include "graphics/core/chunk_header.h"
#include "graphics/core/stream_words.h"
#include "platform/d3d9/object.h"
#include "tests/graphics/d3d9/driver_fixture.h"
#include "tests/graphics/d3d9/native_texture_fixture.h"

namespace qfd3d9test {
namespace {

constexpr size_t kLevelsAt = 12 + 88;

int LiveTextures() {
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
        bytes_ = NativeWrite(texture);
        QfTextureDestroy(texture);
        ASSERT_EQ(bytes_.size(), kLevelsAt + 4 + 64);
    }

    // Reads and destroys; whether a texture was made. Every device object
    // made on the way must be gone afterwards.
    bool ReadsCleanly(const NativeBytes& bytes, const std::string& what) {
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
    for (const Path& path : paths) {
        for (uint8_t type = 0; type < 8; ++type) {
            // Six faces of level data, so that cubes are made too.
            NativeBytes bytes = bytes_;
            for (int face = 1; face < 6; ++face) bytes.insert(bytes.end(), bytes_.begin() + kLevelsAt, bytes_.end());
            QfWriteLittleEndian32(bytes.data() + 4, static_cast<uint32_t>(bytes.size() - 12));
            QfWriteLittleEndian32(bytes.data() + 84, path.formatFlags);
            bytes[98] = type;
            bytes[99] = path.flagByte;
            const std::string what = "flags " + std::to_string(path.formatFlags) + " flag byte " +
                                     std::to_string(path.flagByte) + " type " + std::to_string(type);
            const bool read = ReadsCleanly(bytes, what);
            if (type != qfRASTERTYPENORMAL && type != qfRASTERTYPETEXTURE) {
                EXPECT_FALSE(read) << what;
            }
        }
    }
    EXPECT_TRUE(ReadsCleanly(bytes_, "as written"));
}

TEST_F(NativeTextureHostileTest, RastersWithoutATextureAreNotWritten) {
    for (int32_t type : {qfRASTERTYPEZBUFFER, qfRASTERTYPECAMERA}) {
        QfRaster* raster = QfRasterCreate(4, 4, 0, type);
        ASSERT_NE(raster, nullptr) << type;
        QfTexture* texture = QfTextureCreate(raster);
        ASSERT_NE(texture, nullptr);
        uint32_t size = 0;
        EXPECT_EQ(QfD3D9NativeTextureGetSize(&size, texture, 0), 1);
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
        NativeBytes bytes(bytes_.begin(), bytes_.begin() + kLevelsAt);
        QfWriteLittleEndian32(bytes.data() + 84, e.formatFlags);
        QfWriteLittleEndian32(bytes.data() + 88, e.d3dFormat);
        bytes[92] = static_cast<uint8_t>(e.width), bytes[93] = static_cast<uint8_t>(e.width >> 8);
        bytes[94] = static_cast<uint8_t>(e.height), bytes[95] = static_cast<uint8_t>(e.height >> 8);
        bytes[97] = e.levels;
        bytes[99] = e.flagByte;
        if (e.palette) bytes.insert(bytes.end(), 1024, 0x33);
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

}  // namespace
}  // namespace qfd3d9test

namespace qfd3d9test {
namespace {

// A compressed level stores every row of 4x4 blocks, the last partial one
// too: counted here from the level heights (24, 12, 6, 3, 1 of an 8x24
// texture), not from the driver's own level shape.
TEST_F(NativeTextureHostileTest, CompressedLevelsStoreEveryRowOfBlocks) {
    const uint32_t blockRows[] = {6, 3, 2, 1, 1};
    QfRaster* raster = QfD3D9RasterCreateInFormat(8, 24, D3DFMT_DXT1, qfRASTERTYPETEXTURE | qfRASTERFORMATMIPMAP);
    ASSERT_NE(raster, nullptr);
    ASSERT_EQ(NativeLevels(raster), 5);
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(raster);
    uint32_t pitches[5] = {};
    for (int32_t l = 0; l < 5; ++l) {
        QfD3D9NativeLevel level;
        ASSERT_TRUE(QfD3D9NativeLevelLock(ext, l, true, &level));
        pitches[l] = static_cast<uint32_t>(level.locked.Pitch);
        auto* bits = static_cast<uint8_t*>(level.locked.pBits);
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
        at += 4 + QfReadLittleEndian32(bytes.data() + at);
    }
    EXPECT_EQ(at, bytes.size());
    QfTexture* read = NativeRead(bytes);
    ASSERT_NE(read, nullptr);
    for (int32_t l = 0; l < 5; ++l) {
        QfD3D9NativeLevel level;
        ASSERT_TRUE(QfD3D9NativeLevelLock(QfD3D9RasterExtGet(read->raster), l, false, &level));
        const auto* bits = static_cast<const uint8_t*>(level.locked.pBits);
        for (uint32_t i = 0; i < pitches[l] * blockRows[l]; ++i) {
            EXPECT_EQ(bits[i], static_cast<uint8_t>(i * 7 + l)) << "level " << l << " byte " << i;
            if (bits[i] != static_cast<uint8_t>(i * 7 + l)) break;
        }
        QfD3D9NativeLevelUnlock(&level);
    }
    QfTextureDestroy(read);
}

}  // namespace
}  // namespace qfd3d9test
