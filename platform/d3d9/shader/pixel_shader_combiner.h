// platform/d3d9/shader/ holds shader objects, the shader assembler, validator
// and interpreters.
//
// Pixel shaders of the 1.x family run on the texture-stage combiner: each
// arithmetic instruction (or co-issued pair writing one register) becomes a
// stage over the register file (r0 current, r1 temp, v0 diffuse, v1
// specular, t# the sample of stage #, c# constant #).
#pragma once

#include <string>

#include "platform/d3d9/raster/combiner.h"
#include "platform/d3d9/shader/shader_program.h"

namespace qfd3d9 {

// Translates a validated program; false with a message when the combiner
// cannot run it (more stages than it has, or an instruction it lacks).
bool PixelShaderToCombiner(const ShaderProgram& program, Combiner* out, std::string* error);

}  // namespace qfd3d9
