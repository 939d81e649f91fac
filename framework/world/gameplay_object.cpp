/*
 * Implements the attribute helpers that gameplay objects share while reading their configuration
 * element. ReadPointAttributes builds the three coordinate names from a prefix and passes them to
 * ReadFloatAttributes. ReadFloatAttributes matches its list, entry by entry, against consecutive
 * attribute pairs. CopyText is a bounded string copy.
 */
#include "framework/world/gameplay_object.h"

#include <cstdio>
#include <cstring>

bool ReadFloatAttributes(const char* section, const char** attributes, int first, const SFloatAttribute* list,
                         int count) {
    for (int i = 0; i < count; ++i) {
        const char** pair = IXmlElementHandler::AttributePair(attributes, first + i);
        if (!IXmlElementHandler::ReadFloatAttribute(pair, list[i].name, list[i].out)) {
            IXmlElementHandler::ShowMissingAttribute(list[i].shownName != nullptr ? list[i].shownName : list[i].name,
                                                     list[i].shownSection != nullptr ? list[i].shownSection : section);
            return false;
        }
    }
    return true;
}

bool ReadPointAttributes(const char* section, const char** attributes, int first, const char* prefix, QfVector3* v) {
    // Each name holds 15 characters plus its terminator, so snprintf cuts a prefix longer than 14
    // characters.
    char names[3][16];
    std::snprintf(names[0], sizeof(names[0]), "%sx", prefix);
    std::snprintf(names[1], sizeof(names[1]), "%sy", prefix);
    std::snprintf(names[2], sizeof(names[2]), "%sz", prefix);
    // The list points into names on this stack frame, which is enough because ReadFloatAttributes
    // uses it only during the call.
    const SFloatAttribute list[3] = {{names[0], &v->x}, {names[1], &v->y}, {names[2], &v->z}};
    return ReadFloatAttributes(section, attributes, first, list, 3);
}

void CopyText(char* destination, std::size_t size, const char* text) {
    // Without this guard, size - 1 below would wrap to the largest size_t value.
    if (size == 0) return;
    if (text == nullptr) text = "";
    std::size_t n = std::strlen(text);
    // For example, size 8 and "teleporter" (10 characters) keep 7 characters, "telepor", and the
    // terminator goes at index 7.
    if (n > size - 1) n = size - 1;
    std::memcpy(destination, text, n);
    destination[n] = '\0';
}
