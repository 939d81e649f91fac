/*
 * Implements the AI host fixture's life cycle. The constructor resets the counted memory, the
 * manual clock, the host world and the event log, then notes the live block count. Start, Load and
 * MakeWorld bring the engine up in that order. ShutDown, which the destructor also runs, frees the
 * loaded tree and stops the engine. The fixture keeps the written file and its stream as members,
 * so their bytes stay alive after AiLoadConfig returns.
 */
#include "tests/support/aihost/ai_host.h"

#include "tests/support/aihost/host_clock.h"
#include "tests/support/aihost/host_memory.h"
#include "tests/support/aihost/host_world.h"
#include "tests/support/aihost/test_classes.h"

namespace aihost {

AiHostTest::AiHostTest() {
    ResetMemoryCounters();
    ResetClock();
    ResetHostWorld();
    EventLog().clear();
    // ResetMemoryCounters keeps blocks from earlier tests live, so the baseline is read after it
    // and the destructor compares against this count rather than zero.
    liveAtStart = Memory().liveBlocks;
}

AiHostTest::~AiHostTest() {
    // Failure injection is switched off first, so any allocation made during shutdown is served.
    Memory().failAfter = static_cast<std::size_t>(-1);
    ShutDown();
    EXPECT_EQ(Memory().liveBlocks, liveAtStart) << "host blocks not given back by the end of the test";
    EXPECT_EQ(Memory().unknownFrees, 0u);
}

void AiHostTest::ShutDown() {
    Tavo::AiFreeConfig(root);
    // root and world are cleared so that a later Load, MakeWorld or the destructor does not use or
    // free them a second time.
    root = nullptr;
    Tavo::AiShutdown();
    world = nullptr;
    started = false;
}

bool AiHostTest::Start(int maxEntities) {
    started = Tavo::AiInit(MakeHostInterface(maxEntities));
    // The three callbacks are set whether AiInit succeeded or not.
    Tavo::AiSetEntityMovedCallback(HostEntityMoved);
    Tavo::AiSetEntityTurnedCallback(HostEntityTurned);
    Tavo::AiSetPointFilterCallback(HostFilterPoint);
    return started;
}

Tavo::CXmlNode* AiHostTest::Load(const qfais::AisNode& tree) {
    // Freeing first means that a second Load in one test gives back the first tree's blocks.
    Tavo::AiFreeConfig(root);
    file = qfais::WriteAisFile(tree);
    stream = std::make_unique<Tavo::CAisMemoryStream>(file.data(), file.size());
    root = Tavo::AiLoadConfig(stream.get());
    return root;
}

Tavo::CWorld* AiHostTest::MakeWorld(const qfais::AisNode& tree, std::size_t poolSize) {
    // Start runs only once per engine life; if it fails, no world is made and null comes back.
    if (!started && !Start()) return nullptr;
    Load(tree);
    world = Tavo::AiCreateWorld(root, poolSize);
    return world;
}

Tavo::CEntity* AiHostTest::CreateFromDefinition(const char* definition, const char* name, void* hostData) {
    Tavo::CXmlNode* tree = Tavo::AiGetEntityConfig(world, definition);
    Tavo::CEntity* entity = Tavo::AiCreateEntity(name, tree, 0, hostData);
    // The assembled tree is only needed while the entity is created, so it is given back at once.
    Tavo::AiFreeConfig(tree);
    return entity;
}

qfais::AisNode AiHostTest::BasicConfig() {
    qfais::AisNode root = qfais::AisNode::MakeElement("AIConfig");
    root.Attribute("MaxEntity", "16").Attribute("MaxTeam", "4").Attribute("OneMeter", "1")
        .Attribute("Tpf", "10");
    return root;
}

qfais::AisNode AiHostTest::ServiceConfig(const char* name, const char* serviceClass, qfais::AisNode*& service) {
    qfais::AisNode root = BasicConfig();
    // name appears twice: in GlobalServices and as the Service definition under Services.
    root.Element("GlobalServices").Attribute("Service", name);
    service = &root.Element("Services").Element("Service", name);
    service->Attribute("Class", serviceClass);
    return root;
}

}  // namespace aihost
