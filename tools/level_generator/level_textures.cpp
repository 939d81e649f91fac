/*
 * Makes each material's texture as RGBA levels from PicturePixel, each level half the side of the
 * one before, then writes them all as one texture-dictionary chunk through ChunkWriter. The chunk
 * holds an entry count, then for each material its fixed record followed by one image chunk per
 * level, largest first.
 */
#include "tools/level_generator/level_textures.h"

#include "graphics/core/streams/chunk_header.h"
#include "graphics/toolkits/portable_tex_dictionary.h"
#include "tools/level_generator/level_pictures.h"
#include "tools/scene_writer/chunk_writer.h"

namespace qflevel {

std::vector<std::vector<uint8_t>> PictureMipChain(const MaterialSpec& material) {
    std::vector<std::vector<uint8_t>> chain;
    std::vector<uint8_t> level(static_cast<size_t>(kPictureSize) * kPictureSize * 4);
    for (int y = 0; y < kPictureSize; ++y) {
        for (int x = 0; x < kPictureSize; ++x) {
            const uint32_t rgb = PicturePixel(material, x, y);
            // Rows run top to bottom, as PicturePixel's y does, with 4 bytes per pixel in R, G, B,
            // A order.
            uint8_t* p = &level[(static_cast<size_t>(y) * kPictureSize + static_cast<size_t>(x)) * 4];
            p[0] = static_cast<uint8_t>(rgb >> 16);
            p[1] = static_cast<uint8_t>(rgb >> 8);
            p[2] = static_cast<uint8_t>(rgb);
            p[3] = 255;
        }
    }
    chain.push_back(level);
    // Sides run 32, 16, 8, 4, 2, 1, so a 64-pixel picture gives seven levels.
    for (int side = kPictureSize / 2; side >= 1; side /= 2) {
        const std::vector<uint8_t>& above = chain.back();
        const int wide = side * 2;
        std::vector<uint8_t> next(static_cast<size_t>(side) * side * 4);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                for (int c = 0; c < 4; ++c) {
                    int sum = 0;
                    for (int k = 0; k < 4; ++k) {
                        // k = 0..3 picks the 2 × 2 block (0,0), (1,0), (0,1), (1,1) of the level
                        // above.
                        const int sx = 2 * x + (k & 1), sy = 2 * y + (k >> 1);
                        sum += above[(static_cast<size_t>(sy) * wide + static_cast<size_t>(sx)) * 4 + c];
                    }
                    next[(static_cast<size_t>(y) * side + static_cast<size_t>(x)) * 4 + c] =
                        static_cast<uint8_t>((sum + 2) / 4);
                }
            }
        }
        chain.push_back(std::move(next));
    }
    return chain;
}

std::vector<uint8_t> TextureDictionaryChunk(const std::vector<MaterialSpec>& materials) {
    qfscene::ChunkWriter out;
    out.Begin(qfCHUNKPORTABLETEXDICTIONARY);
    // Entry count, then layout A: fixed records of name, mask, level count
    // and word, each followed by its levels' image chunks.
    out.U16(static_cast<uint16_t>(materials.size())).U16(0);
    for (const MaterialSpec& material : materials) {
        const std::vector<std::vector<uint8_t>> chain = PictureMipChain(material);
        out.Text(material.name.c_str(), 32).Text("", 32);
        // The level count written is the chain's actual length.
        out.I32(static_cast<int32_t>(chain.size())).U32(kLevelTextureWord);
        int side = kPictureSize;
        for (const std::vector<uint8_t>& level : chain) {
            out.Begin(qfCHUNKIMAGE);
            // The struct holds width, height, 32 bits per pixel and a row stride of side × 4
            // bytes.
            out.Begin(qfCHUNKSTRUCT).I32(side).I32(side).I32(32).I32(side * 4).End();
            out.Raw(level.data(), level.size());
            out.End();
            // side halves in step with the chain, matching the level sizes PictureMipChain made.
            side /= 2;
        }
    }
    // Closes the dictionary chunk opened at the start. All image chunks sit inside it.
    out.End();
    return out.Take();
}

}  // namespace qflevel
