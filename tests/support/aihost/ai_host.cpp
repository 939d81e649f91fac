#include "tests/support/aihost/ai_host.h"

#include "tests/support/aihost/host_clock.h"
#include "tests/support/aihost/host_memory.h"
#include "tests/support/aihost/host_world.h"
#include "tests/support/aihost/test_classes.h"

namespace aihost {

void AiHostTest::SetUp() {
    ResetMemoryCounters();
    ResetClock();
    ResetHostWorld();
    EventLog().clear();
}

bool AiHostTest::Start(int maxEntities) {
    started = Tavo::AiInit(MakeHostInterface(maxEntities));
    Tavo::AiSetEntityMovedCallback(HostEntityMoved);
    Tavo::AiSetEntityTurnedCallback(HostEntityTurned);
    Tavo::AiSetPointFilterCallback(HostFilterPoint);
    return started;
}

Tavo::CXmlNode* AiHostTest::Load(const qfais::AisNode& tree) {
    file = qfais::WriteAisFile(tree);
    stream = std::make_unique<Tavo::CAisMemoryStream>(file.data(), file.size());
    root = Tavo::AiLoadConfig(stream.get());
    return root;
}

Tavo::CWorld* AiHostTest::MakeWorld(const qfais::AisNode& tree, std::size_t poolSize) {
    if (!started && !Start()) return nullptr;
    Load(tree);
    world = Tavo::AiCreateWorld(root, poolSize);
    return world;
}

Tavo::CEntity* AiHostTest::CreateFromDefinition(const char* definition, const char* name, void* hostData) {
    Tavo::CXmlNode* tree = Tavo::AiGetEntityConfig(world, definition);
    Tavo::CEntity* entity = Tavo::AiCreateEntity(name, tree, 0, hostData);
    Tavo::AiFreeConfig(tree);
    return entity;
}

qfais::AisNode AiHostTest::BasicConfig() {
    qfais::AisNode root = qfais::AisNode::MakeElement("AIConfig");
    root.Attribute("MaxEntity", "16").Attribute("MaxTeam", "4").Attribute("OneMeter", "1")
        .Attribute("Tpf", "10");
    return root;
}

}  // namespace aihost
