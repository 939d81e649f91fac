/*
 * Reads and writes the level text format. ParseLevel splits the text into lines, strips '#'
 * comments and breaks each line into blank-separated words for Reader::Statement, which checks one
 * statement and appends its record to the LevelDescription. Reader keeps the current line number,
 * so every fault reads "line N: ...", and holds flags that refuse a second level, grid or sector
 * statement. Statements that name a material look it up among those already read, so materials
 * must precede their use. FormatLevel writes the records back as statements in a fixed order, and
 * LevelBounds gathers the extent of floors and solids.
 */
#include "tools/level_generator/level_description.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "graphics/core/textures/texture.h"

namespace qflevel {

namespace {

// Coordinates beyond this are refused: the world is meant to be walked, and
// the limit keeps every product of two coordinates far from float overflow.
constexpr float kLargestCoordinate = 1000.0f;
constexpr float kSmallestGrid = 0.5f;
constexpr float kLargestGrid = 64.0f;
// A sector is drawn and tested as one piece: its triangle count bounds the
// work of the collision tree and of the wireframe debug view.
constexpr int kSmallestSector = 8;
constexpr int kLargestSector = 4000;
constexpr size_t kLongestName = 63;
// A material's texture is named after it, and texture names keep 31
// letters: a longer material name would lose its picture.
constexpr size_t kLongestMaterialName = qfTEXTURENAMELENGTH - 1;
// Each material is a mipmapped picture of the level's texture dictionary,
// which the game keeps in memory while it runs; the arena has five.
constexpr size_t kMostMaterials = 64;
// Texture coordinates are metres over this: the bounds keep them finite and
// precise enough to sample anywhere in the level.
constexpr float kShortestRepeat = 0.01f;

// These names are in Pattern's order. The parser casts a match's index to Pattern and PatternName
// indexes back, so the list must keep the enum order.
const char* const kPatternNames[] = {"tiles", "bricks", "planks", "plates", "grass", "stripes"};
// These names are in SolidKind order. Statement's loop tries only the first three, so "box"
// reaches its own branch, which takes y0 and y1; SolidKindName still needs the fourth entry to
// write boxes back.
const char* const kSolidNames[] = {"wall", "block", "platform", "box"};

// Compares two names ignoring ASCII case; the unsigned char cast keeps tolower defined for bytes
// above 127.
bool SameLetters(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Parsing state for one ParseLevel call. words holds the current line's words, with the keyword in
// words[0].
struct Reader {
    LevelDescription* level;
    std::string* error;
    int line = 0;
    std::vector<std::string> words;
    bool sawLevel = false, sawGrid = false, sawSector = false;

    // Always returns false, so a check can end with "return Fail(...)".
    bool Fail(const std::string& what) {
        *error = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    // values counts the arguments after the keyword: "grid 4" has two words and passes Count(1,
    // ...).
    bool Count(size_t values, const char* shape) {
        if (words.size() == values + 1) return true;
        return Fail("'" + words[0] + "' takes " + shape);
    }

    // Accepts only a word that strtof consumes whole, so "2.5" passes while "2.5m" fails through
    // end. Infinity and NaN fail isfinite. sector passes a limit of 1e9 so that its own range
    // check gives the message.
    bool Number(size_t at, float* out, float largest = kLargestCoordinate) {
        const std::string& word = words[at];
        char* end = nullptr;
        const float value = std::strtof(word.c_str(), &end);
        if (end == word.c_str() || *end != '\0' || !std::isfinite(value)) {
            return Fail("'" + word + "' is not a number");
        }
        if (std::fabs(value) > largest) return Fail("'" + word + "' is beyond +-" + std::to_string(int(largest)));
        *out = value;
        return true;
    }

    bool Name(size_t at, std::string* out) {
        const std::string& word = words[at];
        // Only the first 16 letters of the name are echoed in the message.
        if (word.size() > kLongestName) return Fail("name '" + word.substr(0, 16) + "...' is longer than 63 letters");
        for (char c : word) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                            c == '-';
            if (!ok) return Fail("name '" + word + "' holds a letter other than a-z, A-Z, 0-9, '_', '-'");
        }
        *out = word;
        return true;
    }

    // Builds the value four bits per digit, so "ff8000" gives 0xFF8000. A bad digit sets ok false,
    // which ends the loop; shifting in 0 for it keeps value defined.
    bool Colour(size_t at, uint32_t* out) {
        const std::string& word = words[at];
        bool ok = word.size() == 6;
        uint32_t value = 0;
        for (size_t i = 0; ok && i < 6; ++i) {
            const char c = word[i];
            const int digit = c >= '0' && c <= '9' ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            ok = digit >= 0;
            value = value << 4 | static_cast<uint32_t>(digit < 0 ? 0 : digit);
        }
        if (!ok) return Fail("colour '" + word + "' is not six hexadecimal digits (rrggbb)");
        *out = value;
        return true;
    }

    // Matches the exact name among materials already read, so a material must be defined on an
    // earlier line. Records store the index, not the name.
    bool Material(size_t at, int* out) {
        for (size_t i = 0; i < level->materials.size(); ++i) {
            if (level->materials[i].name == words[at]) {
                *out = static_cast<int>(i);
                return true;
            }
        }
        return Fail("material '" + words[at] + "' is not defined above");
    }

    bool Positive(float value, const char* what) {
        if (value > 0) return true;
        return Fail(std::string(what) + " must be above 0");
    }

    // Reads x0 z0 x1 z1 from word at onward. The strict test refuses empty rectangles such as x0 =
    // x1.
    bool Rectangle(size_t at, float* x0, float* z0, float* x1, float* z1) {
        if (!Number(at, x0) || !Number(at + 1, z0) || !Number(at + 2, x1) || !Number(at + 3, z1)) return false;
        if (!(*x0 < *x1) || !(*z0 < *z1)) return Fail("corners must satisfy x0 < x1 and z0 < z1");
        return true;
    }

    bool Once(bool* seen) {
        if (*seen) return Fail("'" + words[0] + "' is given twice");
        *seen = true;
        return true;
    }

    // Dispatches on the keyword. Each branch validates its arguments in order and appends its
    // record only after every check passes.
    bool Statement() {
        const std::string& word = words[0];
        if (word == "level") {
            return Once(&sawLevel) && Count(1, "a name") && Name(1, &level->name);
        }
        if (word == "grid") {
            float grid = 0;
            if (!Once(&sawGrid) || !Count(1, "metres") || !Number(1, &grid)) return false;
            if (grid < kSmallestGrid || grid > kLargestGrid) return Fail("grid must lie within 0.5 and 64 metres");
            level->grid = grid;
            return true;
        }
        if (word == "sector") {
            float count = 0;
            // The 1e9 limit lets a huge count reach the range check below, so it gets the sector
            // message.
            if (!Once(&sawSector) || !Count(1, "a triangle count") || !Number(1, &count, 1e9f)) return false;
            // The floor test refuses fractions such as 8.5.
            if (count != std::floor(count) || count < kSmallestSector || count > kLargestSector) {
                return Fail("sector must be a whole number from 8 to 4000");
            }
            level->sectorTriangles = static_cast<int>(count);
            return true;
        }
        if (word == "material") {
            MaterialSpec m;
            m.line = line;
            if (!Count(5, "name pattern rrggbb rrggbb metres") || !Name(1, &m.name)) return false;
            // This runs after Name, so a bad name is reported first. The 65th material is refused.
            if (level->materials.size() >= kMostMaterials) {
                return Fail("more than " + std::to_string(kMostMaterials) + " materials, more than a level can use");
            }
            if (m.name.size() > kLongestMaterialName) {
                return Fail("material name '" + m.name.substr(0, 16) + "...' is longer than 31 letters");
            }
            // Textures are found by name ignoring case, so two such names
            // would share one picture.
            for (const MaterialSpec& other : level->materials) {
                if (SameLetters(other.name, m.name)) {
                    return Fail("material '" + m.name + "' is defined twice" +
                                (other.name == m.name ? "" : " (texture names ignore case)"));
                }
            }
            bool known = false;
            // 6 is the length of kPatternNames, and the matching index becomes the Pattern.
            for (int p = 0; p < 6 && !known; ++p) {
                known = words[2] == kPatternNames[p];
                if (known) m.pattern = static_cast<Pattern>(p);
            }
            if (!known) return Fail("pattern '" + words[2] + "' is none of tiles, bricks, planks, plates, grass, stripes");
            if (!Colour(3, &m.colour) || !Colour(4, &m.other) || !Number(5, &m.repeat)) return false;
            // Number already capped repeat at 1000, so this checks only the lower bound: zero and
            // negatives fail here.
            if (!(m.repeat >= kShortestRepeat)) return Fail("metres must lie within 0.01 and 1000");
            level->materials.push_back(m);
            return true;
        }
        if (word == "floor") {
            FloorSpec f;
            f.line = line;
            if (!Count(5, "material x0 z0 x1 z1") || !Material(1, &f.material) ||
                !Rectangle(2, &f.x0, &f.z0, &f.x1, &f.z1)) {
                return false;
            }
            for (const FloorSpec& other : level->floors) {
                // Uses strict comparisons, so floors that only share an edge (one x1 = 10, the
                // other x0 = 10) are accepted.
                if (f.x0 < other.x1 && other.x0 < f.x1 && f.z0 < other.z1 && other.z0 < f.z1) {
                    return Fail("floor overlaps the floor of line " + std::to_string(other.line));
                }
            }
            level->floors.push_back(f);
            return true;
        }
        // wall, block and platform stand on the floor. y0 keeps Box's default of 0, and height
        // becomes y1.
        for (int k = 0; k < 3; ++k) {
            if (word != kSolidNames[k]) continue;
            SolidSpec s;
            s.kind = static_cast<SolidKind>(k);
            s.line = line;
            float height = 0;
            if (!Count(6, "material x0 z0 x1 z1 height") || !Material(1, &s.material) ||
                !Rectangle(2, &s.box.x0, &s.box.z0, &s.box.x1, &s.box.z1) || !Number(6, &height) ||
                !Positive(height, "height")) {
                return false;
            }
            s.box.y1 = height;
            level->solids.push_back(s);
            return true;
        }
        // The general box takes all six coordinates, so it may float above or sink below the
        // floor.
        if (word == "box") {
            SolidSpec s;
            s.line = line;
            Box& b = s.box;
            if (!Count(7, "material x0 y0 z0 x1 y1 z1") || !Material(1, &s.material) || !Number(2, &b.x0) ||
                !Number(3, &b.y0) || !Number(4, &b.z0) || !Number(5, &b.x1) || !Number(6, &b.y1) || !Number(7, &b.z1)) {
                return false;
            }
            if (!(b.x0 < b.x1) || !(b.y0 < b.y1) || !(b.z0 < b.z1)) {
                return Fail("corners must satisfy x0 < x1, y0 < y1 and z0 < z1");
            }
            level->solids.push_back(s);
            return true;
        }
        if (word == "doorway" || word == "shaft") {
            CutSpec c;
            c.line = line;
            const bool door = word == "doorway";
            c.kind = door ? CutKind::doorway : CutKind::shaft;
            if (door ? !Count(5, "x0 z0 x1 z1 height") : !Count(4, "x0 z0 x1 z1")) return false;
            if (!Rectangle(1, &c.box.x0, &c.box.z0, &c.box.x1, &c.box.z1)) return false;
            // A shaft spans twice the coordinate limit downward and upward, so it reaches past any
            // solid that Number can accept.
            c.box.y0 = -2 * kLargestCoordinate;
            c.box.y1 = 2 * kLargestCoordinate;
            if (door) {
                // A doorway instead runs from the floor at y = 0 up to its height; Number
                // overwrites the provisional y1.
                if (!Number(5, &c.box.y1) || !Positive(c.box.y1, "height")) return false;
                c.box.y0 = 0;
            }
            level->cuts.push_back(c);
            return true;
        }
        if (word == "prop") {
            PropSpec p;
            p.line = line;
            if (!Count(7, "material x z width depth height yaw") || !Material(1, &p.material) || !Number(2, &p.x) ||
                !Number(3, &p.z) || !Number(4, &p.width) || !Number(5, &p.depth) || !Number(6, &p.height) ||
                !Number(7, &p.yaw)) {
                return false;
            }
            // The comma expression appends the prop only after all three sizes are positive, then
            // yields true.
            return Positive(p.width, "width") && Positive(p.depth, "depth") && Positive(p.height, "height") &&
                   (level->props.push_back(p), true);
        }
        if (word == "mark") {
            MarkSpec m;
            m.line = line;
            if (!Count(4, "name x y z") || !Name(1, &m.name) || !Number(2, &m.x) || !Number(3, &m.y) ||
                !Number(4, &m.z)) {
                return false;
            }
            // Mark names must be unique exactly, whereas material names are compared ignoring
            // case.
            for (const MarkSpec& other : level->marks) {
                if (other.name == m.name) return Fail("mark '" + m.name + "' is given twice");
            }
            level->marks.push_back(m);
            return true;
        }
        // Only the first 32 letters of an unknown keyword are echoed.
        return Fail("unknown statement '" + word.substr(0, 32) + "'");
    }
};

// %.9g prints enough digits to restore any float exactly, so FormatLevel's numbers parse back to
// the same values. The leading space separates the number from the word before it.
void Put(std::ostringstream& out, float value) {
    char text[32];
    std::snprintf(text, sizeof text, " %.9g", static_cast<double>(value));
    out << text;
}

// Writes the low 24 bits as six zero-padded lowercase hex digits, the form that Colour reads.
void PutColour(std::ostringstream& out, uint32_t colour) {
    char text[16];
    std::snprintf(text, sizeof text, " %06x", colour & 0xFFFFFFu);
    out << text;
}

}  // namespace

// Both functions look up their table by the enum's value.
const char* PatternName(Pattern pattern) { return kPatternNames[static_cast<int>(pattern)]; }
const char* SolidKindName(SolidKind kind) { return kSolidNames[static_cast<int>(kind)]; }

// Resetting *level first keeps records from an earlier call out of the result.
bool ParseLevel(const std::string& text, LevelDescription* level, std::string* error) {
    *level = LevelDescription{};
    // line starts at 0 and is incremented before each line is handled, so the first line is 1.
    Reader reader{level, error, 0, {}};
    size_t start = 0;
    // The <= test makes the text after the last newline a line too. Text ending in '\n' yields a
    // final empty line, which has no words and is skipped, and empty text is a single empty line.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string content = text.substr(start, end - start);
        start = end + 1;
        ++reader.line;
        const size_t hash = content.find('#');
        // Everything from '#' on is dropped before words are split, so a '#' inside a word also
        // starts a comment.
        if (hash != std::string::npos) content.resize(hash);
        reader.words.clear();
        std::string word;
        for (char c : content) {
            // Tabs and carriage returns separate words like spaces, so texts with CRLF line ends
            // parse.
            if (c == ' ' || c == '\t' || c == '\r') {
                if (!word.empty()) reader.words.push_back(word);
                word.clear();
            } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
                return reader.Fail("holds a character that is not printable ASCII");
            } else {
                word += c;
            }
        }
        if (!word.empty()) reader.words.push_back(word);
        if (!reader.words.empty() && !reader.Statement()) return false;
    }
    reader.line = 0;
    if (level->floors.empty()) return reader.Fail("the level has no floor");
    return true;
}

