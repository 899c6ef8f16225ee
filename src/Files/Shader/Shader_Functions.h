// Registration routines of the shader and vertex-format built-ins.
#pragma once

#include <cstdint>

void Shader_InitFunctions();
// Whether shader_current through the function index would answer -1, read
// in place into *none. False (nothing read) when the index does not call
// this module's routine.
bool Shader_ReadNoneInPlace(int32_t getter, bool* none);
void VertexFormat_InitFunctions();
// The format under construction dropped (tests, game end).
void VertexFormat_ResetBuilder();
