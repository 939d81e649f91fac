#pragma once
// A level as its author writes it: a small text of boxes, one statement a
// line, read by ParseLevel and written back by FormatLevel (what FormatLevel
// writes parses to the same records). Units are metres, y is up, the floor
// lies at y = 0. Statements (a '#' starts a comment; words are separated by
// blanks):
//
//   level <name>                              name of the world file
//   grid <metres>                             faces are cut on this grid
//   sector <triangles>                        most triangles of one sector
//   material <name> <pattern> <rrggbb> <rrggbb> <metres>
//                                             a picture of two colours
//                                             (pattern: tiles, bricks,
//                                             planks, plates, grass,
//                                             stripes), repeated every
//                                             <metres> (0.01 to 1000); the
//                                             name, at most 31 letters and
//                                             unique ignoring case, names
//                                             its texture
//   floor <material> x0 z0 x1 z1              walkable ground at y = 0
//   wall <material> x0 z0 x1 z1 height        solid box standing on the floor
//   block <material> x0 z0 x1 z1 height       cover block (a low solid box)
//   platform <material> x0 z0 x1 z1 height    raised walkable box
//   box <material> x0 y0 z0 x1 y1 z1          any other solid box
//   doorway x0 z0 x1 z1 height                opening cut through the solids
//   shaft x0 z0 x1 z1                         lift shaft cut all the way up
//   prop <material> x z width depth height yaw
//                                             static model (a box) placed in
//                                             the world file, yaw in degrees
//   mark <name> x y z                         named point for the game's
//                                             configuration (starts, lift)
//
// Every rectangle is given by two corners (x0 < x1, z0 < z1); names are
// letters, digits, '_' and '-'.
#include <cstdint>
#include <string>
#include <vector>

namespace qflevel {

enum class SolidKind { wall, block, platform, box };
enum class CutKind { doorway, shaft };
enum class Pattern { tiles, bricks, planks, plates, grass, stripes };

struct Box {
    float x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
};

struct MaterialSpec {
    std::string name;
    Pattern pattern = Pattern::tiles;
    uint32_t colour = 0, other = 0;  // 0xRRGGBB
    float repeat = 1;                // metres per picture
    int line = 0;
};

struct FloorSpec {
    int material = 0;  // index into materials
    float x0 = 0, z0 = 0, x1 = 0, z1 = 0;
    int line = 0;
};

struct SolidSpec {
    SolidKind kind = SolidKind::box;
    int material = 0;
    Box box;
    int line = 0;
};

struct CutSpec {
    CutKind kind = CutKind::doorway;
    Box box;  // a shaft reaches from far below to far above
    int line = 0;
};

struct PropSpec {
    int material = 0;
    float x = 0, z = 0, width = 0, depth = 0, height = 0, yaw = 0;
    int line = 0;
};

struct MarkSpec {
    std::string name;
    float x = 0, y = 0, z = 0;
    int line = 0;
};

struct LevelDescription {
    std::string name = "level";
    float grid = 4;
    int sectorTriangles = 400;
    std::vector<MaterialSpec> materials;
    std::vector<FloorSpec> floors;
    std::vector<SolidSpec> solids;
    std::vector<CutSpec> cuts;
    std::vector<PropSpec> props;
    std::vector<MarkSpec> marks;
};

// Reads text into *level. On a fault answers false with *error "line N:
// what is wrong" (N from 1; 0 for faults of the whole level, such as no
// floor) and leaves *level unspecified.
bool ParseLevel(const std::string& text, LevelDescription* level, std::string* error);

// The statements that ParseLevel reads back into the same records (lines
// aside).
std::string FormatLevel(const LevelDescription& level);

const char* PatternName(Pattern pattern);
const char* SolidKindName(SolidKind kind);

// Bounds of the floors and solids (props are models of their own); the
// world's box equals it unless a cut removes a solid's outermost part.
Box LevelBounds(const LevelDescription& level);

}  // namespace qflevel