// Writes level, grid and sector unconditionally, then the records in the order materials, floors,
// solids, cuts, props, marks. Materials thus come before every use, as Material requires when the
// text is read back.
std::string FormatLevel(const LevelDescription& level) {
    std::ostringstream out;
    out << "level " << level.name << "\ngrid";
    Put(out, level.grid);
    out << "\nsector " << level.sectorTriangles << "\n";
    for (const MaterialSpec& m : level.materials) {
        out << "material " << m.name << " " << PatternName(m.pattern);
        PutColour(out, m.colour);
        PutColour(out, m.other);
        Put(out, m.repeat);
        out << "\n";
    }
    // at() throws std::out_of_range for a material index that materials does not hold.
    auto name = [&](int material) { return level.materials.at(static_cast<size_t>(material)).name; };
    for (const FloorSpec& f : level.floors) {
        out << "floor " << name(f.material);
        for (float v : {f.x0, f.z0, f.x1, f.z1}) Put(out, v);
        out << "\n";
    }
    for (const SolidSpec& s : level.solids) {
        out << SolidKindName(s.kind) << " " << name(s.material);
        const Box& b = s.box;
        if (s.kind == SolidKind::box) {
            for (float v : {b.x0, b.y0, b.z0, b.x1, b.y1, b.z1}) Put(out, v);
        } else {
            // Wall, block and platform are written in their statement's form, with y1 as height
            // and y0 not written.
            for (float v : {b.x0, b.z0, b.x1, b.z1, b.y1}) Put(out, v);
        }
        out << "\n";
    }
    for (const CutSpec& c : level.cuts) {
        out << (c.kind == CutKind::doorway ? "doorway" : "shaft");
        for (float v : {c.box.x0, c.box.z0, c.box.x1, c.box.z1}) Put(out, v);
        // A shaft's fixed vertical span is not written, because parsing sets it again.
        if (c.kind == CutKind::doorway) Put(out, c.box.y1);
        out << "\n";
    }
    for (const PropSpec& p : level.props) {
        out << "prop " << name(p.material);
        for (float v : {p.x, p.z, p.width, p.depth, p.height, p.yaw}) Put(out, v);
        out << "\n";
    }
    for (const MarkSpec& m : level.marks) {
        out << "mark " << m.name;
        for (float v : {m.x, m.y, m.z}) Put(out, v);
        out << "\n";
    }
    return out.str();
}

Box LevelBounds(const LevelDescription& level) {
    // The first floor or solid seeds the box, rather than a zero box, so a level away from the
    // origin is not stretched to include it. With nothing to add, the result is the default Box.
    Box b{};
    bool any = false;
    auto add = [&](float x0, float y0, float z0, float x1, float y1, float z1) {
        if (!any) {
            b = Box{x0, y0, z0, x1, y1, z1};
            any = true;
            return;
        }
        b.x0 = std::fmin(b.x0, x0), b.y0 = std::fmin(b.y0, y0), b.z0 = std::fmin(b.z0, z0);
        b.x1 = std::fmax(b.x1, x1), b.y1 = std::fmax(b.y1, y1), b.z1 = std::fmax(b.z1, z1);
    };
    // Floors count as flat at y = 0, and cuts and props are not included.
    for (const FloorSpec& f : level.floors) add(f.x0, 0, f.z0, f.x1, 0, f.z1);
    for (const SolidSpec& s : level.solids) add(s.box.x0, s.box.y0, s.box.z0, s.box.x1, s.box.y1, s.box.z1);
    return b;
}

}  // namespace qflevel
