// The committed seeds of the native-texture fuzz target are what the driver's
// writer makes on the fuzz target's device: this test compares them, and with
// QF_WRITE_FUZZ_SEEDS=1 writes them (fuzz/seeds/d3d9_native_texture/).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/graphics/d3d9/driver_fixture.h"
#include "tests/graphics/d3d9/native_texture_fixture.h"
#include "tests/support/source_tree/source_tree.h"

namespace qfd3d9test {
namespace {

// Builds seven native-texture streams on the fuzz target's device, then checks each one against
// its committed seed file, or rewrites the files when QF_WRITE_FUZZ_SEEDS is set. Add turns a
// raster into a named texture, writes it and keeps the bytes in seeds_. All seeds therefore exist
// before the test's loop reads each one back, finds its file by name under the source tree, and
// compares or writes it.
class NativeTextureFuzzSeeds : public DriverTest {
protected:
    qfd3d9::Profile ChosenProfile() override { return NativeFuzzProfile(); }

    // A failed assertion here returns from Add only, so that seed is left out and the test goes on
    // with the rest.
    void Add(const char* name, QfRaster* raster) {
        ASSERT_NE(raster, nullptr) << name;
        ASSERT_TRUE(NativeFill(raster, 3));
        QfTexture* texture = NativeTexture(raster, name);
        seeds_.push_back({name, NativeWrite(texture)});
        QfTextureDestroy(texture);
    }

    struct Seed {
        std::string name;
        NativeBytes bytes;
    };
    std::vector<Seed> seeds_;
};

TEST_F(NativeTextureFuzzSeeds, CommittedSeedsAreWhatTheWriterMakes) {
    Add("argb_4x4", QfRasterCreate(4, 4, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888));
    Add("rgb565_mips_8x4", QfRasterCreate(8, 4, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT565 | qfRASTERFORMATMIPMAP));
    Add("argb_auto_mips_8x8", QfRasterCreate(8, 8, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888 |
                                                          qfRASTERFORMATMIPMAP | qfRASTERFORMATAUTOMIPMAP));
    Add("l8_3x5", QfRasterCreate(3, 5, 0, qfRASTERTYPETEXTURE | qfRASTERFORMATLUM8));
    Add("p8_4x4", QfRasterCreate(4, 4, 0, qfRASTERTYPETEXTURE | qfRASTERFORMAT8888 | qfRASTERFORMATPAL8));
    Add("dxt1_mips_8x8", QfD3D9RasterCreateInFormat(8, 8, D3DFMT_DXT1, qfRASTERTYPETEXTURE | qfRASTERFORMATMIPMAP));
    Add("dxt5_4x12", QfD3D9RasterCreateInFormat(4, 12, D3DFMT_DXT5, qfRASTERTYPETEXTURE));
    // Only the variable's presence is tested, not its value, so any setting switches the loop from
    // comparing to writing.
    const bool write = std::getenv("QF_WRITE_FUZZ_SEEDS") != nullptr;
    for (const Seed& seed : seeds_) {
        // Every seed reads back.
        QfTexture* read = NativeRead(seed.bytes);
        EXPECT_NE(read, nullptr) << seed.name;
        if (read != nullptr) QfTextureDestroy(read);
        const std::filesystem::path path =
            qftest::SourceTree() / "fuzz" / "seeds" / "d3d9_native_texture" / (seed.name + ".bin");
        if (write) {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        // A missing or unreadable seed file stops the whole test here, not just this seed.
        ASSERT_TRUE(in) << path;
        // The extra parentheses around the first iterator make this a vector built from the whole
        // file rather than a function declaration.
        const NativeBytes committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(committed, seed.bytes) << path;
    }
}

}  // namespace
}  // namespace qfd3d9test
