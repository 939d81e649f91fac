// Writes configuration files for the tests and the fuzz seeds: an element
// tree turned into XML text, and a few configurations shaped like the
// game's own.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace frameworktest {

// One node of the tree that WriteXml prints: a tag name, attributes kept in the order they are
// given, and child nodes held by value. A whole configuration is therefore a single value that can
// be copied and built with nested brace initialisers.
struct XmlElement {
    // The tag name, written after "<" and, for an element with children, written again in the
    // closing tag.
    std::string name;
    // Name and value pairs, printed in vector order as name="value"; a name given twice is kept
    // and printed twice.
    std::vector<std::pair<std::string, std::string>> attributes;
    // When empty, the element is printed as a self-closing tag; otherwise each child is printed
    // one level deeper.
    std::vector<XmlElement> children;
};

// Appends e and all its descendants to out, depth first and one tag per line, indented two spaces
// per depth level. The function only appends to out and never clears it, and out must not be null.
inline void WriteXml(const XmlElement& e, int depth, std::string* out) {
    // Two spaces per level, so depth 2 puts four spaces before the "<".
    out->append(static_cast<std::size_t>(depth) * 2, ' ');
    *out += "<" + e.name;
    // Each value is written exactly as stored, between double quotes, with no character replaced.
    for (const auto& [name, value] : e.attributes) *out += " " + name + "=\"" + value + "\"";
    // A leaf closes itself on its own line. For example, {"Debug", {{"level","1"}}, {}} at depth 1
    // prints two spaces and then <Debug level="1"/>.
    if (e.children.empty()) {
        *out += "/>\n";
        return;
    }
    *out += ">\n";
    // Children are printed in vector order, each at depth + 1, before the closing tag, so the
    // nesting of the text follows the nesting of the tree.
    for (const XmlElement& child : e.children) WriteXml(child, depth + 1, out);
    // The closing tag gets the same indent as its opening tag, so both ends of an element with
    // children line up.
    out->append(static_cast<std::size_t>(depth) * 2, ' ');
    *out += "</" + e.name + ">\n";
}

// Returns a whole document for root: the declaration line, then the tree printed from depth 0.
inline std::string WriteXml(const XmlElement& root) {
    // The declaration names ISO-8859-1, but the strings are appended byte for byte, so text meant
    // to be read under this declaration should hold only bytes that are valid in that encoding.
    std::string out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    WriteXml(root, 0, &out);
    return out;
}

// A configuration with every section, in the order the game writes them.
inline XmlElement GameConfig() {
    // The root tag here is "Config". Each doubled backslash in a C++ literal puts a single
    // backslash into the file path, so the output reads models\lab.qfw.
    return XmlElement{
        "Config",
        {},
        {
            {"GraphicsGlobalSettings", {}, {{"RessourceArena", {{"size", "8388608"}}, {}}}},
            {"Debug", {{"level", "1"}}, {}},
            {"Scale", {{"value", "0.5"}}, {}},
            {"Worlds",
             {},
             {{"PhysicsGlobalSettings", {{"gravity", "-9.81"}}, {}},
              {"World", {{"filename", "models\\lab.qfw"}}, {}}}},
            {"Light", {{"type", "1"}}, {{"Color", {{"r", "0.5"}, {"g", "0.5"}, {"b", "0.5"}}, {}}}},
            {"Camera", {{"mode", "2"}}, {{"Position", {{"x", "0"}, {"y", "2"}, {"z", "-5"}}, {}}}},
            {"Character", {{"name", "soldier"}}, {{"Model", {{"file", "models\\soldier.qfm"}}, {}}}},
            {"Hud", {}, {{"Panel", {{"file", "hud.png"}}, {}}}},
            {"Input", {}, {{"MouseMode", {{"value", "1"}}, {}}}},
            {"Physics", {}, {{"Grab", {{"force", "200"}}, {}}}},
            {"Audio", {}, {{"Volume", {{"value", "3"}}, {}}}},
            {"Switch", {{"x", "1"}, {"y", "0"}, {"z", "2"}}, {}},
            {"Door", {{"x", "4"}, {"y", "0"}, {"z", "2"}}, {}},
            {"JumpHelper", {{"x", "0"}}, {}},
            {"Application", {}, {{"Team", {{"name", "AttackTeam"}}, {}}}},
        },
    };
}

