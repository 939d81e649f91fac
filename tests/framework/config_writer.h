// Writes configuration files for the tests and the fuzz seeds: an element
// tree turned into XML text, and a few configurations shaped like the
// game's own.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace frameworktest {

// One element of the tree: its tag, its attributes in the order given, and its children held by
// value, so a whole file can be written as one nested brace initialiser.
struct XmlElement {
    // Printed after "<" and, when there are children, again in the closing tag.
    std::string name;
    // Printed in vector order as name="value", with values left exactly as stored.
    std::vector<std::pair<std::string, std::string>> attributes;
    // When empty, the element is written as a single self-closing tag.
    std::vector<XmlElement> children;
};

// Appends e and everything below it to out, one tag per line, with two spaces of indent for each
// level; out must not be null and is only appended to.
inline void WriteXml(const XmlElement& e, int depth, std::string* out) {
    // Indent is depth times two spaces; at depth 3 that is six spaces.
    out->append(static_cast<std::size_t>(depth) * 2, ' ');
    *out += "<" + e.name;
    for (const auto& [name, value] : e.attributes) *out += " " + name + "=\"" + value + "\"";
    // For example, {"Scale", {{"value","0.5"}}, {}} at depth 1 becomes two spaces and then <Scale
    // value="0.5"/>.
    if (e.children.empty()) {
        *out += "/>\n";
        return;
    }
    *out += ">\n";
    // Children are written in vector order, one level deeper, between the opening and closing
    // tags.
    for (const XmlElement& child : e.children) WriteXml(child, depth + 1, out);
    // Uses the same indent as the opening tag so that both ends line up.
    out->append(static_cast<std::size_t>(depth) * 2, ' ');
    *out += "</" + e.name + ">\n";
}

// Starts the text with the declaration line and prints root at depth 0.
inline std::string WriteXml(const XmlElement& root) {
    // Strings are copied byte for byte under the ISO-8859-1 declaration, so their bytes should be
    // valid in that encoding.
    std::string out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    WriteXml(root, 0, &out);
    return out;
}

// A configuration with every section, in the order the game writes them.
inline XmlElement GameConfig() {
    // Root tag "Config". Each doubled backslash in the file-path literals yields one backslash in
    // the text, for example models\soldier.qfm.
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
    // Leaf with attributes x, y and z in that order; for example, xyz("Normal","-1","0","0")
    // prints <Normal x="-1" y="0" z="0"/>.
    auto xyz = [](const char* name, const char* x, const char* y, const char* z) {
        return XmlElement{name, {{"x", x}, {"y", y}, {"z", z}}, {}};
    };
    // Leaf whose single attribute is named value.
    auto value = [](const char* name, const char* v) { return XmlElement{name, {{"value", v}}, {}}; };
    // Root tag "Skirmhold". Both World elements use worldFile and differ only in name ("arena" or
    // "wires") and flags (0 or 1).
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
    // These two leaf helpers work the same way as the ones in WorldsConfig.
    auto xyz = [](const char* name, const char* x, const char* y, const char* z) {
        return XmlElement{name, {{"x", x}, {"y", y}, {"z", z}}, {}};
    };
    auto value = [](const char* name, const char* v) { return XmlElement{name, {{"value", v}}, {}}; };
    // Fixes py, pz, ox, oy and oz at 2, 20, 0, 1 and 0, so the three instances differ only in
    // model, px and angle.
    auto instance = [](const char* model, const char* px, const char* angle) {
        return XmlElement{"Instance",
                          {{"model", model}, {"px", px}, {"py", "2"}, {"pz", "20"}, {"ox", "0"}, {"oy", "1"},
                           {"oz", "0"}, {"angle", angle}},
                          {}};
    };
    // Pairs a role name with an animation file; three of these go under Animations.
    auto animation = [](const char* role, const char* file) {
        return XmlElement{"Animation", {{"role", role}, {"file", file}}, {}};
    };
    // Under Camera, two Fixed elements follow; only the first has a Name child. The SwitchSequence
    // keeps its four Mode leaves in the order given.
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

// The smallest configuration a game can start from.
inline XmlElement MinimalConfig() {
    // A single Worlds section containing a single World whose filename is w.qfw, with no other
    // section.
    return XmlElement{"Config", {}, {{"Worlds", {}, {{"World", {{"filename", "w.qfw"}}, {}}}}}};
}

}  // namespace frameworktest
