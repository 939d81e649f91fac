// Framework lights: the "Light" section, colours and the per-world copies.
#include <gtest/gtest.h>

#include <string>

#include "framework/lights/light.h"
#include "framework/world/game_world.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/memory/link_list.h"
#include "graphics/plugins/scene/light.h"
#include "graphics/plugins/world/world.h"
#include "graphics/plugins/world/world_membership.h"
#include "tests/framework/world/world_engine.h"

namespace {

using frameworktest::WorldEngineTest;

// Each test works on one CLight, which is released before the base fixture's teardown runs.
class LightTest : public WorldEngineTest {
protected:
    void TearDown() override {
        light_.Release();
        WorldEngineTest::TearDown();
    }
    // StartElement takes a null-terminated array of alternating names and values. The list is
    // taken by value, so appending the terminator leaves the caller's list as it was.
    bool Element(const char* name, std::vector<const char*> attributes) {
        attributes.push_back(nullptr);
        return light_.StartElement(name, attributes.data());
    }
    CLight light_;
};

// An ambient section gives engine subtype 2; a directional one, further down, gives subtype 1.
TEST_F(LightTest, AmbientSectionMakesTheEngineAmbientLightAndAColourWithoutBlueChangesNothing) {
    EXPECT_TRUE(Element("Light", {"type", "Ambient"}));
    ASSERT_NE(light_.GetEngineLight(), nullptr);
    EXPECT_EQ(light_.GetEngineLight()->object.object.subType, 2);
    // Without "b" the colour is refused and the light stays white (1.0). No message box is raised.
    EXPECT_FALSE(Element("Color", {"r", "0.2", "g", "0.3"}));
    const QfColorFloat& colour = light_.GetEngineLight()->color;
    EXPECT_FLOAT_EQ(colour.red, 1.0f);
    EXPECT_FLOAT_EQ(colour.blue, 1.0f);
    EXPECT_TRUE(Messages().empty());
    // With all four channels the colour is applied, but the engine light's alpha stays 1.0 even
    // though 0.1 was given.
    EXPECT_TRUE(Element("Color", {"r", "0.2", "g", "0.3", "b", "0.4", "a", "0.1"}));
    EXPECT_FLOAT_EQ(colour.red, 0.2f);
    EXPECT_FLOAT_EQ(colour.blue, 0.4f);
    EXPECT_FLOAT_EQ(colour.alpha, 1.0f);
}

TEST_F(LightTest, DirectionalLightIsTurnedTowardItsTargetWhenTheTargetArrives) {
    // A section without "type" makes no engine light, and neither does the type "Spot".
    EXPECT_FALSE(Element("Light", {"kind", "Directional"}));
    EXPECT_EQ(light_.GetEngineLight(), nullptr);
    EXPECT_FALSE(Element("Light", {"type", "Spot"}));
    EXPECT_TRUE(Element("Light", {"type", "Directional"}));
    ASSERT_NE(light_.GetEngineLight(), nullptr);
    EXPECT_EQ(light_.GetEngineLight()->object.object.subType, 1);
    // Position alone gives the light no frame.
    EXPECT_TRUE(Element("Position", {"x", "0", "y", "10", "z", "0"}));
    // Without a target the engine light has no frame yet.
    EXPECT_EQ(QfObjectGetFrame(&light_.GetEngineLight()->object), nullptr);
    // The target at the origin lies straight below the position (0,10,0), so the frame's at vector
    // is (0,-1,0) and pos.y stays 10.
    EXPECT_TRUE(Element("Target", {"x", "0", "y", "0", "z", "0"}));
    QfFrame* frame = QfObjectGetFrame(&light_.GetEngineLight()->object);
    ASSERT_NE(frame, nullptr);
    EXPECT_NEAR(QfFrameGetMatrix(frame)->at.y, -1.0f, 1e-5);
    EXPECT_FLOAT_EQ(QfFrameGetMatrix(frame)->pos.y, 10.0f);
}

TEST_F(LightTest, DefaultLightsAndTheirCopiesInEveryWorld) {
    ASSERT_TRUE(light_.Create(kLightDirectional, &kDefaultLightPosition, &kDefaultLightTarget));
    ASSERT_TRUE(light_.SetColour(kDefaultDirectionalColour));
    CLight ambient;
    ASSERT_TRUE(ambient.Create(kLightAmbient));
    const float grey[4] = {0.45f, 0.45f, 0.45f, 0.3f};
    ASSERT_TRUE(ambient.SetColour(grey));
    // GetColour returns the alpha as given (0.3), while the engine light still holds 1.0.
    EXPECT_FLOAT_EQ(ambient.GetColour()[3], 0.3f);  // kept as given
    EXPECT_FLOAT_EQ(ambient.GetEngineLight()->color.alpha, 1.0f);
    // A light never created refuses a colour, and 7 is refused as a type.
    EXPECT_FALSE(CLight().SetColour(grey));
    EXPECT_FALSE(CLight().Create(7));

    const std::string level = MakeLevel(frameworktest::TwoWallLevel());
    gWorld = new CGameWorld(1.0f);
    // Adding a light fails until a world file has been loaded.
    EXPECT_FALSE(gWorld->AddLight(&ambient));  // no world yet
    // Loading the same level twice gives two worlds. The light count below counts CLight sources,
    // not their per-world copies.
    ASSERT_TRUE(gWorld->LoadWorldFile(level.c_str(), kWorldDrawNormal));
    ASSERT_TRUE(gWorld->LoadWorldFile(level.c_str(), kWorldDrawNormal));
    ASSERT_TRUE(gWorld->AddLight(&ambient));
    ASSERT_TRUE(gWorld->AddLight(&light_));
    EXPECT_EQ(gWorld->GetLightCount(), 2);
    // Each world holds its own copies, the sources none.
    EXPECT_EQ(QfLightGetWorld(ambient.GetEngineLight()), nullptr);
    EXPECT_TRUE(gWorld->RemoveLight(&ambient));
    // A second removal of the same light fails.
    EXPECT_FALSE(gWorld->RemoveLight(&ambient));
    EXPECT_TRUE(gWorld->RemoveLight(&light_));
    EXPECT_EQ(gWorld->GetLightCount(), 0);
    // The local light is released here; light_ goes in TearDown.
    ambient.Release();
}

}  // namespace