// The sections the game world reads, as the game writes them: physics
// settings, two world files (the second only its wireframe), dynamic
// collision shapes, an ambient and a directional light.
inline XmlElement WorldsConfig(const std::string& worldFile = "models\\arena.qfw") {
    // Builds a leaf with attributes x, y and z. For example, xyz("Gravity","0","-10","0") prints
    // <Gravity x="0" y="-10" z="0"/>.
    auto xyz = [](const char* name, const char* x, const char* y, const char* z) {
        return XmlElement{name, {{"x", x}, {"y", y}, {"z", z}}, {}};
    };
    // Builds a leaf whose only attribute is called value.
    auto value = [](const char* name, const char* v) { return XmlElement{name, {{"value", v}}, {}}; };
    // The root tag here is "Skirmhold". Both World entries take the same file from worldFile and
    // differ only in their name and flags attributes: flags is 0 for "arena" and 1 for "wires".
    return XmlElement{
        "Skirmhold",
        {},
        {
            {"Scale", {{"value", "1.0"}}, {}},
            {"Worlds",
             {},
             {{"PhysicsGlobalSettings",
               {},
               {{"Bodies", {{"maxRegistered", "200"}, {"maxActive", "100"}}, {}},
                {"Joints", {{"max", "20"}}, {}},
                {"Stick", {{"inAir", "5.0"}, {"onGround", "0.1"}}, {}},
                {"BBox", {{"x1", "40"}, {"y1", "40"}, {"z1", "40"}, {"x2", "-40"}, {"y2", "-10"}, {"z2", "-40"}}, {}},
                xyz("Gravity", "0", "-10", "0"),
                value("MobileBounce", "0.0"),
                value("MobileSlide", "1.0"),
                value("SolidSlide", "10.0")}},
              {"World", {{"filename", worldFile}, {"name", "arena"}, {"flags", "0"}}, {}},
              {"World", {{"filename", worldFile}, {"name", "wires"}, {"flags", "1"}}, {}},
              {"CollisionTriangle",
               {},
               {value("flags", "0"), xyz("v1", "0", "0", "0"), xyz("v2", "2", "0", "0"), xyz("v3", "0", "2", "0")}},
              {"CollisionPlane",
               {},
               {xyz("Position", "4", "1", "0"), xyz("Normal", "-1", "0", "0"), xyz("Right", "0", "0", "1"),
                value("Length", "2"), value("Width", "1")}}}},
            {"Light", {{"type", "Ambient"}}, {{"Color", {{"r", "0.4"}, {"g", "0.4"}, {"b", "0.45"}}, {}}}},
            {"Light",
             {{"type", "Directional"}},
             {{"Color", {{"r", "0.6"}, {"g", "0.6"}, {"b", "0.5"}}, {}},
              xyz("Position", "-20", "30", "-10"),
              xyz("Target", "0", "0", "0")}},
        },
    };
}

