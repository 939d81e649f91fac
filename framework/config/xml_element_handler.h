// The receiving side of the configuration reader: every object configured
// from "config.xml" implements IXmlElementHandler and reads its own keys.
// Attributes come as expat gives them: a null-terminated array of
// alternating names and values; pair i is the name at index 2i and its value
// at 2i + 1. Attributes are read by position, and names compare ignoring
// case.
#pragma once

class IXmlElementHandler {
public:
    virtual bool StartElement(const char* name, const char** attributes);
    virtual bool EndElement(const char* name);
    virtual ~IXmlElementHandler() = default;

    // Pair i of the attribute array, or null when the element has fewer
    // pairs (so that reading by position never runs past the terminator).
    static const char** AttributePair(const char** attributes, int index);
    // True when the pair exists, its name equals the expected one ignoring
    // case and it has a value; the value is then converted as a decimal
    // integer (a text that does not convert, or is out of range, leaves the
    // out value unchanged and the answer is still true).
    static bool ReadIntAttribute(const char** pair, const char* expected, int* out);
    // The same for a 32-bit float.
    static bool ReadFloatAttribute(const char** pair, const char* expected, float* out);
    // Case-insensitive name comparison used for elements and attributes.
    static bool NameEquals(const char* a, const char* b);
    // Shows "'<attribute>' attribute not found in '<section>' section.\nPlease
    // update your XML file".
    static void ShowMissingAttribute(const char* attribute, const char* section);
};
