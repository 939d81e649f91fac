// What the game world asks of every gameplay object it keeps (jump helpers,
// switches, laser beams, teleporters, lifts, bumpers, doors): each is
// configured by its one element of the configuration, registered with the
// world under that kind's fixed limit, updated once per frame and released
// at shut-down. The kinds live in their own folders (framework/switches/,
// framework/lifts/, ...); this header holds their common base and the
// attribute reading they share.
#pragma once

#include <cstddef>

#include "framework/config/xml_element_handler.h"
#include "graphics/core/maths/vector.h"

class CGameplayObject : public IXmlElementHandler {
public:
    // Once per frame, also while the game is paused.
    virtual void Update(float) {}
    // The first graphics world draws laser beams, teleporters and jump
    // helpers after the level.
    virtual void Render() {}
    // Frees what the object made in the engines; the world deletes it after.
    virtual int Release() { return 1; }
};

// One float attribute read by position: its name and where it goes. The
// missing-attribute message names shownName and shownSection where they are
// given (null: the attribute's and the element's own names).
struct SFloatAttribute {
    const char* name;
    float* out;
    const char* shownSection = nullptr;
    const char* shownName = nullptr;
};

// Reads count attributes, the first at pair first, each by its position.
// The first one missing shows "'<name>' attribute not found in '<section>'
// section.\nPlease update your XML file" and answers false; what was read
// before it stays written.
bool ReadFloatAttributes(const char* section, const char** attributes, int first, const SFloatAttribute* list,
                         int count);
// The three attributes <prefix>x, <prefix>y, <prefix>z (e.g. "p1x") at pairs
// first to first + 2 into v.
bool ReadPointAttributes(const char* section, const char** attributes, int first, const char* prefix, QfVector3* v);
// Copies at most size - 1 characters of text (null: "") and terminates.
void CopyText(char* destination, std::size_t size, const char* text);
