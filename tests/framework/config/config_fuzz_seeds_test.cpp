// The configuration reader's fuzz seeds come from the configuration writer.
#include "tests/framework/config/config_writer.h"
#include "tests/platform/seed_files.h"

namespace {

TEST(ConfigFuzzSeeds, CommittedSeedsAreWhatTheWriterMakes) {
    using frameworktest::XmlElement;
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
    qfseeds::CheckOrWriteSeeds("config_reader",
                               {{"game.xml", frameworktest::WriteXml(everything)},
                                {"minimal.xml", frameworktest::WriteXml(frameworktest::MinimalConfig())},
                                {"reported.xml", frameworktest::WriteXml(reported)},
                                {"worlds.xml", frameworktest::WriteXml(frameworktest::WorldsConfig())},
                                {"sections.xml", frameworktest::WriteXml(frameworktest::CameraPhysicsCharacterConfig())},
                                {"furniture.xml", frameworktest::WriteXml(frameworktest::FurnitureConfig())}});
}

}  // namespace
