// The configuration reader's fuzz seeds come from the configuration writer.
#include "tests/framework/config/config_writer.h"
#include <vector>

#include "tests/platform/seed_files.h"

namespace {

// Eight seed texts are handed to qfseeds::CheckOrWriteSeeds under the "config_reader" name. Every
// one is produced by frameworktest::WriteXml from an XmlElement tree, so each seed is exactly the
// writer's output for its tree.
TEST(ConfigFuzzSeeds, CommittedSeedsAreWhatTheWriterMakes) {
    using frameworktest::XmlElement;
    // GameConfig is the same tree that the reader's own tests expect to open ten sections, so this
    // seed covers every section handler.
    XmlElement everything = frameworktest::GameConfig();
    // Unknown sections and attributes, and errors the reader reports.
    XmlElement reported{"Config", {}, {{"Debug", {{"lvl", "1"}}, {}},
                                       {"GraphicsGlobalSettings", {}, {{"RessourceArena", {}, {}}}},
                                       {"Light", {}, {}},
                                       {"Unknown", {{"a", "b"}}, {{"Worlds", {}, {}}}},
                                       {"Worlds", {}, {{"World", {}, {}}}},
                                       {"Character", {{"model", "x"}, {"name", "late"}}, {}},
                                       {"Application", {}, {{"Camera", {}, {}}}},
                                       {"Camera", {}, {}}}};
    // What a hostile file tries: an arena and body counts past what the game
    // uses, names leaving the content folder, unknown and repeated names,
    // tables and joints overflowing.
    std::vector<XmlElement> modes;
    // i % 2 picks "Free" for odd i and "Follow" for even i, so the sequence runs Follow, Free, …
    // ending with Free at i = 11. The next line adds a thirteenth mode whose value is no known
    // mode.
    for (int i = 0; i < 12; ++i) modes.push_back({"Mode", {{"value", i % 2 ? "Free" : "Follow"}}, {}});
    modes.push_back({"Mode", {{"value", "Sideways"}}, {}});
    // The arena size here is the same 2147483647 that the reader refuses with a box, falling back
    // to 8388608. The Lift names switch "NoSuch" while the only Switch is "S", and one Instance
    // asks for "Barrel", which no Box or Sphere model defines.
    XmlElement hostile{
        "Config",
        {},
        {{"GraphicsGlobalSettings", {}, {{"RessourceArena", {{"size", "2147483647"}}, {}}}},
         {"Worlds",
          {},
          {{"PhysicsGlobalSettings",
            {},
            {{"Bodies", {{"maxRegistered", "200"}, {"maxActive", "2147483647"}}, {}}, {"Joints", {{"max", "1"}}, {}}}},
           {"World", {{"filename", "..\\models\\arena.qfw"}, {"name", "out"}, {"flags", "0"}}, {}},
           {"World", {{"filename", "models\\arena.qfw"}, {"name", "arena"}, {"flags", "0"}}, {}}}},
         {"Camera", {{"nearClip", "0.1"}, {"farClip", "300"}, {"fov", "90"}}, {{"SwitchSequence", {}, modes}}},
         {"Physics",
          {},
          {{"Models",
            {},
            {{"Box",
              {{"name", "Crate"}, {"clumpFilename", "models\\crate.qfm"}, {"dx", "0.5"}, {"dy", "0.5"}, {"dz", "0.5"},
               {"mass", "20"}, {"slide", "0.8"}, {"bounce", "0.1"}},
              {}},
             {"Sphere", {{"name", "Ball"}, {"clumpFilename", "C:\\models\\ball.qfm"}}, {}}}},
           {"Instances",
            {},
            {{"Instance", {{"model", "Barrel"}, {"px", "0"}, {"py", "1"}, {"pz", "0"}}, {}},
             {"Instance", {{"model", "Crate"}, {"px", "0"}, {"py", "1"}, {"pz", "0"}}, {}}}}}},
         {"Switch", {{"name", "S"}, {"px", "1"}, {"py", "1"}, {"pz", "1"}, {"nx", "1"}, {"ny", "0"}, {"nz", "0"}}, {}},
         {"Lift",
          {{"p1x", "0"}, {"p1y", "0"}, {"p1z", "0"}, {"p2x", "0"}, {"p2y", "2"}, {"p2z", "0"}, {"pw1x", "0"},
           {"pw1y", "0"}, {"pw1z", "0"}, {"pw2x", "0"}, {"pw2y", "2"}, {"pw2z", "0"}, {"switch", "NoSuch"}},
          {}},
         {"Door",
          {{"px", "4"}, {"py", "0.75"}, {"pz", "2"}, {"width", "1"}, {"height", "1.4"}, {"depth", "0.1"}, {"axis", "1"},
           {"pw1x", "4"}, {"pw1y", "0"}, {"pw1z", "1"}, {"pw2x", "4"}, {"pw2y", "0"}, {"pw2z", "3"}},
          {}},
         {"Character",
          {{"name", "P"}},
          {{"Geometry", {{"clump", "/models/soldier.qfm"}, {"heigth", "1.8"}, {"width", "0.6"}}, {}},
           {"Actions",
            {},
            {{"Animations",
              {},
              {{"Animation", {{"role", "Run"}, {"file", "models/run.qfa"}}, {}},
               {"Animation", {{"role", "run"}, {"file", "models/walk.qfa"}}, {}},
               {"Animation", {{"role", "Dance"}, {"file", "models/dance.qfa"}}, {}},
               {"Animation", {{"role", "Walk"}, {"file", "..\\models\\walk.qfa"}}, {}}}}}}}},
         {"Application", {}, {{"AIData", {{"path", "d:\\data\\skirmhold.ais"}}, {}}}}}};
    // Elements nested past what any section reads.
    XmlElement deep{"Config", {}, {{"Debug", {{"level", "1"}}, {}}}};
    // inner always points at the element just appended. Each push_back goes into the new child's
    // own empty vector, not the vector holding inner, so the pointer stays valid. The result is 40
    // Worlds elements chained below Config, beside its Debug child.
    XmlElement* inner = &deep;
    for (int i = 0; i < 40; ++i) {
        inner->children.push_back({"Worlds", {}, {}});
        inner = &inner->children.back();
    }
    // Each seed is named after the file it stands for; the three built here sit beside the five
    // trees that frameworktest provides.
    qfseeds::CheckOrWriteSeeds("config_reader",
                               {{"game.xml", frameworktest::WriteXml(everything)},
                                {"minimal.xml", frameworktest::WriteXml(frameworktest::MinimalConfig())},
                                {"reported.xml", frameworktest::WriteXml(reported)},
                                {"worlds.xml", frameworktest::WriteXml(frameworktest::WorldsConfig())},
                                {"sections.xml", frameworktest::WriteXml(frameworktest::CameraPhysicsCharacterConfig())},
                                {"furniture.xml", frameworktest::WriteXml(frameworktest::FurnitureConfig())},
                                {"hostile.xml", frameworktest::WriteXml(hostile)},
                                {"deep.xml", frameworktest::WriteXml(deep)}});
}

}  // namespace
