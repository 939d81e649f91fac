/*
 * Gives handlers default callbacks that accept every element, plus static helpers that read
 * expat's flat attribute array by position, convert values, and report a missing attribute through
 * the game's error message.
 */
#include "framework/config/xml_element_handler.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "framework/application/framework_globals.h"

bool IXmlElementHandler::StartElement(const char*, const char**) { return true; }

bool IXmlElementHandler::EndElement(const char*) { return true; }

const char** IXmlElementHandler::AttributePair(const char** attributes, int index) {
    if (attributes == nullptr || index < 0) return nullptr;
    // Walks the earlier pairs first so an index past the terminator stops at the null; e.g. with
    // two pairs, index 3 finds attributes[4] null at i = 2 and returns null.
    for (int i = 0; i < index; ++i) {
        if (attributes[2 * i] == nullptr) return nullptr;
    }
    return attributes[2 * index] == nullptr ? nullptr : attributes + 2 * index;
}

bool IXmlElementHandler::NameEquals(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

bool IXmlElementHandler::ReadIntAttribute(const char** pair, const char* expected, int* out) {
    if (pair == nullptr || pair[0] == nullptr || pair[1] == nullptr) return false;
    if (!NameEquals(pair[0], expected)) return false;
    // strtol reports overflow only through errno, so it is cleared first; the INT range check
    // covers platforms where long is wider than int.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(pair[1], &end, 10);
    if (end != pair[1] && errno == 0 && value >= INT_MIN && value <= INT_MAX && out != nullptr) {
        *out = static_cast<int>(value);
    }
    return true;
}

bool IXmlElementHandler::ReadFloatAttribute(const char** pair, const char* expected, float* out) {
    if (pair == nullptr || pair[0] == nullptr || pair[1] == nullptr) return false;
    if (!NameEquals(pair[0], expected)) return false;
    char* end = nullptr;
    const float value = std::strtof(pair[1], &end);
    // Unlike the integer reader, errno is not checked, so an overflowing text stores whatever
    // strtof returns.
    if (end != pair[1] && out != nullptr) *out = value;
    return true;
}

void IXmlElementHandler::ShowMissingAttribute(const char* attribute, const char* section) {
    // snprintf cuts a message longer than 160 bytes instead of writing past the buffer.
    char text[160];
    std::snprintf(text, sizeof(text),
                  "'%s' attribute not found in '%s' section.\nPlease update your XML file",
                  attribute, section);
    ShowErrorMessage(text);
}
