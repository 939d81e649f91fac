// Names read from content (config.xml, world files, the AI data's path)
// open files relative to the content folder the game runs in. A name that
// climbs out of it ("..") or names a place of its own (an absolute path, a
// drive) would read whatever lies there, so every such name passes this one
// check before anything is opened: the rule the texture reader keeps for
// the names in world and model files (QfPathStaysInside).
#pragma once

// True when the name stays inside the content folder. Otherwise shows
// "'<name>' in <file> names a place outside the content folder\nPlease
// check your data" (ShowErrorMessage, so no frame runs) and answers false.
// file: where the name was read, e.g. "config.xml".
bool ContentNameStaysInside(const char* file, const char* name);
