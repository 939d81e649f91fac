/*
 * Maps a top-level element name to its section by a linear search of a name table, and sorts
 * sections by what opening them needs. The gameplay-object test depends on those enumerators being
 * contiguous, from JumpHelper through Door.
 */
#include "framework/config/config_section.h"

#include "framework/config/xml_element_handler.h"

namespace {

struct SectionName {
    const char* name;
    EConfigSection section;
};

constexpr SectionName kSections[] = {
    {"GraphicsGlobalSettings", EConfigSection::GraphicsGlobalSettings},
    {"Worlds", EConfigSection::Worlds},
    {"Debug", EConfigSection::Debug},
    {"Scale", EConfigSection::Scale},
    {"Hud", EConfigSection::Hud},
    {"Input", EConfigSection::Input},
    {"Physics", EConfigSection::Physics},
    {"Audio", EConfigSection::Audio},
    {"Light", EConfigSection::Light},
    {"Camera", EConfigSection::Camera},
    {"Character", EConfigSection::Character},
    {"Application", EConfigSection::Application},
    {"JumpHelper", EConfigSection::JumpHelper},
    {"Switch", EConfigSection::Switch},
    {"LaserBeam", EConfigSection::LaserBeam},
    {"Teleporter", EConfigSection::Teleporter},
    {"Lift", EConfigSection::Lift},
    {"Bumper", EConfigSection::Bumper},
    {"Door", EConfigSection::Door},
};

}  // namespace

EConfigSection ConfigSectionFromName(const char* name) {
    // Names compare ignoring case, so "worlds" also gives Worlds; a null or unknown name matches
    // nothing and gives None.
    for (const SectionName& s : kSections) {
        if (IXmlElementHandler::NameEquals(name, s.name)) return s.section;
    }
    return EConfigSection::None;
}

bool ConfigSectionNeedsWorld(EConfigSection section) {
    return section == EConfigSection::Light || section == EConfigSection::Camera ||
           section == EConfigSection::Character || ConfigSectionIsGameplayObject(section);
}

bool ConfigSectionIsGameplayObject(EConfigSection section) {
    // Holds only while every gameplay kind sits between JumpHelper and Door in the enum; a kind
    // declared after Door would fall outside.
    return section >= EConfigSection::JumpHelper && section <= EConfigSection::Door;
}
