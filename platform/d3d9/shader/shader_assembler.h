// platform/d3d9/shader/ holds shader objects, the shader assembler, validator
// and interpreters.
//
// The shader assembler: text of the versions vs_1_1, vs_2_0, vs_2_x and
// ps_1_0 to ps_1_3 to the token stream shader creation takes.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win32_types.h"

namespace qfd3d9 {

// Assembles `text`. On failure answers false with "(line): error: ..."
// messages in `errors` and no tokens.
bool ShaderAssemble(const std::string& text, std::vector<DWORD>* tokens, std::string* errors);

}  // namespace qfd3d9
