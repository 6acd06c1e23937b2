// Compiles one stage of a game shader, written in the platform's shading
// language (Direct3D 9 style HLSL, entry point "main"), into the GLSL 3.30 the
// GL device runs, with the stage's constant table: the top-level constants in
// declaration order, numeric ones first and then samplers, each given
// registers the way the platform's compiler hands them out (one register
// set per kind, in order; samplers at their register(sN) or the lowest free
// stage).
#pragma once
#include "Host/Device/Device.h"

#include <cstddef>
#include <string>

namespace host
{
// False when the text does not compile; messages then holds the compiler's
// text (empty when it gave none). Warnings on a successful compile also land
// in messages, and the caller decides what they mean.
bool Shader_CompileHLSL(const char* text, size_t length, bool vertex, ShaderCode* out, std::string* messages);
} // namespace host
