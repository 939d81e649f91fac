// Writes configuration files for the tests and the fuzz seeds: an element
// tree turned into XML text, and a few configurations shaped like the
// game's own.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace frameworktest {

struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlElement> children;
};

inline void WriteXml(const XmlElement& e, int depth, std::string* out) {
    out->append(static_cast<std::size_t>(depth) * 2, ' ');
    *out += "<" + e.name;
    for (const auto& [name, value] : e.attributes) *out += " " + name + "=\"" + value + "\"";
    if (e.children.empty()) {
        *out += "/>\n";
        return;
    }
    *out += ">\n";
    for (const XmlElement& child : e.children) WriteXml(child, depth + 1, out);
    out->append(static_cast<std::size_t>(depth) * 2, ' ');
    *out += "</" + e.name + ">\n";
}

inline std::string WriteXml(const XmlElement& root) {
    std::string out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    WriteXml(root, 0, &out);
    return out;
}

// A configuration with every section, in the order the game writes them.
inline XmlElement GameConfig() {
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

// The smallest configuration a game can start from.
inline XmlElement MinimalConfig() {
    return XmlElement{"Config", {}, {{"Worlds", {}, {{"World", {{"filename", "w.qfw"}}, {}}}}}};
}

}  // namespace frameworktest
