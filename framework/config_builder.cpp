#include "framework/config_builder.h"

#include "framework/framework_globals.h"
#include "graphics/core/resources.h"

bool CStandardConfigBuilder::HasWorld() { return gWorld != nullptr; }

void CStandardConfigBuilder::ApplyResourcesArenaSize(int size) {
    QfResourcesSetArenaSize(size);
}

// The game world, the heads-up panel, the input, the physics manager,
// lights, the camera, character profiles and the gameplay objects are made
// here as their classes join the framework.
IXmlElementHandler* CStandardConfigBuilder::OpenSection(EConfigSection, const char*, float) {
    return nullptr;
}

void CStandardConfigBuilder::CloseSection(EConfigSection, IXmlElementHandler*) {}
