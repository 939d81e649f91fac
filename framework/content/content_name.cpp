/*
 * Accepts a content name only when it stays inside the content folder, else shows an error naming
 * it and its file.
 */
#include "framework/content/content_name.h"

#include <cstdio>

#include "framework/application/framework_globals.h"
#include "graphics/core/images/image_format.h"

bool ContentNameStaysInside(const char* file, const char* name) {
    if (name != nullptr && QfPathStaysInside(name)) return true;
    char text[640];
    // Both strings are cut at 256 characters, so the message fits.
    std::snprintf(text, sizeof text, "'%.256s' in %.256s names a place outside the content folder\nPlease check your data",
                  name != nullptr ? name : "", file != nullptr ? file : "the content");
    ShowErrorMessage(text);
    return false;
}