// The camera, physics and character sections as the game writes them: a
// switch sequence, follow limits, the free camera's placement and two fixed
// viewpoints; a crate and a ball type and three instances; one soldier
// profile with its dynamics, speeds and a few role animations.
inline XmlElement CameraPhysicsCharacterConfig() {
    // These two leaf helpers work the same way as the ones in WorldsConfig; each function keeps
    // its own copies.
    auto xyz = [](const char* name, const char* x, const char* y, const char* z) {
        return XmlElement{name, {{"x", x}, {"y", y}, {"z", z}}, {}};
    };
    auto value = [](const char* name, const char* v) { return XmlElement{name, {{"value", v}}, {}}; };
    // Every instance shares the same py, pz, ox, oy and oz values (2, 20, 0, 1, 0); only model, px
    // and angle vary. So instance("Crate","-19","30") differs from the first crate by one unit of
    // px and by its angle.
    auto instance = [](const char* model, const char* px, const char* angle) {
        return XmlElement{"Instance",
                          {{"model", model}, {"px", px}, {"py", "2"}, {"pz", "20"}, {"ox", "0"}, {"oy", "1"},
                           {"oz", "0"}, {"angle", angle}},
                          {}};
    };
    // Builds a leaf that pairs a role with an animation file; the Animations element under
    // Character gets three of them.
    auto animation = [](const char* role, const char* file) {
        return XmlElement{"Animation", {{"role", role}, {"file", file}}, {}};
    };
    // The Camera section holds two Fixed entries, and only the first has a Name child. Its
    // SwitchSequence lists four Mode leaves, printed in the order given.
    return XmlElement{
        "Skirmhold",
        {},
        {
            {"Scale", {{"value", "1.0"}}, {}},
            {"Worlds", {}, {{"World", {{"filename", "models\\arena.qfw"}, {"name", "arena"}, {"flags", "0"}}, {}}}},
            {"Camera",
             {{"nearClip", "0.1"}, {"farClip", "3000"}, {"fov", "90"}},
             {{"CameraMode", {{"mode", "Free"}}, {}},
              {"SwitchSequence", {}, {value("Mode", "Follow"), value("Mode", "FPS"), value("Mode", "Path"),
                                      value("Mode", "Fixed")}},
              {"Follow", {{"minVAngle", "5"}, {"maxVAngle", "80"}, {"minDistance", "2"}, {"maxDistance", "15"}}, {}},
              {"Free", {}, {xyz("InitialPosition", "-6", "7", "2"), xyz("InitialTarget", "-19", "0", "21")}},
              {"Fixed", {}, {value("Name", "Yard"), xyz("Position", "-26", "8", "-26"), xyz("Target", "0", "0", "0")}},
              {"Fixed", {}, {xyz("Position", "0", "7", "14"), xyz("Target", "-16", "0", "22")}}}},
            {"Physics",
             {},
             {{"Models",
               {},
               {{"Box",
                 {{"name", "Crate"}, {"clumpFilename", "models\\crate.qfm"}, {"dx", "0.5"}, {"dy", "0.5"},
                  {"dz", "0.5"}, {"mass", "20"}, {"slide", "0.8"}, {"bounce", "0.1"}},
                 {}},
                {"Sphere", {{"name", "Ball"}, {"clumpFilename", "models\\ball.qfm"}}, {}}}},
              {"Instances", {}, {instance("Crate", "-20", "0"), instance("Crate", "-19", "30"), instance("Ball", "-12", "0")}}}},
            {"Character",
             {{"name", "BlueSoldier"}},
             {{"Geometry", {{"clump", "models/soldier_blue.qfm"}, {"heigth", "1.8"}, {"width", "0.6"}}, {}},
              {"GlobalAnimator", {{"transitionSpeed", "5"}}, {}},
              {"GlobalDynamics",
               {{"slideIntensity", "1"}, {"slideCreaseYComponent", "0.7"}, {"accuracy", "2"}, {"sphereRadius", "0.4"},
                {"sphereModel", "./Models/World.qfm"}, {"gravity", "9.81"}},
               {}},
              {"Actions",
               {},
               {{"Speeds", {{"forwardRun", "9"}, {"forwardWalk", "2"}, {"lateralWalk", "2"}}, {}},
                {"Animations",
                 {},
                 {animation("Run", "models/run.qfa"), animation("Walk", "models/walk.qfa"),
                  animation("IdleAimMiddleFront", "models/idleaimmiddlefront.qfa")}}}}}},
        },
    };
}

