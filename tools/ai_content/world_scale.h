// The scale the game builds its world at, read from the game's configuration
// by the game's own reader: the "Scale" value in force when the first
// "Worlds" section opens (1 where none is given or its value does not read
// as a number).
#pragma once

#include <string>

namespace qfaicontent {

// The scale from the configuration's text (name: the file, for the reader's
// messages); false with *error when the game would stop on the text (its
// first error box, such as a scale that is not a finite number above 0),
// when it has no "Worlds" section (the game makes no world from it) or when
// the game's reader tells an error on it (its first "Error: " line, such as
// a file cut short or nested too deep).
bool ReadWorldScale(const std::string& name, const std::string& text, float* scale, std::string* error);

}  // namespace qfaicontent
