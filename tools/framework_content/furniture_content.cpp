/*
 * Makes one box clump per furniture piece from a table of file name, half size and colour. The
 * clumps are returned in the table's order.
 */
#include "tools/framework_content/furniture_content.h"

#include "graphics/core/maths/colour.h"
#include "tools/framework_content/physics_content.h"

namespace qfcontent {

std::vector<ClumpFile> FurnitureClumps() {
    struct Piece {
        const char* name;
        QfVector3 half;
        QfRGBA colour;
    };
    const Piece pieces[] = {
        {"models/boutonvert.qfm", kButtonHalfSize, QfRGBA{0x20, 0x60, 0x20, 0xFF}},
        {"models/boutonrouge.qfm", kButtonHalfSize, QfRGBA{0x70, 0x18, 0x18, 0xFF}},
        {"models/boutonverton.qfm", kButtonHalfSize, QfRGBA{0x40, 0xFF, 0x40, 0xFF}},
        {"models/boutonrougeon.qfm", kButtonHalfSize, QfRGBA{0xFF, 0x30, 0x30, 0xFF}},
        {"models/lift.qfm", kLiftPlatformHalfSize, QfRGBA{0x7A, 0x80, 0x88, 0xFF}},
    };
    std::vector<ClumpFile> files;
    // Each piece gets an entry whatever BoxClump returns, so the list always has five.
    for (const Piece& piece : pieces) files.push_back({piece.name, BoxClump(piece.half, piece.colour)});
    return files;
}

}  // namespace qfcontent
