#include "framework/config_builder.h"

#include "framework/framework_globals.h"
#include "framework/characters/character_profile.h"
#include "framework/input.h"
#include "graphics/core/resources.h"

bool CStandardConfigBuilder::HasWorld() { return gWorld != nullptr; }

void CStandardConfigBuilder::ApplyResourcesArenaSize(int size) {
    QfResourcesSetArenaSize(size);
}

// The game world, the heads-up panel, the physics manager, lights, the
// camera, character profiles and the gameplay objects are made here as
// their classes join the framework. The input is the one singleton, made
// by its section or its first reader, whichever comes first.
IXmlElementHandler* CStandardConfigBuilder::OpenSection(EConfigSection section, const char* name, float scale) {
    if (section == EConfigSection::Input) return CInput::GetInstance();
    // Past the profile limit the section is skipped; characters naming it
    // then report the profile missing.
    if (section == EConfigSection::Character) return CreateCharacterProfile(name, scale);
    return nullptr;
}

void CStandardConfigBuilder::CloseSection(EConfigSection, IXmlElementHandler*) {}
