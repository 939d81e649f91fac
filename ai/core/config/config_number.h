// ai/core/config/ holds the .AIS reader, its streams, configuration nodes,
// text and numbers.
//
// Numbers of configuration attributes: integers read like atoi, but text
// beyond 32 bits saturates instead of being undefined; reals like strtof.
#pragma once

namespace Tavo {

long ParseConfigInteger(const char* text);
float ParseConfigReal(const char* text);

}  // namespace Tavo