// The level's furniture as the game writes it, one element of each kind
// after the world file: a switch and the lift it stops, a door, a laser
// beam, a teleporter, a bumper and a jump helper, and inside "Worlds" a
// flagged collision triangle and a plane.
inline XmlElement FurnitureConfig() {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // These two leaf helpers work the same way as the ones in the other builders.
    auto xyz = [](const char* name, const char* x, const char* y, const char* z) {
        return XmlElement{name, {{"x", x}, {"y", y}, {"z", z}}, {}};
    };
    auto value = [](const char* name, const char* v) { return XmlElement{name, {{"value", v}}, {}}; };
    // The point named prefix at (x, y, z), appended to pairs.
    auto point = [](Pairs pairs, const char* prefix, const char* x, const char* y, const char* z) {
        // The prefix is copied into a std::string so the axis letters can be appended with +.
        const std::string p(prefix);
        // Adds the prefix followed by x, y and z; for example, prefix "pw1" gives pw1x, pw1y and
        // pw1z.
        pairs.insert(pairs.end(), {{p + "x", x}, {p + "y", y}, {p + "z", z}});
        // pairs is taken by value, so each call returns a new, longer list. In nested calls the
        // innermost point comes first.
        return pairs;
    };
    // Four nested calls give 12 pairs, in the order p1, p2, pw1, pw2. Here p1 equals pw1 and p2
    // equals pw2.
    const Pairs lift = point(point(point(point({}, "p1", "-4", "0.1", "-2"), "p2", "-4", "2.9", "-2"), "pw1", "-4",
                                   "0.1", "-2"),
                             "pw2", "-4", "2.9", "-2");
    // The laser uses the same four-point pattern, with three timing pairs added after it, for 15
    // pairs in all.
    Pairs laser = point(point(point(point({}, "p1", "-6", "1", "3"), "p2", "6", "1", "3"), "pw1", "-6", "1", "3"),
                        "pw2", "6", "1", "3");
    // The timing attributes come after all twelve point attributes.
    laser.insert(laser.end(), {{"timeOn", "1"}, {"timeOff", "2"}, {"startTime", "1.5"}});
    // Copied so that lift itself stays unchanged; only this copy carries the switch attribute.
    Pairs liftWithSwitch = lift;
    // Its value matches the name attribute of the Switch element below, and it makes 13 pairs with
    // switch last.
    liftWithSwitch.emplace_back("switch", "LiftSwitch");
    // After Worlds, each piece of furniture appears once. The Door writes out its pw1 and pw2
    // attributes directly instead of using point.
    return XmlElement{
        "Skirmhold",
        {},
        {
            {"Worlds",
             {},
             {{"World", {{"filename", "models\\arena.qfw"}, {"name", "arena"}, {"flags", "0"}}, {}},
              {"CollisionTriangle",
               {},
               {value("flags", "1"), xyz("v1", "-2", "0", "4"), xyz("v2", "2", "0", "4"), xyz("v3", "0", "2", "4")}},
              {"CollisionPlane",
               {},
               {xyz("Position", "0", "1", "-4"), xyz("Normal", "0", "0", "1"), xyz("Right", "1", "0", "0"),
                value("Length", "2"), value("Width", "1")}}}},
            {"Switch",
             {{"name", "LiftSwitch"}, {"px", "-3"}, {"py", "1.5"}, {"pz", "0"}, {"nx", "1"}, {"ny", "0"}, {"nz", "0"},
              {"stringOn", "stop the lift"}, {"stringOff", "start the lift"}},
             {}},
            {"Lift", liftWithSwitch, {}},
            {"Door",
             {{"px", "-2"}, {"py", "0.75"}, {"pz", "6"}, {"width", "1.0"}, {"height", "1.4"}, {"depth", "0.1"},
              {"axis", "1"}, {"pw1x", "-2"}, {"pw1y", "0"}, {"pw1z", "5"}, {"pw2x", "-2"}, {"pw2y", "0"}, {"pw2z", "7"}},
             {}},
            {"LaserBeam", laser, {}},
            {"Teleporter", point(point({}, "p1", "-6", "0.5", "-6"), "p2", "6", "0.5", "-6"), {}},
            {"Bumper", point(point({}, "p1", "6", "0.5", "6"), "p2", "6", "0.5", "6"), {}},
            {"JumpHelper", point(point({}, "p1", "5", "0", "-2"), "p2", "6.5", "2", "-2"), {}},
        },
    };
}

// The smallest configuration a game can start from.
inline XmlElement MinimalConfig() {
    // Holds a single Worlds section containing a single World whose filename is w.qfw, and nothing
    // else.
    return XmlElement{"Config", {}, {{"Worlds", {}, {{"World", {{"filename", "w.qfw"}}, {}}}}}};
}

}  // namespace frameworktest
