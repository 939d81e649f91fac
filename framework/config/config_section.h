// The top-level sections of "config.xml" and what opening each one needs.
#pragma once

enum class EConfigSection {
    None,
    GraphicsGlobalSettings,
    Worlds,
    Debug,
    Scale,
    Hud,
    Input,
    Physics,
    Audio,
    Light,
    Camera,
    Character,
    Application,
    // Gameplay objects: each is configured by its one element.
    JumpHelper,
    Switch,
    LaserBeam,
    Teleporter,
    Lift,
    Bumper,
    Door,
};

// The section an element name opens (ignoring case), or None.
EConfigSection ConfigSectionFromName(const char* name);
// Sections that are skipped while no "Worlds" section has made the game
// world.
bool ConfigSectionNeedsWorld(EConfigSection section);
bool ConfigSectionIsGameplayObject(EConfigSection section);