#include "framework/config/config_source.h"
#include "framework/application/standard_application.h"
#include "tests/framework/config_only_application.h"
#include "tests/framework/config/config_writer.h"

namespace {

// The game's world sections read through the framework's own builder: the
// world, its shapes and its lights are made, and everything goes with the
// world (the fixture checks that no engine block is left).
TEST_F(LightTest, ConfiguredWorldSectionsBuildTheWorldAndItsLights) {
    const std::string level = MakeLevel(frameworktest::TwoWallLevel());
    const std::string text = frameworktest::WriteXml(frameworktest::WorldsConfig(level));
    frameworktest::CConfigOnlyApplication application("config.xml");
    CMemoryConfigSource source(text.data(), text.size());
    // The XML is parsed from memory, so no config file is read from disk.
    ASSERT_TRUE(application.LoadConfigFrom(source));
    EXPECT_TRUE(Messages().empty());
    ASSERT_NE(gWorld, nullptr);
    // The worlds config yields two worlds, the second drawn as wireframe, plus two lights.
    EXPECT_EQ(gWorld->GetWorldCount(), 2);
    EXPECT_EQ(gWorld->GetRenderFlags(1), kWorldDrawWireframe);
    EXPECT_EQ(gWorld->GetLightCount(), 2);
    EXPECT_EQ(gWorld->GetCollisionTriangleCount(), 2);
    EXPECT_EQ(gWorld->GetCollisionPlaneCount(), 2);
    EXPECT_FLOAT_EQ(gWorld->GetPhysicsSettings().m_Box[4], -10.0f);
    // One update step runs the built world once before everything is torn down.
    gWorld->Update(0.02f);
}

// A "Light" section whose type makes no engine light is still held by the
// world, but lights none of its worlds (no white ambient light in its
// place).
TEST_F(LightTest, SectionsThatMakeNoEngineLightLightNoWorld) {
    const std::string level = MakeLevel(frameworktest::TwoWallLevel());
    frameworktest::XmlElement config = frameworktest::WorldsConfig(level);
    config.children.resize(2);  // the scale and the worlds, no lights
    const frameworktest::XmlElement colour{"Color", {{"r", "1"}, {"g", "0"}, {"b", "0"}}, {}};
    // Three sections that make no engine light: an unknown type, "kind" in place of "type", and no
    // attributes at all.
    config.children.push_back({"Light", {{"type", "Spot"}}, {colour}});
    config.children.push_back({"Light", {{"kind", "Ambient"}}, {colour}});
    config.children.push_back({"Light", {}, {}});
    const std::string text = frameworktest::WriteXml(config);
    frameworktest::CConfigOnlyApplication application("config.xml");
    CMemoryConfigSource source(text.data(), text.size());
    ASSERT_TRUE(application.LoadConfigFrom(source));
    ASSERT_NE(gWorld, nullptr);
    ASSERT_EQ(gWorld->GetWorldCount(), 2);
    // All three sections are still counted as lights of the world.
    EXPECT_EQ(gWorld->GetLightCount(), 3);
    for (int i = 0; i < gWorld->GetWorldCount(); ++i) {
        // Each world's directionalLightList stays empty, so no engine light was linked in for
        // these sections.
        EXPECT_TRUE(QfLinkIsEmpty(&gWorld->GetWorld(i)->directionalLightList)) << "world " << i;
    }
}

}  // namespace
